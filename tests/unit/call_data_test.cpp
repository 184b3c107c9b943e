// CallData on real calls between the program's stack and a peer process: made, attached to
// its call, detached once at the end and freed once; its lock; its call-length timer.
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "tests/support/SipRemotePeer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace siptest;

namespace {

// Wanted for its initialiser, not its value: runPeerIfAsked() runs during static initialisation,
// ahead of the tests.
const bool servingAsPeer = runPeerIfAsked();

// The program's stack as Alice; every record still attached at Disconnected is taken off.
class CallDataLife : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before any call exists, so TearDown compares against what was alive at the start
        // and not against zero.
        baseline = CallData::instances();
        alice = std::make_unique<Peer>(QStringLiteral("alice"), QString(), QString(), sip::SrtpMode::Disabled, &Stack());
        ASSERT_EQ(alice->accountStatus, sip::Success);
        alice->onState = [this](int id, const sip::CallInfo& info) {
            if (info.state == sip::CallState::Disconnected)
                if (auto data = DetachCallData(id))
                    ended.push_back(std::move(data));
        };
        bob = std::make_unique<RemotePeer>(QStringLiteral("bob"));
        ASSERT_GT(bob->port, 0);
    }

    void TearDown() override
    {
        bob.reset();
        alice.reset();
        // Emptied only after alice is gone, because her state callback is what fills it. The
        // records must be freed before the count below: one too many means a leak, one too few a
        // double free.
        ended.clear();
        EXPECT_EQ(CallData::instances(), baseline) << "a record leaked or was freed twice";
    }

    int baseline = 0;
    std::unique_ptr<Peer> alice;
    std::unique_ptr<RemotePeer> bob;
    std::vector<std::unique_ptr<CallData>> ended;
};

TEST_F(CallDataLife, OutgoingCallCarriesItsRecordUntilItEnds)
{
    // Held by a raw pointer because the call carries it as user data; it comes back as a
    // unique_ptr from DetachCallData. The id starts at -1 since makeCall has yet to give one.
    auto* data = new CallData(-1);
    sip::CallOptions options;
    options.userData = data;
    int id = -1;
    ASSERT_EQ(Stack().makeCall(alice->account, bob->uri(), options, &id), sip::Success);
    {
        // The record already belongs to a live call here, so its id is written under its lock.
        std::scoped_lock guard(*data);
        data->callId = id;
    }
    EXPECT_EQ(GetCallData(id), data);
    EXPECT_EQ(GetOrAttachCallData(id), data);   // no second record
    const QString in = bob->waitFor(QStringLiteral("incoming "));
    ASSERT_FALSE(in.isEmpty());
    // Everything after the first space of Bob's line is his own call id, so "incoming 0" becomes
    // "hangup 0 486".
    bob->send(QStringLiteral("hangup %1 486").arg(in.section(QLatin1Char(' '), 1)));
    ASSERT_TRUE(waitUntil([&] { return !ended.empty(); }));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front().get(), data);
    EXPECT_EQ(ended.front()->callId, id);
    EXPECT_EQ(GetCallData(id), nullptr);
    // A second detach finds nothing, which is what keeps the record from being freed twice.
    EXPECT_EQ(DetachCallData(id), nullptr);
}

TEST_F(CallDataLife, IncomingCallGetsARecordOnFirstUseAndNewCallsStartEmpty)
{
    CallData* made = nullptr;
    alice->onIncoming = [&](int id) { made = GetOrAttachCallData(id); };
    // The second round shows that a new call gets fresh values, whatever the first one left. The
    // lists of incoming calls and ended records keep growing, so their sizes are compared with the
    // round number.
    for (int round = 1; round <= 2; ++round) {
        bob->send(QStringLiteral("call %1").arg(alice->uri()));
        ASSERT_TRUE(waitUntil([&] { return alice->incoming.size() == static_cast<size_t>(round); })) << round;
        const int id = alice->incoming.back().callId;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->callId, id);
        EXPECT_EQ(made->recorderId, -1);
        EXPECT_EQ(made->holdSeconds, -1);
        EXPECT_EQ(GetCallData(id), made);
        ASSERT_EQ(Stack().hangup(id, 486), sip::Success);
        ASSERT_TRUE(waitUntil([&] { return ended.size() == static_cast<size_t>(round); }));
        EXPECT_EQ(ended.back().get(), made);
        // Otherwise a second round whose callback never ran would pass the null check with the old
        // pointer.
        made = nullptr;
        // Bob's side ends too before he calls again.
        ASSERT_TRUE(waitUntil([&] {
            // Bob's lines are kept across rounds, so they are counted; looking for just one would
            // succeed at once in round 2.
            return std::count_if(bob->lines.begin(), bob->lines.end(),
                                 [](const QString& l) { return l.contains(QLatin1String("DISCONNCTD")); })
                   == round;
        }));
    }
    EXPECT_EQ(GetOrAttachCallData(5), nullptr);   // no such call
}

TEST(CallDataRecord, LockIsReentrantAndExcludesOtherThreads)
{
    CallData data(1);
    std::scoped_lock outer(data);
    std::scoped_lock inner(data);   // the same thread again
    bool otherGotIt = true;
    // The attempt needs its own thread, as this one may lock again at will. It starts as true, so
    // only a refused try_lock makes the test pass, and join() ensures the result is written before
    // it is read.
    std::thread([&] { otherGotIt = data.try_lock(); }).join();
    EXPECT_FALSE(otherGotIt);
}

TEST(CallDataRecord, DurationTimerFiresOnceUnlessCancelled)
{
    CallData data(4);
    std::vector<int> fired;
    data.durationTimer.schedule(4, 20, [&](CallTimer& entry) {
        fired.push_back(entry.id);
        // The callback resets the id itself through the entry it is given; after cancel(), the id
        // is -1 without any callback.
        entry.id = -1;
    });
    EXPECT_TRUE(data.durationTimer.isScheduled());
    EXPECT_EQ(data.durationTimer.id, 4);
    ASSERT_TRUE(waitUntil([&] { return !fired.empty(); }));
    // Keeps running past the first firing, so that a repeating timer would add a second entry.
    spin(60);
    EXPECT_EQ(fired, std::vector<int>{4});
    EXPECT_EQ(data.durationTimer.id, -1);

    data.durationTimer.schedule(4, 20, [&](CallTimer&) { fired.push_back(99); });
    data.durationTimer.cancel();
    spin(60);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(data.durationTimer.id, -1);
}

} // namespace
