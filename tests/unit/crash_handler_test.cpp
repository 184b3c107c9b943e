// CrashHandler in a forked child that really crashes: the dump it leaves, the marker file that
// suppresses it, and when the program is started again in place of the failing process.
#include "platform/CrashHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Lets CrashHandler work in a child process that dies from a real signal, while the parent judges
// it from the wait status and the files left behind. The two small functions stand for the state
// of the SIP stack and are passed to the handler as its callback. Two tests ahead of that call
// DumpFileName and ShouldRestart directly, with fixed times. Everything else passes between parent
// and child through one temporary folder and the environment.
bool stackRuns() { return true; }
bool stackStopped() { return false; }

// An unreadable file gives an empty array, so the contains() checks fail on it and nothing
// crashes.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(CrashHandler, DumpNameIsTheLocalTimeStamp)
{
    // The offsets push the stamps over day borders: 0 with minus five and a half hours is
    // 1969-12-31 18:30:00, and the last second of 2025 plus one hour falls into 2026.
    const qint64 times[] = {0, 951782400 /* 2000-02-29 */, 1767225599 /* 2025-12-31 23:59:59 */};
    const long offsets[] = {0, 3600, -5 * 3600 - 1800};
    for (qint64 t : times)
        for (long offset : offsets) {
            // QDateTime serves as a second, independent calendar; the quoted parts of the format
            // are literal text.
            const QString expected = QDateTime::fromSecsSinceEpoch(t, Qt::OffsetFromUTC, int(offset))
                                         .toString(QStringLiteral("'dump_'yyyy-MM-dd_HH-mm-ss'.dmp'"));
            EXPECT_EQ(CrashHandler::DumpFileName(t, offset), expected) << t << " " << offset;
        }
}

TEST(CrashHandler, RestartsOnlyWhenTheStackRunsAndTheRunIsOlderThanTenSeconds)
{
    // The arguments are the stack state, the time now and the start time. 1010 - 1000 = 10 seconds
    // is still too young, 11 is enough.
    EXPECT_FALSE(CrashHandler::ShouldRestart(true, 1010, 1000));
    EXPECT_TRUE(CrashHandler::ShouldRestart(true, 1011, 1000));
    EXPECT_FALSE(CrashHandler::ShouldRestart(false, 5000, 1000));
}

TEST(CrashHandler, FatalSignals)
{
    struct Case {
        const char* name;
        int signal;
        // The marker file governs the dump alone; the restart is decided separately, as the SIGBUS
        // row shows.
        bool marker;
        bool (*stack)();
        int upSeconds;
        const char* earlierRestarts;  // value of VESKARA_CRASH_RESTARTS given to the child, or null
        bool expectDump;
        bool expectRestart;
    } cases[] = {
        {"segv writes a dump", SIGSEGV, false, stackStopped, 60, nullptr, true, false},
        {"marker suppresses the dump", SIGABRT, true, stackStopped, 60, nullptr, false, false},
        {"fpe with the stack running and old enough restarts", SIGFPE, false, stackRuns, 60, nullptr, true, true},
        {"marker does not stop the restart", SIGBUS, true, stackRuns, 60, nullptr, false, true},
        {"too young to restart", SIGILL, false, stackRuns, 5, nullptr, true, false},
        {"restart bound reached", SIGSEGV, false, stackRuns, 60, "recent", true, false},
        {"old restarts do not count", SIGSEGV, false, stackRuns, 60, "old", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // File names are appended to this directly, so the slash at the end is needed.
        const QString folder = dir.path() + "/";
        if (c.marker) {
            QFile marker(folder + CrashHandler::MarkerFileName());
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        // The "program" started on a restart records the restart history it was given.
        const QString program = folder + "program.sh";
        {
            // The inner block closes the script before the fork. Its text might otherwise still
            // sit in the buffer, and Linux refuses to execute a file that is open for writing.
            QFile script(program);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho \"$VESKARA_CRASH_RESTARTS\" > \"$(dirname \"$0\")/restarted\"\n");
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QByteArray history;
        // Both histories hold three stamps and differ only in age: at most 100 seconds against at
        // least 2000. The count alone therefore cannot explain the different outcomes.
        if (c.earlierRestarts)
            history = qstrcmp(c.earlierRestarts, "recent") == 0
                ? QByteArray::number(now - 100) + "," + QByteArray::number(now - 50) + "," + QByteArray::number(now - 1)
                : QByteArray::number(now - 4000) + "," + QByteArray::number(now - 3000) + "," + QByteArray::number(now - 2000);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.earlierRestarts)
                setenv("VESKARA_CRASH_RESTARTS", history.constData(), 1);
            else
                unsetenv("VESKARA_CRASH_RESTARTS");
            // A value inherited from the surrounding environment must not sway the decision under
            // test.
            unsetenv("VESKARA_TEST_RESTART_ON_CRASH");
            // The start time is set back by upSeconds, so a run of 60 seconds is simulated without
            // waiting.
            CrashHandler::Config config{folder, program, now - c.upSeconds, c.stack};
            if (!CrashHandler::install(config))
                _exit(99);
            if (c.signal == SIGSEGV) {
                // A real write through a null pointer gives the dump a known fault address.
                // volatile keeps the compiler from removing the write or reasoning about the
                // pointer.
                volatile int* volatile p = nullptr;
                *p = 1;
            }
            raise(c.signal);
            _exit(98);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        if (c.expectRestart) {
            // The new program takes over the same process, so waitpid() returns the script's own
            // exit status of 0.
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
            const QByteArray given = ReadFile(folder + "restarted").trimmed();
            // In the "old" row three stamps go in and all are dropped, leaving just the one for
            // this restart.
            EXPECT_EQ(given.split(',').size(), 1) << "only recent restarts travel on: " << given.constData();
            EXPECT_GE(given.split(',').last().toLongLong(), now);
        } else {
            // Without a restart the parent still sees the original signal as the cause of death,
            // not an ordinary exit.
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
            EXPECT_FALSE(QFile::exists(folder + "restarted"));
        }

        const QStringList dumps = QDir(folder).entryList({QStringLiteral("dump_*.dmp")}, QDir::Files);
        ASSERT_EQ(dumps.size(), c.expectDump ? 1 : 0);
        if (!c.expectDump)
            continue;
        const QByteArray dump = ReadFile(folder + dumps.first());
        EXPECT_TRUE(dump.contains("signal: " + QByteArray::number(c.signal) + " (")) << dump.left(400).constData();
        EXPECT_TRUE(dump.contains(c.expectRestart ? "restart: yes" : "restart: no"));
        EXPECT_TRUE(dump.contains("registers:\n"));
        EXPECT_TRUE(dump.contains("backtrace:\n"));
        EXPECT_TRUE(dump.contains("memory map:\n"));
        EXPECT_TRUE(dump.contains("[stack]")) << "the memory map is copied";
        if (c.signal == SIGSEGV) {
            // Only this row has a predictable address; the other signals come from raise().
            EXPECT_TRUE(dump.contains("fault address: 0x0000000000000000"));
        }
        if (c.earlierRestarts && qstrcmp(c.earlierRestarts, "recent") == 0) {
            // The recent stamps are all counted, which is why this run is not restarted.
            EXPECT_TRUE(dump.contains("earlier restarts: 3"));
        }
    }
}
