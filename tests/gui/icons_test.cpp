// The numbered icons resolve, render, and the desktop entry is complete.
#include "main/Icons.h"
#include "platform/Log.h"

#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// Every icon number that the windows ask for.
const int kIconNumbers[] = {
    127, 150, 152, 153, 154, 155, 156, 157, 158, 159, 160, 162, 163, 165, 166, 168,
    169, 171, 172, 173, 174, 177, 178, 179, 180, 181, 184, 185, 186, 187, 190, 191,
    192, 193, 196, 197, 198, 199, 201, 202, 204, 205, 206, 207, 208, 209, 211, 213,
    215, 216, 217, 218, 219, 221, 223, 224, 227, 228, 229, 230, 231, 232, 233,
};

// Counts the pixels with an alpha above 64 of 255, so the faint edge pixels of smooth drawing do
// not make an almost empty picture look drawn.
int OpaquePixels(const QPixmap& pixmap)
{
    // The conversion gives plain, not premultiplied, alpha whatever format the pixmap uses on this
    // platform.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 64)
                ++count;
    return count;
}

using DesktopGroups = QMap<QString, QMap<QString, QString>>;

// Splits a desktop file into groups, each a map from key to value. If the file cannot be opened
// the result is empty, so the caller has to check for a group first. A key repeated within a group
// keeps its last value.
DesktopGroups ReadDesktopEntry(const QString& path)
{
    DesktopGroups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    QTextStream in(&file);
    QString group;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // Cuts off the two brackets: "[Desktop Entry]" has 15 characters, so 13 are taken from
            // position 1.
            group = line.mid(1, line.size() - 2);
            // Looking the group up creates it, so a group without keys is found too.
            groups[group];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Only the first "=" separates, so a value may contain more of them. In
        // "Exec=veskara-phone %u" it stands at 4 and the key is "Exec". Lines without "=" or with
        // nothing before it are skipped.
        if (eq > 0)
            groups[group][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return groups;
}

// The path is joined at compile time, so VESKARA_SOURCE_DIR must be a string literal. The tests
// read the desktop file in the source tree, not an installed copy.
const QString kDesktopFile = QStringLiteral(VESKARA_SOURCE_DIR "/res/veskara-phone.desktop");

} // namespace

// Goes through the whole table at two sizes. A missing picture ends the test at once, as the
// checks after it would work on a null pixmap.
TEST(Icons, EveryNumberRendersAt16And32Pixels)
{
    for (int id : kIconNumbers) {
        SCOPED_TRACE(id);
        const QIcon icon = AppIcon(id);
        ASSERT_FALSE(icon.isNull());
        for (int size : {16, 32}) {
            const QPixmap pixmap = AppPixmap(id, size);
            ASSERT_FALSE(pixmap.isNull()) << size;
            // The size is an upper limit: a picture that is not square may be smaller on one side.
            EXPECT_LE(pixmap.width(), size);
            EXPECT_LE(pixmap.height(), size);
            // A picture, not a blank square: at least a few pixels are drawn.
            EXPECT_GE(OpaquePixels(pixmap), size / 4) << size;
            // Asked again (another window, another call), the picture is not decoded anew.
            EXPECT_EQ(AppPixmap(id, size).cacheKey(), pixmap.cacheKey()) << size;
        }
    }
}

TEST(Icons, NumbersOfDifferentMeaningShowDifferentPictures)
{
    // Pairs a user must tell apart in the same place (status bar, tabs, buttons).
    const std::pair<int, int> pairs[] = {
        {150, 185}, {174, 184}, {163, 213}, {168, 171}, {169, 172}, {198, 221},
        {127, 211}, {204, 207}, {216, 217}, {216, 218}, {155, 157}, {154, 202},
    };
    for (auto [a, b] : pairs) {
        SCOPED_TRACE(QStringLiteral("%1 / %2").arg(a).arg(b).toStdString());
        // The images are compared by content. Cache keys would differ even for two numbers with
        // the same picture.
        EXPECT_NE(AppPixmap(a, 32).toImage(), AppPixmap(b, 32).toImage());
    }
}

// Number 161 is absent from the table above. A first request logs it and later ones stay quiet,
// whichever function is asked, so another test asking for 161 earlier in the same process would
// use up the line expected here.
TEST(Icons, UnknownNumberGivesNullIconAndLogsOnce)
{
    QStringList lines;
    Log::setSink([&](int, const char*, const QString& text) { lines << text; });
    EXPECT_TRUE(AppIcon(161).isNull());
    EXPECT_TRUE(AppIcon(161).isNull());
    EXPECT_TRUE(AppPixmap(161, 16).isNull());
    EXPECT_TRUE(AppIconPath(161).isEmpty());
    EXPECT_TRUE(AppIcon(-1).isNull());
    // The sink refers to the local list and is removed before the assertion below, which may leave
    // the test early.
    Log::setSink({});
    // Four requests for 161 give one line and the one for -1 gives another: the memory is kept per
    // number.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QLatin1String("161")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("-1")));
}

// Checks the entries that a desktop needs to start the program, to hand it phone links and to
// offer the Exit action.
TEST(DesktopEntry, HasLauncherSchemesAndExitAction)
{
    const DesktopGroups groups = ReadDesktopEntry(kDesktopFile);
    ASSERT_TRUE(groups.contains(QStringLiteral("Desktop Entry"))) << kDesktopFile.toStdString();
    const auto entry = groups.value(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value("Type"), "Application");
    EXPECT_EQ(entry.value("Name"), "Veskara phone");
    EXPECT_EQ(entry.value("Exec"), "veskara-phone %u");
    EXPECT_EQ(entry.value("Icon"), "veskara-phone");
    EXPECT_EQ(entry.value("Categories"), "Network;Telephony;");
    // Lists in desktop files end with a ";", which would otherwise give an empty last part.
    const QStringList schemes = entry.value("MimeType").split(u';', Qt::SkipEmptyParts);
    for (const char* scheme : {"sip", "sips", "tel", "callto", "qfon"})
        EXPECT_TRUE(schemes.contains(QStringLiteral("x-scheme-handler/") + QLatin1String(scheme))) << scheme;
    EXPECT_TRUE(entry.value("Actions").split(u';', Qt::SkipEmptyParts).contains("Exit"));

    // By the desktop entry standard, the name in "Actions" must match a group "Desktop Action
    // <name>"; without that group the action has nothing to run.
    const auto exitAction = groups.value(QStringLiteral("Desktop Action Exit"));
    EXPECT_EQ(exitAction.value("Name"), "Exit");
    EXPECT_EQ(exitAction.value("Exec"), "veskara-phone /exit");
}

// Runs the usual validator on the file. On a machine without it the test is skipped and does not
// fail.
TEST(DesktopEntry, PassesDesktopFileValidate)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate not installed (package desktop-file-utils)";
    QProcess process;
    // Messages on the error channel land in the same output, so the last check sees them too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(validator, {kDesktopFile});
    // Also fails when the program could not be started, not only when it needs more than 30
    // seconds.
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(process.readAll());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    // Any message counts as a failure, even one that leaves the exit code at 0.
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
}
