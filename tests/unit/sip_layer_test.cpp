// The SIP layer against a second stack in another process, both on 127.0.0.1: call set-up,
// ringing, media, hold, DTMF, INFO, messages, refusals and the reuse of call ids.
#include "tests/support/SipRemotePeer.h"

#include <gtest/gtest.h>

using namespace siptest;
using sip::CallState;
using sip::MediaStatus;

namespace {

// The call is made during static initialisation, ahead of gtest's main and therefore ahead of any
// fixture.
const bool servingAsPeer = runPeerIfAsked();

// Alice is an object in this process that records her callbacks in lists such as states and media,
// which the tests read. Bob runs elsewhere and is known only by the lines he prints. Expectations
// about Alice therefore use waitUntil(), those about Bob waitFor().
class SipLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        files.reset(new QTemporaryDir);
        tone = files->path() + QStringLiteral("/tone.wav");
        bobHeard = files->path() + QStringLiteral("/bob-heard.wav");
        ASSERT_TRUE(writeToneWav(tone, 440, 4000));
        alice = std::make_unique<Peer>(QStringLiteral("alice"), tone);
        // A fatal failure in SetUp() makes gtest skip the test body, so the tests may rely on a
        // running stack, a transport and an account.
        ASSERT_EQ(alice->startStatus, sip::Success);
        ASSERT_EQ(alice->transportStatus, sip::Success);
        ASSERT_EQ(alice->accountStatus, sip::Success);
        bob = std::make_unique<RemotePeer>(QStringLiteral("bob"), tone, bobHeard);
        // A port of 0 or less means there is no address to call.
        ASSERT_GT(bob->port, 0) << "peer process did not start";
    }

    // Alice calls Bob and Bob answers. Returns Alice's call id; Bob's is in *bobCall.
    int connect(int* bobCall)
    {
        // Alice's id and Bob's id name the same call but are handed out separately, so a test must
        // not use one in place of the other.
        int id = -1;
        EXPECT_EQ(alice->stack.makeCall(alice->account, bob->uri(), {}, &id), sip::Success);
        const QString in = bob->waitFor(QStringLiteral("incoming "), 1);
        // EXPECT is used because a function that returns an int cannot contain a fatal ASSERT.
        EXPECT_FALSE(in.isEmpty());
        *bobCall = in.section(QLatin1Char(' '), 1).toInt();
        bob->send(QStringLiteral("answer %1 200").arg(*bobCall));
        // Both ends must report active media before the helper returns. Bob's "ACTIVE" line is
        // then already counted, which matters to tests that wait for a later one.
        EXPECT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::Active; }));
        EXPECT_FALSE(bob->waitFor(QStringLiteral("media %1 ACTIVE").arg(*bobCall)).isEmpty());
        return id;
    }

    // Declared first and so destroyed last: Bob and Alice are gone before the directory with their
    // sound files is removed.
    std::unique_ptr<QTemporaryDir> files;
    QString tone, bobHeard;
    std::unique_ptr<Peer> alice;
    std::unique_ptr<RemotePeer> bob;
};

