// The call-control helpers on real calls between the program's stack (Alice) and peer
// processes (Bob answers, Carol calls in): hang-ups, refusals, answering, hold rules and
// the conference marks.
#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "settings/Settings.h"
#include "tests/support/SipRemotePeer.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace siptest;
using sip::CallState;
using sip::MediaStatus;

namespace {

const bool servingAsPeer = runPeerIfAsked();

class CallControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        appSettings.AC = false;
        appSettings.singleMode = false;
        alice = std::make_unique<Peer>(QStringLiteral("alice"), QString(), QString(), sip::SrtpMode::Disabled, &Stack());
        ASSERT_EQ(alice->accountStatus, sip::Success);
        alice->onState = [this](int id, const sip::CallInfo& info) {
            if (info.state == CallState::Disconnected)
                DetachCallData(id);   // unique_ptr discarded: freed here
        };
        auto& hooks = callControlHooks();
        hooks.callEnded = [this](const sip::CallInfo& info, CallData*) { ended.push_back(info.id); };
        hooks.refreshCallTab = [this](int id) { refreshed.push_back(id); };
        hooks.answerCall = [this](int id) { answered.push_back(id); };
    }

    void TearDown() override
    {
        callControlHooks() = {};
        carol.reset();
        peers.clear();
        alice.reset();
    }

    // Alice calls a new peer of her own (a peer with two calls would hold one of them
    // itself); with answer, the peer takes the call and it is connected.
    int callBob(bool answer)
    {
        peers.push_back(std::make_unique<RemotePeer>(QStringLiteral("bob%1").arg(peers.size() + 1)));
        RemotePeer& peer = *peers.back();
        EXPECT_GT(peer.port, 0);
        int id = -1;
        EXPECT_EQ(Stack().makeCall(alice->account, peer.uri(), {}, &id), sip::Success);
        const QString in = peer.waitFor(QStringLiteral("incoming "));
        EXPECT_FALSE(in.isEmpty());
        peer.send(QStringLiteral("answer %1 %2").arg(in.section(QLatin1Char(' '), 1)).arg(answer ? 200 : 180));
        EXPECT_TRUE(waitUntil([&] {
            return alice->lastState(id) == (answer ? CallState::Confirmed : CallState::Early)
                   && (!answer || alice->lastMedia(id) == MediaStatus::Active);
        }));
        return id;
    }

    // Carol calls Alice and it rings at Alice's.
    int carolCalls()
    {
        carol = std::make_unique<RemotePeer>(QStringLiteral("carol"));
        const size_t before = alice->incoming.size();
        carol->send(QStringLiteral("call %1").arg(alice->uri()));
        EXPECT_TRUE(waitUntil([&] { return alice->incoming.size() > before; }));
        return alice->incoming.empty() ? -1 : alice->incoming.back().callId;
    }

    sip::CallInfo info(int id)
    {
        sip::CallInfo i;
        Stack().callInfo(id, &i);
        return i;
    }

    bool waitMedia(int id, MediaStatus status)
    {
        // Also as reported: a re-INVITE under way already counts as active in the information.
        return waitUntil([&] {
            return Stack().isCallActive(id) && info(id).mediaStatus == status && alice->lastMedia(id) == status;
        });
    }

    bool waitGone(int id)
    {
        return waitUntil([&] { return !Stack().isCallActive(id); });
    }

    static bool member(int id)
    {
        CallData* data = GetCallData(id);
        std::scoped_lock guard(*data);
        return data->inConference;
    }

    static void mark(int id)
    {
        CallData* data = GetOrAttachCallData(id);
        std::scoped_lock guard(*data);
        data->inConference = true;
    }

    std::unique_ptr<Peer> alice;
    std::vector<std::unique_ptr<RemotePeer>> peers;
    std::unique_ptr<RemotePeer> carol;
    std::vector<int> ended, refreshed, answered;
};

TEST_F(CallControl, HangupAllSparesRingingCallsWhichCanBeAnsweredOrRejected)
{
    EXPECT_FALSE(AnswerRingingCall());
    const int connected = callBob(true);
    const int ringing = carolCalls();
    ASSERT_GE(ringing, 0);

    EXPECT_TRUE(HangupAllCalls(false));
    EXPECT_EQ(ended, std::vector<int>{connected});
    EXPECT_FALSE(peers.front()->waitFor(QStringLiteral("state 0 DISCONNCTD")).isEmpty());
    EXPECT_TRUE(waitGone(connected));
    EXPECT_TRUE(Stack().isCallActive(ringing));
    EXPECT_FALSE(HangupAllCalls(false));    // only a ringing call is left

    EXPECT_TRUE(AnswerRingingCall());
    EXPECT_EQ(answered, std::vector<int>{ringing});

    EXPECT_TRUE(RejectCall(QString(), ringing));
    EXPECT_FALSE(carol->waitFor(QStringLiteral("state 0 DISCONNCTD 486")).isEmpty());
    ASSERT_TRUE(waitGone(ringing));
    EXPECT_FALSE(AnswerRingingCall());
    EXPECT_EQ(answered.size(), 1u);

    // A call the stack no longer has: no hang-up, no end-of-call handling.
    EXPECT_FALSE(HangupCall(ringing));
    EXPECT_EQ(ended.size(), 1u);
}

