// How the main window starts: shown, or hidden by "/hidden", "/minimized" (not on the run that
// creates the settings file) or the minimized setting; the switches are never run as commands
// while any other command line is. The offscreen platform has no tray: where the window would
// hide behind the tray it starts minimised.
#include "e2e/fixture/Fixture.h"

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
        // window on its own once the event loop runs.
        const QStringList trace = box.trace();
        const QStringList startUp = trace.mid(0, trace.indexOf(QStringLiteral("started")));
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