TEST_F(SipLayer, CallRingsConnectsCarriesAudioHoldsAndEnds)
{
    // Only the address of marker matters. It must outlive the call, because the stack hands the
    // same pointer back.
    int marker = 0;
    int id = -1;
    sip::CallOptions options;
    options.headers = {{QStringLiteral("X-Case"), QStringLiteral("ring-42")}};
    options.userData = &marker;
    ASSERT_EQ(alice->stack.makeCall(alice->account, bob->uri(), options, &id), sip::Success);
    // The first call on a fresh stack gets id 0, so 0 is a valid id and callers have to test for
    // -1 instead.
    EXPECT_EQ(id, 0);
    EXPECT_EQ(alice->stack.callUserData(id), &marker);
    // There is no wait here: the Calling event must have reached Alice by the time makeCall()
    // returns.
    ASSERT_FALSE(alice->states.empty());
    EXPECT_EQ(alice->states.front().info.state, CallState::Calling);
    EXPECT_EQ(alice->states.front().info.role, sip::CallRole::Uac);

    const QString in = bob->waitFor(QStringLiteral("incoming "));
    ASSERT_FALSE(in.isEmpty());
    const int bobCall = in.section(QLatin1Char(' '), 1).toInt();
    // Asked for in lower case although it was sent as "X-Case", since SIP header names do not
    // depend on case.
    bob->send(QStringLiteral("header %1 x-case").arg(bobCall));
    EXPECT_EQ(bob->waitFor(QStringLiteral("header x-case")), QStringLiteral("header x-case ring-42"));

    // Nothing rings at Alice's side until Bob says 180.
    spin(300);
    EXPECT_EQ(alice->lastState(id), CallState::Calling);
    bob->send(QStringLiteral("answer %1 180").arg(bobCall));
    ASSERT_TRUE(waitUntil([&] { return alice->lastState(id) == CallState::Early; }));
    EXPECT_EQ(alice->lastInfo(id)->lastStatus, 180);

    bob->send(QStringLiteral("answer %1 200").arg(bobCall));
    // Active media implies that the call was answered, so the details below can be read at once
    // without another wait.
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::Active; }));
    sip::CallInfo ai;
    ASSERT_EQ(alice->stack.callInfo(id, &ai), sip::Success);
    EXPECT_EQ(ai.state, CallState::Confirmed);
    EXPECT_FALSE(ai.callId.isEmpty());
    EXPECT_TRUE(ai.hasMedia);
    EXPECT_EQ(ai.audioDir, sip::MediaDir::SendRecv);
    EXPECT_TRUE(ai.remoteUserAgent.startsWith(QStringLiteral("VeskaraTest-bob/1"))) << ai.remoteUserAgent.toStdString();
    EXPECT_TRUE(ai.remoteInfo.contains(QStringLiteral("bob@127.0.0.1"))) << ai.remoteInfo.toStdString();
    // Connecting lasts only briefly before Confirmed. Polling the last state could miss it, so the
    // recorded history is searched.
    bool connecting = false;
    for (const auto& e : alice->states)
        connecting = connecting || e.info.state == CallState::Connecting;
    EXPECT_TRUE(connecting);

    // Media flows into Alice.
    ASSERT_TRUE(waitUntil([&] {
        sip::CallStats a;
        // More than 20 packets in both directions show a running stream and not just a stray first
        // packet.
        return alice->stack.callStats(id, &a) == sip::Success && a.rxPackets > 20 && a.txPackets > 20;
    }));

    // Hold and resume as both sides see it.
    ASSERT_EQ(alice->stack.hold(id), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::LocalHold; }));
    EXPECT_FALSE(bob->waitFor(QStringLiteral("media %1 REMOTE_HOLD 1").arg(bobCall)).isEmpty());
    // With true as the second argument the re-INVITE takes the call off hold.
    ASSERT_EQ(alice->stack.reinvite(id, true), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::Active; }));
    // The second such line is awaited: the first was printed when the call was answered, and would
    // satisfy the wait even if Bob never saw the resume.
    EXPECT_FALSE(bob->waitFor(QStringLiteral("media %1 ACTIVE 0").arg(bobCall), 2).isEmpty());

    // The peer holds: Alice knows.
    bob->send(QStringLiteral("hold %1").arg(bobCall));
    // The other direction of hold. It has a status of its own, so a call held by Bob is not
    // mistaken for one Alice put on hold.
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::RemoteHold; }));
    EXPECT_FALSE(bob->waitFor(QStringLiteral("media %1 LOCAL_HOLD").arg(bobCall)).isEmpty());
    ASSERT_EQ(alice->stack.callInfo(id, &ai), sip::Success);
    EXPECT_TRUE(ai.heldByRemote);
    bob->send(QStringLiteral("resume %1").arg(bobCall));
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::Active; }));

    // From here on the id must stop working: no call is counted, none is active, and callInfo()
    // fails instead of returning the details of the ended call.
    ASSERT_EQ(alice->stack.hangup(id), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return alice->lastState(id) == CallState::Disconnected; }));
    EXPECT_FALSE(bob->waitFor(QStringLiteral("state %1 DISCONNCTD").arg(bobCall)).isEmpty());
    EXPECT_EQ(alice->stack.callCount(), 0);
    EXPECT_FALSE(alice->stack.isCallActive(id));
    EXPECT_EQ(alice->stack.callInfo(id, &ai), sip::ErrNotFound);

    // The id is free again, and a new call starts with an empty user-data slot.
    int again = -1;
    ASSERT_EQ(alice->stack.makeCall(alice->account, bob->uri(), {}, &again), sip::Success);
    // Ids are reused, so anything a program keeps per id has to be dropped when the call ends. The
    // next check shows why: the old &marker must not appear on the new call.
    EXPECT_EQ(again, id);
    EXPECT_EQ(alice->stack.callUserData(again), nullptr);
    alice->stack.hangup(again);
    ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
}

