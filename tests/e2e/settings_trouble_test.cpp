// A settings file or program folder the program cannot use: the user is told once, the file's
// bytes are never lost, and the phone still starts; leftovers of an interrupted save go.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/PhoneRun.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace e2e;

namespace {

// These tests prepare a sandbox with a damaged file, a read-only file, leftover temporary files or
// a read-only folder, then start the phone and compare what it reports and what is on disk.
// Reports are read from the trace through ProblemLines, where exactly one line means the user was
// told once. Files are prepared before the start, and compared after the exit, because the exit
// saves too. The read-only folder case runs in a child process of this same test program, so that
// its mounts stay apart.
bool WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Only the permission bits are kept. A file that cannot be examined gives 0, which cannot pass for
// the expected 0444.
unsigned ModeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

QStringList ProblemLines(const Sandbox& box)
{
    return box.trace().filter(QStringLiteral("settings-problem"));
}

} // namespace

TEST(SettingsTrouble, ADamagedFileIsToldAndKept)
{
    Sandbox box;
    // The length is given because the data has zero bytes inside: 4 bytes, the 7 letters of
    // "garbage" and 2 more make 13. Without it the array would end at the first zero.
    const QByteArray damaged("\x01\x02\x00\x00garbage\xFF\x00", 13);
    ASSERT_TRUE(WriteRaw(box.iniPath(), damaged));
    Phone phone(box);
    StartPhone(phone, box, {});
    const QStringList told = ProblemLines(box);
    ASSERT_EQ(told.size(), 1) << box.trace().join('\n').toStdString();
    EXPECT_TRUE(told[0].contains(box.iniPath() + QStringLiteral(".bad"))) << told[0].toStdString();
    ExitPhone(phone, box);
    EXPECT_EQ(readBytes(box.iniPath() + QStringLiteral(".bad")), damaged);
    EXPECT_TRUE(readUtf16(box.iniPath()).startsWith(QStringLiteral("[Settings]")));
}

TEST(SettingsTrouble, AReadOnlyFileStaysAsItIs)
{
    Sandbox box;
    WriteSettings(box, QStringLiteral("singleMode=1\r\n"));
    const QByteArray before = readBytes(box.iniPath());
    // The mode does not stop root from writing, so under root the file stays unchanged only if the
    // program itself holds back.
    ASSERT_EQ(::chmod(QFile::encodeName(box.iniPath()).constData(), 0444), 0);
    Phone phone(box);
    StartPhone(phone, box, {});
    const QStringList told = ProblemLines(box);
    ASSERT_EQ(told.size(), 1) << box.trace().join('\n').toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("read-only"))) << told[0].toStdString();
    ExitPhone(phone, box);
    EXPECT_EQ(readBytes(box.iniPath()), before) << "the exit's save must not replace it";
    // Catches a save that puts a new file in place with the same bytes but its own mode.
    EXPECT_EQ(ModeOf(box.iniPath()), 0444u);
}

TEST(SettingsTrouble, TemporaryFilesOfAnInterruptedSaveAreRemoved)
{
    Sandbox box;
    WriteSettings(box);
    // The three files separate the two conditions for removal. This one has a fitting name and is
    // old, so it goes; fresh has such a name but is young; other is old but its ending does not
    // fit.
    const QString stale = box.programDir() + QStringLiteral("/.veskara-phone.ini.Ab3xYz");
    const QString fresh = box.programDir() + QStringLiteral("/.veskara-phone.ini.Qq7rSt");
    const QString other = box.programDir() + QStringLiteral("/.veskara-phone.ini.keep-me");
    for (const QString& path : {stale, fresh, other})
        ASSERT_TRUE(WriteRaw(path, "partial"));
    // Ten minutes back. The times are set after the writing, since a write would make the files
    // young again.
    const time_t old = QDateTime::currentSecsSinceEpoch() - 600;
    const utimbuf times{old, old};
    for (const QString& path : {stale, other})
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);

    Phone phone(box);
    StartPhone(phone, box, {});
    ExitPhone(phone, box);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(fresh)) << "a save in progress of another run is young";
    EXPECT_TRUE(QFile::exists(other)) << "not a name a save makes";
    EXPECT_TRUE(ProblemLines(box).isEmpty());
}

// Run in a mount namespace of its own when root (root writes anywhere, so the folder is made
// read-only by a read-only bind mount); by a plain chmod otherwise.
TEST(SettingsTrouble, DISABLED_ReadOnlyProgramFolderInner)
{
    Sandbox box;
    const QString dir = box.programDir();
    if (::geteuid() == 0) {
        // Binding the folder onto itself makes it a mount point of its own, which the second
        // command can then turn read-only without touching the file system around it.
        ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), dir, dir}), 0);
        ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), dir}), 0);
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    }
    Phone phone(box);
    phone.start();
    // No settings file was written beforehand, so the program meets a folder in which it cannot
    // create one either.
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("started"))) << box.trace().join('\n').toStdString();
    const QStringList told = ProblemLines(box);
    ASSERT_EQ(told.size(), 1) << box.trace().join('\n').toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("read-only"))) << told[0].toStdString();
    EXPECT_EQ(box.traceCount(QStringLiteral("engine-start-cancelled")), 0) << "the stack starts all the same";
    EXPECT_EQ(run(box, {QStringLiteral("/exit")}).exitCode, 0);
    ASSERT_TRUE(phone.waitForExit());
    EXPECT_FALSE(phone.crashed());
    // Done once the phone has exited, and needed because entries cannot be removed from a folder
    // that is not writable.
    if (::geteuid() == 0)
        QProcess::execute(QStringLiteral("umount"), {dir});
    else
        ::chmod(QFile::encodeName(dir).constData(), 0755);
}

TEST(SettingsTrouble, AReadOnlyProgramFolderIsToldAsSuch)
{
    // Resolves to the path of the running test program, which is started again for the inner test
    // alone.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // The DISABLED_ prefix keeps the inner test out of normal runs, so it takes the extra flag to
    // run it. The filter has to follow any renaming of that test.
    const QStringList testArgs{QStringLiteral("--gtest_also_run_disabled_tests"),
                               QStringLiteral("--gtest_filter=SettingsTrouble.DISABLED_ReadOnlyProgramFolderInner")};
    QProcess inner;
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // Private propagation keeps the inner mounts from reaching the rest of the system, and they
    // vanish with the namespace when the child ends.
    if (::geteuid() == 0)
        inner.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                           QStringLiteral("private"), self} + testArgs);
    else
        inner.start(self, testArgs);
    ASSERT_TRUE(inner.waitForFinished(90000));
    const QByteArray out = inner.readAll();
    EXPECT_EQ(inner.exitCode(), 0) << out.constData();
    // The exit code alone is not enough, as a filter that matches no test can end with 0 as well.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}
