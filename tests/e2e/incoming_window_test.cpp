// The incoming-call window on a virtual X display: it comes to the front for a ringing
// call, but keys meant for another window answer nothing.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Sipp.h"
#include "e2e/fixture/XDisplay.h"

#include <gtest/gtest.h>

using namespace e2e;

TEST(IncomingWindow, ComesToTheFrontWithoutGivingAnswerTheKeyboard)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();
    Sandbox box;
    const quint16 port = freeLoopbackPort();
    const quint16 rtp = freeLoopbackUdpPair();
    ASSERT_TRUE(writeUtf16(box.iniPath(), QStringLiteral("[Settings]\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\n"
                                                         "bringToFrontOnIncoming=1\r\n")
                                              .arg(port).arg(rtp).arg(rtp + 3)));
    Phone phone(box);
    StartPhone(phone, box, {}, display.environment());
    ASSERT_FALSE(display.waitForWindow(QStringLiteral("Veskara phone")).isEmpty()) << phone.output().constData();

    Sipp caller(QStringLiteral("uac_incoming.xml"));
    caller.setRemote(QStringLiteral("127.0.0.1"), port);
    caller.setService(QStringLiteral("100"));
    caller.setFields({{QStringLiteral("alice"), QStringLiteral("127.0.0.1")}});
    caller.setKey(QStringLiteral("header"), QStringLiteral("X-Test: none"));
    caller.setKey(QStringLiteral("to"), QStringLiteral("sip:100@127.0.0.1:%1").arg(port));
    ASSERT_TRUE(caller.startBackground()) << caller.errorString().toStdString();
    ASSERT_FALSE(display.waitForWindow(QStringLiteral("Incoming Call")).isEmpty()) << box.trace().join('\n').toStdString();

    // The user goes on typing: the blank reaches the window that came up, which only Esc closes.
    ASSERT_TRUE(display.type(QStringLiteral(" ")));
    ASSERT_TRUE(display.key(QStringLiteral("Escape")));
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("ringin-closed"))) << box.trace().join('\n').toStdString();
    EXPECT_EQ(box.traceCount(QStringLiteral("answer")), 0) << box.trace().join('\n').toStdString();
    EXPECT_FALSE(caller.messages().contains(QStringLiteral("SIP/2.0 200 "))) << caller.messages().toStdString();
    ExitPhone(phone, box);
}