TEST_F(SipLayer, AudioFlowsBothWays)
{
    int bobCall = -1;
    const int id = connect(&bobCall);
    // The level meters' view of the call: Bob's tone is heard. (What is sent reads 0 while
    // a sound file stands in for the microphone.)
    sip::SignalLevels levels;
    // callSignalLevels() may succeed before any sound has arrived, so the wait also asks for a
    // level above 0.
    EXPECT_TRUE(waitUntil([&] { return alice->stack.callSignalLevels(id, &levels) == sip::Success && levels.rx > 0; },
                          5000));
    ASSERT_EQ(alice->stack.setCallPlaybackLevel(id, 0.5f), sip::Success);
    float playback = -1;
    ASSERT_EQ(alice->stack.callPlaybackLevel(id, &playback), sip::Success);
    EXPECT_FLOAT_EQ(playback, 0.5f);
    // Back to full level before the recordings are judged below, as half volume could lower the
    // energy measured there.
    ASSERT_EQ(alice->stack.setCallPlaybackLevel(id, 1.0f), sip::Success);
    EXPECT_FLOAT_EQ(alice->stack.captureLevel(), 1.0f);
    // Lets both sides record a second and a half of tone.
    spin(1500);
    alice->stack.hangup(id);
    EXPECT_FALSE(bob->waitFor(QStringLiteral("state %1 DISCONNCTD").arg(bobCall)).isEmpty());
    // Ends Bob's side so that his recording can be read. He must have seen the call end first,
    // hence the wait above.
    bob.reset();
    EXPECT_GT(wavEnergy(bobHeard), 200.0) << "Bob heard nothing";
    EXPECT_GT(wavEnergy(alice->recordPath), 200.0) << "Alice heard nothing";
}

