// DTMF from the command line of a second instance during a call, as the far end gets it:
// SIP INFO bodies at sipp, telephone events and in-band tones at a peer stack that records
// what it hears. Only DTMF characters of the text are ever sent.
#include "e2e/fixture/AnsweringPeer.h"
#include "e2e/fixture/DtmfHeard.h"
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Sipp.h"
#include "tests/support/SipPeer.h"

#include <gtest/gtest.h>

using namespace e2e;

TEST(Dtmf, InfoMethodSendsOneRequestPerDigitWithTheRelayBody)
{
    Sipp peer(QStringLiteral("uas_answer_info.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    WriteSettings(box, QStringLiteral("DTMFMethod=3\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {QStringLiteral("sip:100@127.0.0.1:%1").arg(peer.port())});
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 10000)) << box.trace().join('\n').toStdString();
    // Everything but the digits is dropped: no third request, no other body.
    EXPECT_EQ(run(box, {QStringLiteral("/dtmf:1 x;\r\n2")}).exitCode, 0);
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("dtmf 0 12"))) << box.trace().join('\n').toStdString();
    EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
    EXPECT_EQ(peer.wait(), 0) << peer.messages().toStdString();

    const QString messages = peer.messages();
    EXPECT_EQ(DtmfInfoBodies(messages), (QStringList{QStringLiteral("Signal=1\nDuration=160"), QStringLiteral("Signal=2\nDuration=160")}))
        << messages.toStdString();
    ExitPhone(phone, box);
}

// Methods that reach a peer stack: telephone events arrive as digits, in-band tones are
// heard in the recording and never as digits. Key 1 is 697 + 1209 Hz, key 9 852 + 1477 Hz.
TEST(Dtmf, TelephoneEventsAndInBandTonesReachThePeer)
{
    const struct {
        const char* settings;
        const char* digits;
        bool events;
    } cases[] = {
        {"DTMFMethod=2\r\n", "19", true},
        {"DTMFMethod=0\r\n", "19", true},  // automatic: the peer offers telephone events
        // More digits than one go of the generator: the last ones wait their turn.
        {"DTMFMethod=1\r\n", "111111111111111199", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        Sandbox box;
        AnsweringPeer far;
        ASSERT_EQ(far.peer.startStatus, sip::Success);
        WriteSettings(box, QString::fromLatin1(c.settings));
        Phone phone(box);
        StartPhone(phone, box, {far.peer.uri()}, far.environment());
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 10000)) << box.trace().join('\n').toStdString();
        ASSERT_TRUE(waitUntil([&] { return far.peer.lastMedia(0) == sip::MediaStatus::Active; }, 15000));
        EXPECT_EQ(run(box, {QStringLiteral("/dtmf:") + QLatin1String(c.digits)}).exitCode, 0);
        if (c.events) {
            EXPECT_TRUE(waitUntil([&] { return far.peer.digits == QLatin1String(c.digits); }, 15000)) << far.peer.digits.toStdString();
            EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
        } else {
            // The peer's recording is complete once the call has ended.
            EXPECT_TRUE(box.waitForTrace(QStringLiteral("tones-done"), 1, 20000)) << box.trace().join('\n').toStdString();
            EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
            ASSERT_TRUE(waitUntil([&] { return far.peer.lastState(0) == sip::CallState::Disconnected; }, 15000));
            EXPECT_TRUE(waitUntil([&] { return HeardKey(far.peer.recordPath, 697, 1209) && HeardKey(far.peer.recordPath, 852, 1477); }));
            EXPECT_TRUE(far.peer.digits.isEmpty()) << far.peer.digits.toStdString();
        }
        ExitPhone(phone, box);
    }
}

// Automatic method on a call without telephone events: the tones travel in the audio. The
// peer echoes what it gets, so the program's own recording holds them once the peer hung up.
TEST(Dtmf, AutomaticMethodWithoutTelephoneEventsSendsTones)
{
    Sipp peer(QStringLiteral("uas_answer_echo_bye.xml"));
    peer.addArguments({QStringLiteral("-rtp_echo")});
    peer.setPause(std::chrono::milliseconds(3000));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    QTemporaryDir sound;
    const QString silence = sound.filePath(QStringLiteral("silence.wav"));
    const QString heard = sound.filePath(QStringLiteral("heard.wav"));
    ASSERT_TRUE(siptest::writeToneWav(silence, 0, 20000));
    WriteSettings(box, QStringLiteral("DTMFMethod=0\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {QStringLiteral("sip:100@127.0.0.1:%1").arg(peer.port())},
               {{QStringLiteral("VESKARA_SOUND_PLAY"), silence}, {QStringLiteral("VESKARA_SOUND_RECORD"), heard}});
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 10000)) << box.trace().join('\n').toStdString();
    EXPECT_EQ(run(box, {QStringLiteral("/dtmf:19")}).exitCode, 0);
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 DISCONNCTD"), 1, 10000)) << box.trace().join('\n').toStdString();
    EXPECT_EQ(peer.wait(), 0) << peer.messages().toStdString();
    EXPECT_TRUE(waitUntil([&] { return HeardKey(heard, 697, 1209) && HeardKey(heard, 852, 1477); }));
    ExitPhone(phone, box);
}

// A digit the far end sends is heard as a local key tone only while key tones are on.
TEST(Dtmf, ReceivedDigitsFollowTheKeyToneSetting)
{
    for (const bool keyTones : {false, true}) {
        SCOPED_TRACE(keyTones ? "key tones on" : "key tones off");
        Sipp peer(QStringLiteral("uas_answer_send_info.xml"));
        peer.setPause(std::chrono::milliseconds(300));
        ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
        Sandbox box;
        WriteSettings(box, QStringLiteral("enableLog=1\r\nlocalDTMF=%1\r\n").arg(keyTones ? 1 : 0));
        Phone phone(box);
        StartPhone(phone, box, {QStringLiteral("sip:100@127.0.0.1:%1").arg(peer.port())});
        // The INFO was answered 200: the digit arrived.
        EXPECT_EQ(peer.wait(), 0) << peer.messages().toStdString();
        ExitPhone(phone, box);
        const QByteArray log = readBytes(box.programDir() + QStringLiteral("/veskara-phone_log.txt"));
        EXPECT_EQ(log.contains("Local key tone 5"), keyTones) << log.right(3000).constData();
    }
}