TEST_F(CallControl, ActivateHoldsTheOthersAndHangupAllCanSpareHeldCalls)
{
    const int first = callBob(true);
    const int second = callBob(true);   // the stack holds the first by itself
    ASSERT_TRUE(waitMedia(first, MediaStatus::LocalHold));

    // Automatic conference off: making the first active holds the second.
    const sip::CallInfo firstInfo = info(first);
    ActivateCall(&firstInfo);
    EXPECT_TRUE(waitMedia(first, MediaStatus::Active));
    EXPECT_TRUE(waitMedia(second, MediaStatus::LocalHold));

    EXPECT_TRUE(HangupAllCalls(true));
    EXPECT_EQ(ended, std::vector<int>{first});
    EXPECT_TRUE(waitGone(first));
    EXPECT_TRUE(Stack().isCallActive(second));

    // With no call given, a held call stays held.
    ActivateCall(nullptr);
    spin(300);
    EXPECT_EQ(info(second).mediaStatus, MediaStatus::LocalHold);
    EXPECT_TRUE(HangupAllCalls(false));
    EXPECT_TRUE(waitGone(second));
}

TEST_F(CallControl, HangupCallingEndsOnlyUnansweredOutgoingCalls)
{
    const int connected = callBob(true);
    const int calling = callBob(false);
    HangupCalling();
    EXPECT_EQ(ended, std::vector<int>{calling});
    EXPECT_TRUE(waitGone(calling));
    EXPECT_TRUE(Stack().isCallActive(connected));
}

TEST_F(CallControl, ConferenceMarksFollowSeparationAndEndCallEndsTheConference)
{
    const int a = callBob(true), b = callBob(true), c = callBob(true);

    // Calls of an account that registers nowhere are not mixed: the mark goes again.
    mark(c);
    EXPECT_FALSE(CanJoinConference(c));
    EXPECT_FALSE(ConferenceConnect(info(c)));
    EXPECT_FALSE(member(c));
    EXPECT_EQ(Stack().conferenceSize(), 0);

    const struct {
        const char* what;
        int call;
        bool keepMember;
        std::vector<bool> marksAfter;   // a, b, c
        std::vector<int> refreshedAfter;
    } steps[] = {
        {"media paused: stays a member", a, true, {true, true, true}, {}},
        {"three members, one leaves", a, false, {false, true, true}, {b, c}},
        {"two members: the conference ends", b, false, {false, false, false}, {c, b}},
    };
    mark(a);
    mark(b);
    mark(c);
    for (const auto& s : steps) {
        refreshed.clear();
        ConferenceDisconnect(info(s.call), nullptr, s.keepMember);
        EXPECT_EQ((std::vector<bool>{member(a), member(b), member(c)}), s.marksAfter) << s.what;
        EXPECT_EQ(refreshed, s.refreshedAfter) << s.what;
    }

    // Ending a connected member ends every member.
    mark(a);
    mark(b);
    mark(c);
    EndCall(b);
    EXPECT_EQ(ended, (std::vector<int>{a, c, b}));
    EXPECT_TRUE(waitUntil([&] { return Stack().callCount() == 0; }));
}

TEST_F(CallControl, EndCallOnARingingMemberEndsOnlyIt)
{
    const int connected = callBob(true);
    const int ringing = callBob(false);
    mark(connected);
    mark(ringing);
    EndCall(ringing);
    EXPECT_EQ(ended, std::vector<int>{ringing});
    EXPECT_TRUE(waitGone(ringing));
    EXPECT_TRUE(Stack().isCallActive(connected));
}

TEST_F(CallControl, ConferenceHoldHoldsEveryConnectedMember)
{
    const int first = callBob(true);
    const int second = callBob(true);
    const int alone = callBob(true);
    const sip::CallInfo firstInfo = info(first);
    ActivateCall(&firstInfo);
    ASSERT_TRUE(waitMedia(first, MediaStatus::Active));
    mark(first);
    mark(second);
    ConferenceHold(info(second));
    EXPECT_TRUE(waitMedia(first, MediaStatus::LocalHold));
    EXPECT_TRUE(waitMedia(second, MediaStatus::LocalHold));
    EXPECT_TRUE(waitMedia(alone, MediaStatus::LocalHold));
}

} // namespace