// Holds and resumes asked for while a re-INVITE runs wait for it; the last one asked wins.
TEST_F(SipLayer, HoldAndResumeDuringAReinviteTakeTheLastWish)
{
    // The test has two parts, one starting from a held call and one from an active call. In both,
    // requests follow each other without waiting for the previous answer.
    int bobCall = -1;
    const int id = connect(&bobCall);
    ASSERT_EQ(alice->stack.hold(id), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::LocalHold; }));

    // Resuming: a hold, then a resume again, while that re-INVITE is under way.
    ASSERT_EQ(alice->stack.resume(id), sip::Success);
    // The first resume is still being negotiated, so this wish can only be kept for later. The
    // resume on the next line replaces it.
    EXPECT_EQ(alice->stack.hold(id), sip::Success);
    EXPECT_EQ(alice->stack.resume(id), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::Active; }));
    // The status is already Active here. The pause leaves time for a late re-INVITE from the
    // overridden hold, which would turn it back to LocalHold.
    spin(1500);
    EXPECT_EQ(alice->lastMedia(id), MediaStatus::Active);

    // Pausing: a resume waits for the hold to be answered, then takes the call back.
    const size_t before = alice->media.size();
    ASSERT_EQ(alice->stack.hold(id), sip::Success);
    EXPECT_EQ(alice->stack.resume(id), sip::Success);
    ASSERT_TRUE(waitUntil([&] {
        bool held = false;
        // The last status alone proves nothing, as the call was Active before the hold was asked
        // for. The events must show LocalHold and then Active in that order: Active alone is not
        // enough, and neither is LocalHold alone.
        for (size_t i = before; i < alice->media.size(); ++i) {
            if (alice->media[i].callId != id)
                continue;
            held = held || alice->media[i].info.mediaStatus == MediaStatus::LocalHold;
            if (held && alice->media[i].info.mediaStatus == MediaStatus::Active)
                return true;
        }
        return false;
    }));
}

// A held call cannot be resumed while another call still rings out: the refusal is final,
// and answering the other call later must not resume the held one (and hold the new one).
TEST_F(SipLayer, AResumeRefusedWhileAnotherCallRingsStaysRefused)
{
    // The first call must be connected and held before the second is placed, so that the resume
    // below has something to take back.
    int bobFirst = -1;
    const int first = connect(&bobFirst);
    ASSERT_EQ(alice->stack.hold(first), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(first) == MediaStatus::LocalHold; }));

    int second = -1;
    ASSERT_EQ(alice->stack.makeCall(alice->account, bob->uri(), {}, &second), sip::Success);
    // Bob's first "incoming" line belongs to the call already set up, so the second one is
    // awaited.
    const QString in = bob->waitFor(QStringLiteral("incoming "), 2);
    ASSERT_FALSE(in.isEmpty());
    const int bobSecond = in.section(QLatin1Char(' '), 1).toInt();
    bob->send(QStringLiteral("answer %1 180").arg(bobSecond));
    ASSERT_TRUE(waitUntil([&] { return alice->lastState(second) == CallState::Early; }));

    // Only failure is required, not a particular code. The call has to stay on hold after it, with
    // nothing remembered for later.
    EXPECT_NE(alice->stack.reinvite(first, true), sip::Success);

    bob->send(QStringLiteral("answer %1 200").arg(bobSecond));
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(second) == MediaStatus::Active; }));
    // Room for a re-INVITE that should not come.
    spin(1500);
    EXPECT_EQ(alice->lastMedia(second), MediaStatus::Active);
    EXPECT_EQ(alice->lastMedia(first), MediaStatus::LocalHold);

    alice->stack.hangup(first);
    alice->stack.hangup(second);
    ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
}

TEST_F(SipLayer, DtmfArrivesByRfc2833AndByInfo)
{
    int bobCall = -1;
    const int id = connect(&bobCall);
    // The last digit is awaited first. Digits arrive in order, so once "#" is there, "1" and "2"
    // must have been printed and can be checked without waiting.
    ASSERT_EQ(alice->stack.sendDtmf(id, QStringLiteral("12#"), sip::DtmfMethod::Rfc2833), sip::Success);
    EXPECT_FALSE(bob->waitFor(QStringLiteral("dtmf #")).isEmpty());
    EXPECT_TRUE(bob->has(QStringLiteral("dtmf 1")) && bob->has(QStringLiteral("dtmf 2")));

    // 5 was not among the digits sent before, so this line can only come from the INFO request.
    ASSERT_EQ(alice->stack.sendDtmf(id, QStringLiteral("5"), sip::DtmfMethod::SipInfo), sip::Success);
    EXPECT_FALSE(bob->waitFor(QStringLiteral("dtmf 5")).isEmpty());

    ASSERT_EQ(alice->stack.sendInfo(id, QStringLiteral("application/x-note"), QStringLiteral("hello")), sip::Success);
    // The whole line is compared, so both the content type and the body must arrive unchanged.
    EXPECT_EQ(bob->waitFor(QStringLiteral("info application/x-note")), QStringLiteral("info application/x-note hello"));

    // And the other way.
    bob->send(QStringLiteral("dtmf %1 rfc2833 9").arg(bobCall));
    // The comparison is with the full string, so a digit reported twice would make it fail.
    EXPECT_TRUE(waitUntil([&] { return alice->digits == QStringLiteral("9"); }));
    alice->stack.hangup(id);
    EXPECT_FALSE(bob->waitFor(QStringLiteral("state %1 DISCONNCTD").arg(bobCall)).isEmpty());
}

