// The dialer used as a person uses it, on a virtual X display: the address typed into the
// number box and called (Enter or the "Call" button) reaches the far end and the history,
// and keypad digits during the call, one clicked and one typed, arrive by the configured
// DTMF method.
#include "e2e/fixture/AnsweringPeer.h"
#include "e2e/fixture/DialerOnScreen.h"
#include "e2e/fixture/DtmfHeard.h"
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Sipp.h"
#include "e2e/fixture/XDisplay.h"

#include <QMap>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace e2e;

namespace {

enum class FarEnd { SippInfo, StackEvents, StackTones };

} // namespace

TEST(Dialer, TypedAddressIsCalledAndKeypadDigitsArriveByTheDtmfMethod)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();

    const struct {
        const char* settings;
        FarEnd far;
        bool clickCall;  // the "Call" button, else Enter in the number box
    } cases[] = {
        {"DTMFMethod=3\r\n", FarEnd::SippInfo, false},
        {"DTMFMethod=2\r\n", FarEnd::StackEvents, true},
        {"DTMFMethod=0\r\n", FarEnd::StackEvents, false},  // automatic: the peer offers telephone events
        {"DTMFMethod=1\r\n", FarEnd::StackTones, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        Sipp sipp(QStringLiteral("uas_answer_info.xml"));
        AnsweringPeer stack;
        QString address;
        if (c.far == FarEnd::SippInfo) {
            ASSERT_TRUE(sipp.startBackground()) << sipp.errorString().toStdString();
            address = QStringLiteral("sip:100@127.0.0.1:%1").arg(sipp.port());
        } else {
            ASSERT_EQ(stack.peer.startStatus, sip::Success);
            address = stack.peer.uri();
        }

        Sandbox box;
        WriteSettings(box, QString::fromLatin1(c.settings));
        Phone phone(box);
        Environment env = display.environment();
        env.insert(stack.environment());
        StartPhone(phone, box, {}, env);
        const QString main = display.waitForWindow(QStringLiteral("Veskara phone"));
        ASSERT_FALSE(main.isEmpty()) << phone.output().constData();
        std::optional<DialerOnScreen> dialer;
        ASSERT_TRUE(waitUntil([&] { return (dialer = FindDialer(display.tree(main))).has_value(); }))
            << "no keypad among the program's windows";
        ASSERT_TRUE(display.focus(main));

        ASSERT_TRUE(display.click(dialer->numberBox));
        ASSERT_TRUE(display.type(address));
        // The typed text enables "Call"; X delivers the click after the keys.
        ASSERT_TRUE(c.clickCall ? display.click(dialer->callButton) : display.key(QStringLiteral("Return")));
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 15000)) << box.trace().join('\n').toStdString();
        if (c.far == FarEnd::SippInfo)
            EXPECT_TRUE(sipp.waitForMessage(QStringLiteral("INVITE %1 SIP/2.0").arg(address)));
        else
            ASSERT_TRUE(waitUntil([&] { return stack.peer.lastMedia(0) == sip::MediaStatus::Active; }, 15000));

        // Everything of the digits so far has reached the far end. In-band tones are
        // looked for in the recording at the end; here the key's tone has been played out.
        int tonesBefore = 0;
        auto arrived = [&](const QString& digits) {
            switch (c.far) {
            case FarEnd::SippInfo: {
                QStringList expected;
                for (const QChar d : digits)
                    expected << QStringLiteral("Signal=%1\nDuration=160").arg(d);
                return DtmfInfoBodies(sipp.messages()) == expected;
            }
            case FarEnd::StackEvents:
                return stack.peer.digits == digits;
            case FarEnd::StackTones:
                return box.traceCount(QStringLiteral("dtmf 0 ") + digits.back()) == 1
                    && box.traceCount(QStringLiteral("tones-done")) > tonesBefore;
            }
            return false;
        };
        tonesBefore = box.traceCount(QStringLiteral("tones-done"));
        ASSERT_TRUE(display.click(dialer->keys[u'1']));
        EXPECT_TRUE(waitUntil([&] { return arrived(QStringLiteral("1")); })) << box.trace().join('\n').toStdString();
        tonesBefore = box.traceCount(QStringLiteral("tones-done"));
        ASSERT_TRUE(display.type(QStringLiteral("9")));
        EXPECT_TRUE(waitUntil([&] { return arrived(QStringLiteral("19")); })) << box.trace().join('\n').toStdString()
                                                                               << stack.peer.digits.toStdString();

        EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
        if (c.far == FarEnd::SippInfo) {
            EXPECT_EQ(sipp.wait(), 0) << sipp.messages().toStdString();
        } else {
            ASSERT_TRUE(waitUntil([&] { return stack.peer.lastState(0) == sip::CallState::Disconnected; }, 15000));
        }
        if (c.far == FarEnd::StackTones) {
            // In the audio, never as events.
            EXPECT_TRUE(waitUntil([&] {
                return HeardKey(stack.peer.recordPath, 697, 1209) && HeardKey(stack.peer.recordPath, 852, 1477);
            }));
            EXPECT_TRUE(stack.peer.digits.isEmpty()) << stack.peer.digits.toStdString();
        }
        ExitPhone(phone, box);
        // The dialled address heads the history, as typed.
        EXPECT_TRUE(readUtf16(box.iniPath()).contains(QStringLiteral("[Dialed]\r\n0=") + address + QStringLiteral("\r\n")))
            << readUtf16(box.iniPath()).toStdString();
    }
}

