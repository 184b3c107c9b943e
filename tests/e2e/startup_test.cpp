// How the main window starts: shown, or hidden by "/hidden", "/minimized" (not on the run that
// creates the settings file) or the minimized setting; the switches are never run as commands
// while any other command line is. The offscreen platform has no tray: where the window would
// hide behind the tray it starts minimised.
#include "e2e/fixture/Fixture.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace e2e;

TEST(StartUp, WindowShownOrHidden)
{
    struct Case {
        const char* name;
        QStringList arguments;
        const char* settings;  // keys of an existing settings file, or null for a first run
        bool shown;
        const char* executed;  // the command line the window executes, or null
        bool minimised = false;
    } cases[] = {
        {"first run", {}, nullptr, true, nullptr},
        {"hidden", {"/hidden"}, nullptr, false, nullptr},
        {"minimized on the first run", {"/minimized"}, nullptr, true, nullptr},
        {"minimized later", {"/minimized"}, "", true, nullptr, true},
        {"minimized setting", {}, "minimized=1\r\n", true, nullptr, true},
        {"a number is executed once", {"123"}, "", true, "command-line 123"},
        {"switch with more text is a command", {"/hidden", "x"}, "", true, "command-line /hidden x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (c.settings) {
            ASSERT_TRUE(writeUtf16(box.iniPath(), QStringLiteral("[Settings]\r\n") + QString::fromLatin1(c.settings)));
        }
        Phone phone(box);
        phone.start(c.arguments);
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("started"))) << phone.output().constData();
        // What the program showed while it started: the offscreen platform restores a minimised
        // window on its own once the event loop runs (the stack's module loads meanwhile).
        const QStringList trace = box.trace();
        const QStringList startUp = trace.mid(0, trace.indexOf(QStringLiteral("window-ready")));
        EXPECT_EQ(startUp.count(QStringLiteral("shown")), c.shown ? 1 : 0) << trace.join('|').toStdString();
        EXPECT_EQ(box.traceCount(QStringLiteral("start-minimized")), c.minimised ? 1 : 0);
        EXPECT_EQ(box.traceCount(QStringLiteral("command-line")), c.executed ? 1 : 0);
        if (c.executed) {
            EXPECT_EQ(box.traceCount(QString::fromLatin1(c.executed)), 1);
        }
        EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
        EXPECT_TRUE(phone.waitForExit());
    }
}

// The SIP stack is a module beside the program, with the guard of its SIP sockets, loaded while
// the window comes up. Without either the window still comes up and says what is missing;
// nothing runs that needs the stack. Without the list of the module's libraries it just loads
// them in one go.
TEST(StartUp, AMissingStackModuleIsToldWithTheWindowUp)
{
    for (const char* missing : {"veskara-sip.so", "veskara-sip-guard.so"}) {
        SCOPED_TRACE(missing);
        Sandbox box;
        ASSERT_TRUE(QFile::remove(box.programDir() + QLatin1Char('/') + QLatin1String(missing)));
        Phone phone(box);
        phone.start();
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("stack-load-failed"))) << phone.output().constData();
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("message-box"))) << box.trace().join('|').toStdString();
        const QStringList trace = box.trace();
        EXPECT_LT(trace.indexOf(QStringLiteral("shown")), trace.indexOf(QStringLiteral("stack-load-failed")))
            << trace.join('|').toStdString();
        const QString told = trace.filter(QStringLiteral("message-box")).value(0);
        EXPECT_TRUE(told.contains(QStringLiteral("The SIP stack could not be loaded")) && told.contains(QLatin1String(missing)))
            << told.toStdString();
        EXPECT_EQ(box.traceCount(QStringLiteral("started")), 0);
    }
}

TEST(StartUp, WithoutTheModulesLibraryListTheStackStillStarts)
{
    Sandbox box;
    ASSERT_TRUE(QFile::remove(box.programDir() + QStringLiteral("/veskara-sip.preload")));
    Phone phone(box);
    phone.start();
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("started"))) << phone.output().constData();
    EXPECT_EQ(box.traceCount(QStringLiteral("stack-load-failed")), 0);
    EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
    EXPECT_TRUE(phone.waitForExit());
}