TEST_F(SipLayer, RefusalsCarryTheirCodes)
{
    // A busy, a decline and an unavailable answer: the code Bob chooses must reach Alice as it is,
    // not as a general failure.
    for (int code : {486, 603, 480}) {
        int id = -1;
        ASSERT_EQ(alice->stack.makeCall(alice->account, bob->uri(), {}, &id), sip::Success);
        const int n = static_cast<int>(std::count_if(bob->lines.begin(), bob->lines.end(),
                                                     [](const QString& l) { return l.startsWith(QLatin1String("incoming ")); }));
        const QString in = bob->waitFor(QStringLiteral("incoming "), n + 1);
        ASSERT_FALSE(in.isEmpty());
        bob->send(QStringLiteral("hangup %1 %2").arg(in.section(QLatin1Char(' '), 1)).arg(code));
        ASSERT_TRUE(waitUntil([&] { return alice->lastState(id) == CallState::Disconnected; })) << code;
        // The last recorded event is the Disconnected one just waited for, and it has to carry the
        // refusal code.
        EXPECT_EQ(alice->states.back().info.lastStatus, code);
        // The call must be gone before the next round starts, or two calls would overlap.
        ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
    }
    // A caller that gives up before the answer: the callee sees the call end.
    int id = -1;
    ASSERT_EQ(alice->stack.makeCall(alice->account, bob->uri(), {}, &id), sip::Success);
    // The three refusals above left three "incoming" lines, so this is the fourth.
    const QString in = bob->waitFor(QStringLiteral("incoming "), 4);
    ASSERT_FALSE(in.isEmpty());
    bob->send(QStringLiteral("answer %1 180").arg(in.section(QLatin1Char(' '), 1)));
    ASSERT_TRUE(waitUntil([&] { return alice->lastState(id) == CallState::Early; }));
    ASSERT_EQ(alice->stack.hangup(id), sip::Success);
    // Bob's ids are reused like Alice's, so the three refused calls already printed this same
    // line. Only the fourth belongs to the call Alice gave up.
    EXPECT_FALSE(bob->waitFor(QStringLiteral("state %1 DISCONNCTD").arg(in.section(QLatin1Char(' '), 1)), 4).isEmpty());
}