namespace {

// The program started on the display with its main window focused and its dialer found.
struct DialerWindow {
    QString main;
    DialerOnScreen dialer;
};

std::optional<DialerWindow> ShowDialer(const XDisplay& display, Phone& phone)
{
    DialerWindow shown;
    shown.main = display.waitForWindow(QStringLiteral("Veskara phone"));
    if (shown.main.isEmpty()) {
        ADD_FAILURE() << "no main window: " << phone.output().constData();
        return std::nullopt;
    }
    std::optional<DialerOnScreen> dialer;
    if (!waitUntil([&] { return (dialer = FindDialer(display.tree(shown.main))).has_value(); })) {
        ADD_FAILURE() << "no keypad among the program's windows";
        return std::nullopt;
    }
    shown.dialer = *dialer;
    EXPECT_TRUE(display.focus(shown.main));
    return shown;
}

// Calls the peer through a second instance and waits until the call's media flows.
// The phone with the settings lines, on the display, with the peer's environment.
void StartOnTheDisplay(const XDisplay& display, AnsweringPeer& far, Sandbox& box, Phone& phone, const QString& settings)
{
    WriteSettings(box, settings);
    Environment env = display.environment();
    env.insert(far.environment());
    StartPhone(phone, box, {}, env);
}

void CallThePeer(Sandbox& box, AnsweringPeer& far)
{
    EXPECT_EQ(run(box, {far.peer.uri()}).exitCode, 0);
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 15000)) << box.trace().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return far.peer.lastMedia(0) == sip::MediaStatus::Active; }, 15000));
}

} // namespace

// Text typed as the beginning of a number in the history is called as typed: the box never
// completes it, and the history keeps both numbers.
TEST(Dialer, TypedTextIsCalledAsTypedAndNeverCompletedFromTheHistory)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();
    Sipp sipp(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(sipp.startBackground()) << sipp.errorString().toStdString();
    const QString typed = QStringLiteral("sip:100@127.0.0.1:%1").arg(sipp.port());
    const QString longer = typed + QStringLiteral("0");

    Sandbox box;
    WriteSettings(box, QStringLiteral("[Dialed]\r\n0=%1\r\n").arg(longer));
    Phone phone(box);
    StartPhone(phone, box, {}, display.environment());
    const std::optional<DialerWindow> shown = ShowDialer(display, phone);
    ASSERT_TRUE(shown.has_value());
    ASSERT_TRUE(display.click(shown->dialer.numberBox));
    ASSERT_TRUE(display.type(typed));
    ASSERT_TRUE(display.key(QStringLiteral("Return")));
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 15000)) << box.trace().join('\n').toStdString();
    EXPECT_TRUE(sipp.waitForMessage(QStringLiteral("INVITE %1 SIP/2.0").arg(typed))) << sipp.messages().toStdString();
    EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
    EXPECT_EQ(sipp.wait(), 0) << sipp.messages().toStdString();
    ExitPhone(phone, box);
    EXPECT_TRUE(readUtf16(box.iniPath()).contains(QStringLiteral("[Dialed]\r\n0=%1\r\n1=%2\r\n").arg(typed, longer)))
        << readUtf16(box.iniPath()).toStdString();
}

