// The program failing with a fatal signal: the dump in its log folder, the marker file that
// suppresses it, the restart in place of the failing process and the bound on restarts.
#include "e2e/fixture/Fixture.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace e2e;

namespace {

QString MarkerName()
{
    return QStringLiteral("block_%1.%2.%3.%4.dat")
        .arg(VESKARA_VERSION_MAJOR)
        .arg(VESKARA_VERSION_MINOR)
        .arg(VESKARA_VERSION_PATCH)
        .arg(VESKARA_VERSION_BUILD);
}

// The dumps in the program's folder (its log folder when it runs portable), oldest first.
QStringList Dumps(const Sandbox& box)
{
    return QDir(box.programDir()).entryList({QStringLiteral("dump_*.dmp")}, QDir::Files, QDir::Name);
}

} // namespace

TEST(Crash, DumpMarkerAndRestart)
{
    struct Case {
        const char* name;
        const char* crash;     // VESKARA_TEST_CRASH
        bool restartSwitch;    // VESKARA_TEST_RESTART_ON_CRASH
        bool marker;
        bool expectDump;
        bool expectRunning;    // restarted and still running
    } cases[] = {
        {"segv writes a dump, no restart", "segv", false, false, true, false},
        {"marker suppresses the dump", "segv", false, true, false, false},
        {"restart replaces the failing process", "segv:once", true, false, true, true},
        {"marker does not stop the restart", "abort:once", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (c.marker) {
            QFile marker(box.programDir() + "/" + MarkerName());
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        Environment env{{QStringLiteral("VESKARA_TEST_CRASH"), QString::fromLatin1(c.crash)}};
        if (c.restartSwitch)
            env.insert(QStringLiteral("VESKARA_TEST_RESTART_ON_CRASH"), QStringLiteral("1"));
        Phone phone(box);
        phone.start({QStringLiteral("123")}, env);

        if (c.expectRunning) {
            ASSERT_TRUE(box.waitForTrace(QStringLiteral("started"))) << phone.output().constData();
            // The new run got no arguments: nothing to execute.
            EXPECT_EQ(box.traceCount(QStringLiteral("command-line")), 0);
            EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
            ASSERT_TRUE(phone.waitForExit());
            EXPECT_FALSE(phone.crashed());
        } else {
            ASSERT_TRUE(phone.waitForExit());
            EXPECT_TRUE(phone.crashed());
            EXPECT_EQ(box.traceCount(QStringLiteral("started")), 0);
        }
        const QStringList dumps = Dumps(box);
        ASSERT_EQ(dumps.size(), c.expectDump ? 1 : 0) << dumps.join(',').toStdString();
        if (c.expectDump) {
            const QByteArray dump = readBytes(box.programDir() + "/" + dumps.first());
            EXPECT_TRUE(dump.contains("signal: 11 (SIGSEGV)")) << dump.left(300).constData();
            EXPECT_TRUE(dump.contains(c.expectRunning ? "restart: yes" : "restart: no"));
            EXPECT_TRUE(dump.contains("veskara-phone")) << "backtrace and memory map name the program";
        }
    }
}

TEST(Crash, RestartsStopWhenEveryStartFails)
{
    Sandbox box;
    Phone phone(box);
    phone.start({}, {{QStringLiteral("VESKARA_TEST_CRASH"), QStringLiteral("abort")},
                     {QStringLiteral("VESKARA_TEST_RESTART_ON_CRASH"), QStringLiteral("1")}});
    ASSERT_TRUE(phone.waitForExit(30000));
    EXPECT_TRUE(phone.crashed());
    // Dumps of one second share a name; the last one written tells how the chain ended.
    const QStringList dumps = Dumps(box);
    ASSERT_FALSE(dumps.isEmpty());
    const QByteArray last = readBytes(box.programDir() + "/" + dumps.last());
    EXPECT_TRUE(last.contains("earlier restarts: 3")) << last.left(300).constData();
    EXPECT_TRUE(last.contains("restart: no"));
}