TEST_F(SipLayer, IncomingCallsCarryTheirHeadersAndCanBeRefusedInTheCallback)
{
    // Has to be set before Bob calls, because the headers are read while the incoming call is
    // being reported. X-Missing stands for a header the INVITE does not have.
    alice->headersToRead = {QStringLiteral("User-Agent"), QStringLiteral("X-Missing")};
    // Refused from inside the incoming-call callback, as the program's rules do.
    alice->onIncoming = [&](int callId) { alice->stack.hangup(callId, 486, QStringLiteral("Call already exists")); };
    // The callback above captures by reference and uses Alice's own stack, so hanging up has to
    // work while that stack is still inside the callback.
    bob->send(QStringLiteral("call sip:alice@127.0.0.1:%1").arg(alice->port));
    ASSERT_TRUE(waitUntil([&] { return !alice->incoming.empty(); }));
    EXPECT_EQ(alice->incomingAccount, alice->account);
    EXPECT_EQ(alice->incoming.back().info.role, sip::CallRole::Uas);
    EXPECT_EQ(alice->incoming.back().info.state, CallState::Incoming);
    EXPECT_TRUE(alice->headers[QStringLiteral("User-Agent")].startsWith(QStringLiteral("VeskaraTest-bob/1")));
    // A header that was not found leaves no entry. count() is used because operator[] would create
    // one.
    EXPECT_EQ(alice->headers.count(QStringLiteral("X-Missing")), 0u);
    // Bob must get the 486 chosen in the callback and not a default code.
    EXPECT_FALSE(bob->waitFor(QStringLiteral("state 0 DISCONNCTD 486")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
}

TEST_F(SipLayer, MessagesTravelWithTheirContentType)
{
    int messageId = -1;
    // Only the address is used, to show that the status report carries back the pointer given with
    // the message.
    int tag = 7;
    ASSERT_EQ(alice->stack.sendMessage(alice->account, bob->uri(), QStringLiteral("Hello Bob, ça va?"),
                                       QStringLiteral("text/plain"), &tag, &messageId),
              sip::Success);
    // The "ç" checks that text outside ASCII survives the way through the stack and the peer's
    // output.
    EXPECT_EQ(bob->waitFor(QStringLiteral("pager ")), QStringLiteral("pager text/plain Hello Bob, ça va?"));
    ASSERT_TRUE(waitUntil([&] { return !alice->pagerStatus.empty(); }));
    // The id from sendMessage() ties the later report to its message, which a program needs when
    // several are on their way.
    EXPECT_EQ(alice->pagerStatus.back().messageId, messageId);
    EXPECT_EQ(alice->pagerStatus.back().code, 200);
    EXPECT_EQ(alice->pagerStatus.back().userData, &tag);

    // Everything after the URI is the text, spaces included.
    bob->send(QStringLiteral("message sip:alice@127.0.0.1:%1 back at you").arg(alice->port));
    ASSERT_TRUE(waitUntil([&] { return !alice->pagers.empty(); }));
    EXPECT_EQ(alice->pagers.back().body, QStringLiteral("back at you"));
    EXPECT_EQ(alice->pagers.back().contentType, QStringLiteral("text/plain"));
    EXPECT_TRUE(alice->pagers.back().from.contains(QStringLiteral("bob@127.0.0.1")));
    EXPECT_EQ(alice->pagers.back().accountId, alice->account);
}

TEST_F(SipLayer, OperationsOnAStoppedStackOrBadIdsFail)
{
    // Never started, so its calls must fail with ErrNotInitialized instead of reaching the
    // library.
    sip::Stack idle;
    // Starts at 0, a valid call id, to show that a failed makeCall() overwrites it with -1.
    int id = 0;
    EXPECT_EQ(idle.makeCall(0, QStringLiteral("sip:a@127.0.0.1"), {}, &id), sip::ErrNotInitialized);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(idle.hangup(0), sip::ErrNotInitialized);
    idle.stop();
    // Stopping must be harmless on a stack that never ran, and again when repeated.
    idle.stop();

    // The stack runs from here on, so the errors are about the arguments: a bad URI, an unknown
    // account, then ids without a call. id is not read again.
    EXPECT_EQ(alice->stack.makeCall(alice->account, QStringLiteral("not a uri"), {}, &id), sip::ErrInvalidUri);
    EXPECT_EQ(alice->stack.makeCall(5, bob->uri(), {}, &id), sip::ErrAccountNotFound);
    EXPECT_EQ(alice->stack.hangup(3), sip::ErrNotFound);
    EXPECT_EQ(alice->stack.answer(31, 200), sip::ErrNotFound);
    int second = -1;
    // Alice opened her transport when she was created, so one more is refused.
    EXPECT_EQ(alice->stack.createTransport({}, &second), sip::ErrTooMany);
}

} // namespace