// Keypad digits go to the call of the selected tab only: with a chat tab selected they only
// edit the number box (and play the local tones), although a call with media is up.
TEST(Dialer, DigitsGoOnlyToTheSelectedTabsCall)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();
    AnsweringPeer far;
    ASSERT_EQ(far.peer.startStatus, sip::Success);
    Sandbox box;
    Phone phone(box);
    StartOnTheDisplay(display, far, box, phone, QStringLiteral("DTMFMethod=2\r\n"));
    const std::optional<DialerWindow> shown = ShowDialer(display, phone);
    ASSERT_TRUE(shown.has_value());
    ASSERT_NO_FATAL_FAILURE(CallThePeer(box, far));

    // A message to another address opens its chat tab, selected.
    EXPECT_EQ(run(box, {QStringLiteral("sip:chat@127.0.0.1:9"), QStringLiteral("hello")}).exitCode, 0);
    ASSERT_TRUE(display.focus(shown->main));
    ASSERT_TRUE(display.click(shown->dialer.numberBox));
    ASSERT_TRUE(display.type(QStringLiteral("19")));
    ASSERT_TRUE(display.click(shown->dialer.keys[u'3']));
    // Only played here, as without any call.
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("dtmf -1 3"))) << box.trace().join('\n').toStdString();
    EXPECT_EQ(box.traceCount(QStringLiteral("dtmf 0")), 0) << box.trace().join('\n').toStdString();

    // The far end has heard nothing of them by the end of the call.
    EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return far.peer.lastState(0) == sip::CallState::Disconnected; }, 15000));
    EXPECT_TRUE(far.peer.digits.isEmpty()) << far.peer.digits.toStdString();
    ExitPhone(phone, box);
}

// The transfer dialog is not one of the windows that take the program-wide keys: F4 in it
// hangs nothing up and Ctrl+Q does not end the program. The call goes on and still takes
// digits once the dialog is closed.
TEST(Dialer, TransferDialogTakesNoProgramWideKeys)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();
    AnsweringPeer far;
    ASSERT_EQ(far.peer.startStatus, sip::Success);
    Sandbox box;
    Phone phone(box);
    StartOnTheDisplay(display, far, box, phone, QStringLiteral("DTMFMethod=2\r\nsingleMode=1\r\n"));
    std::optional<DialerWindow> shown = ShowDialer(display, phone);
    ASSERT_TRUE(shown.has_value());
    const QString messageButton = shown->dialer.callRow.back().id;
    ASSERT_NO_FATAL_FAILURE(CallThePeer(box, far));
    // In single-call mode the call row turns into Hold, End Call and Call Transfer.
    ASSERT_TRUE(waitUntil([&] {
        shown = ShowDialer(display, phone);
        return shown && !shown->dialer.callRow.isEmpty() && shown->dialer.callRow.back().id != messageButton;
    }));

    ASSERT_TRUE(display.click(shown->dialer.callRow.back()));
    const QString transfer = display.waitForWindow(QStringLiteral("Call Transfer"));
    ASSERT_FALSE(transfer.isEmpty()) << box.trace().join('\n').toStdString();
    ASSERT_TRUE(display.focus(transfer));
    ASSERT_TRUE(display.key(QStringLiteral("F4")));
    ASSERT_TRUE(display.key(QStringLiteral("ctrl+q")));
    ASSERT_TRUE(display.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return display.waitForWindow(QStringLiteral("Call Transfer"), 100).isEmpty(); }));

    ASSERT_TRUE(phone.running()) << box.trace().join('\n').toStdString();
    ASSERT_TRUE(display.focus(shown->main));
    ASSERT_TRUE(display.click(shown->dialer.keys[u'5']));
    EXPECT_TRUE(waitUntil([&] { return far.peer.digits == QLatin1String("5"); })) << box.trace().join('\n').toStdString();
    EXPECT_EQ(far.peer.lastState(0), sip::CallState::Confirmed);
    EXPECT_EQ(box.traceCount(QStringLiteral("call-state 0 DISCONNCTD")), 0);

    EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
    ExitPhone(phone, box);
}
