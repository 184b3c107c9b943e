// Autostart: writing, removing and recognising the XDG autostart entry.
#include "platform/Autostart.h"

#include "BuildConfig.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Exec quoting: inside double quotes, '"', '`', '$' and '\' are preceded by '\'; '%'
// becomes "%%". Then the string-value escapes of the desktop entry apply on top.
QString quoteExecArgument(const QString& arg)
{
    // The argument is quoted whether it needs it or not: /opt/a$b 5% becomes "/opt/a\$b 5%%",
    // spaces included in the one argument.
    QString quoted = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

// Second layer, over the finished Exec quoting. A reader of the entry undoes this one first, so a
// backslash added by the quoting has to be doubled here: \$ is stored as \\$. Line breaks become
// two visible characters, which keeps the value on one line.
QString escapeStringValue(const QString& value)
{
    QString out;
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

QString AutostartEntryPath()
{
    return AppPaths::roamingDataDir() + QStringLiteral("/autostart/veskara-phone.desktop");
}

QString AutostartExecLine(const QString& programPath)
{
    // The switch stands outside the quotes, so it arrives as a separate argument. Escaping has to
    // come last, since it covers the backslashes that quoting adds.
    return escapeStringValue(quoteExecArgument(programPath) + QStringLiteral(" /minimized"));
}

bool SetRunAtStartup(bool enable, const QString& programPath)
{
    const QString path = AutostartEntryPath();
    if (!enable) {
        // An entry that is already absent counts as success, so disabling twice is harmless.
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        Log::write(1, "global", QStringLiteral("Cannot remove %1").arg(path));
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        Log::write(1, "global", QStringLiteral("Cannot create the folder of %1").arg(path));
        return false;
    }
    // QSaveFile collects the text in a temporary file, and an existing entry stays as it was
    // unless commit succeeds.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::write(1, "global", QStringLiteral("Cannot write %1").arg(path));
        return false;
    }
    // Both values go in through one arg call, so a "%" sequence inside the name or the path is not
    // taken for a placeholder.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(QStringLiteral(VESKARA_PRODUCT_NAME), AutostartExecLine(programPath));
    file.write(entry.toUtf8());
    // commit also fails when the preceding write did, which is why that result is not tested
    // separately.
    if (!file.commit()) {
        Log::write(1, "global", QStringLiteral("Cannot write %1").arg(path));
        return false;
    }
    return true;
}

bool IsRunAtStartup(const QString& programPath)
{
    QFile file(AutostartEntryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The line is rebuilt just as SetRunAtStartup writes it and compared whole. An entry for
    // another program path, or one whose Exec was edited, therefore reads as not enabled, and a
    // change to the quoting would make existing entries with affected paths unrecognised.
    const QString wanted = QStringLiteral("Exec=") + AutostartExecLine(programPath);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& line : lines)
        if (line.trimmed() == wanted)
            return true;
    return false;
}
