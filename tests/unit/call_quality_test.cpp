// The call-quality estimate: known points of the model, and a call's counters over several
// estimates, including streams that restart and loss counts that fall.
#include "engine/CallData.h"
#include "engine/CallQuality.h"
#include "engine/EngineState.h"
#include "tests/support/SipRemotePeer.h"

#include <gtest/gtest.h>

using namespace siptest;

namespace {

// Checks the call-quality estimate on three levels: the formula for a single interval, the
// counters carried from one estimate to the next, and a real call between two SIP endpoints.
// MosFromInterval works on differences, MosFromStats forms them from running totals, and
// EstimateMOS fetches those totals for a live call. The initialiser of servingAsPeer runs at
// program start, so runPeerIfAsked() gets its turn ahead of the tests.
const bool servingAsPeer = runPeerIfAsked();

TEST(CallQuality, KnownPointsOfTheModel)
{
    const struct {
        const char* what;
        // packets counts arrivals, so the loss share is lost / (packets + lost): 45 and 5 give 5 /
        // 50 = 10 %. 4000000000 does not fit a signed 32-bit int, so those rows also catch a
        // narrowing conversion.
        quint32 packets, lost, rttUs, jitterUs;
        float mos;
    } cases[] = {
        {"no delay, no loss", 50, 0, 0, 0, 4.417f},
        {"rtt 40 ms, jitter 20 ms", 50, 0, 40000, 20000, 4.398f},
        {"rtt 400 ms: the extra delay term", 50, 0, 400000, 0, 4.131f},
        {"10 % loss", 45, 5, 0, 0, 3.415f},
        {"nothing arrived (hold)", 0, 0, 0, 0, 1.434f},
        {"nothing arrived, losses counted", 0, 7, 0, 0, 1.434f},
        {"all lost", 1, 4000000000u, 0, 0, 1.434f},
        {"huge delay: R below 0", 50, 0, 4000000000u, 0, 1.0f},
    };
    for (const auto& c : cases) {
        const float mos = MosFromInterval(c.packets, c.lost, c.rttUs, c.jitterUs);
        EXPECT_NEAR(mos, c.mos, 0.002f) << c.what;
        EXPECT_GE(mos, 1.0f) << c.what;
        EXPECT_LE(mos, 4.5f) << c.what;
    }
}

TEST(CallQuality, CountersAcrossEstimatesAndRestarts)
{
    // One call's counters at successive estimates, with the MOS each one gives.
    const struct {
        const char* what;
        quint32 packets, lost;
        float mos;
        quint32 newPackets, newLost;   // what the next estimate counts from
    } steps[] = {
        {"first estimate", 50, 0, 4.417f, 50, 0},
        {"45 more, 5 lost", 95, 5, 3.415f, 95, 5},
        {"nothing new (hold)", 95, 5, 1.434f, 95, 5},
        {"stream restarted: counts from zero", 30, 0, 4.417f, 30, 0},
        {"restarted with losses", 18, 2, 3.415f, 18, 2},
        {"loss count fell (duplicates): no new losses", 68, 1, 4.417f, 68, 1},
        {"then 50 more, none lost", 118, 1, 4.417f, 118, 1},
    };
    // One CallData serves every step, so the order of the rows matters. From 50 to 95 packets and
    // 0 to 5 losses is 45 and 5 new ones, hence 3.415. Then 30 is below 95, so all 30 count as
    // new.
    CallData data(3);
    for (const auto& s : steps) {
        sip::CallStats stats;
        stats.rxPackets = s.packets;
        stats.rxLost = s.lost;
        const float mos = MosFromStats(stats, &data.lastRxPackets, &data.lastRxLost);
        EXPECT_NEAR(mos, s.mos, 0.002f) << s.what;
        EXPECT_EQ(data.lastRxPackets, s.newPackets) << s.what;
        EXPECT_EQ(data.lastRxLost, s.newLost) << s.what;
    }
}

TEST(CallQuality, NoEstimateWithoutARunningStack)
{
    CallData data(0);
    // A value outside the 1.0 to 4.5 scale shows that a failed estimate leaves the output alone.
    float mos = -7.0f;
    EXPECT_FALSE(EstimateMOS(&data, &mos));
    EXPECT_EQ(mos, -7.0f);
    EXPECT_FALSE(EstimateMOS(nullptr, &mos));
}

TEST(CallQuality, ConnectedLoopbackCallScoresHighUntilItEnds)
{
    QTemporaryDir files;
    const QString tone = files.path() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(writeToneWav(tone, 440, 4000));
    Peer alice(QStringLiteral("alice"), tone, {}, sip::SrtpMode::Disabled, &Stack());
    RemotePeer bob(QStringLiteral("bob"), tone);
    ASSERT_GT(bob.port, 0);
    int id = -1;
    ASSERT_EQ(Stack().makeCall(alice.account, bob.uri(), {}, &id), sip::Success);
    CallData data(id);
    float mos = -1.0f;
    EXPECT_FALSE(EstimateMOS(&data, &mos)) << "no media before the answer";
    const QString in = bob.waitFor(QStringLiteral("incoming "));
    // The answer must name the call that the peer reported: section() keeps everything after the
    // first blank of its "incoming" line.
    bob.send(QStringLiteral("answer %1 200").arg(in.section(QLatin1Char(' '), 1)));
    ASSERT_TRUE(waitUntil([&] { return alice.lastMedia(id) == sip::MediaStatus::Active; }));
    // Active media alone is not enough: an interval without packets scores 1.434, as on hold.
    ASSERT_TRUE(waitUntil([&] {
        sip::CallStats stats;
        return Stack().callStats(id, &stats) == sip::Success && stats.rxPackets > 20;
    }));
    ASSERT_TRUE(EstimateMOS(&data, &mos));
    EXPECT_GT(mos, 4.0f);
    EXPECT_LE(mos, 4.5f);
    EXPECT_GT(data.lastRxPackets, 20u);
    Stack().hangup(id);
    // The end of the call is awaited, because hangup() may return while the call is still active.
    ASSERT_TRUE(waitUntil([&] { return !Stack().isCallActive(id); }));
    mos = -1.0f;
    EXPECT_FALSE(EstimateMOS(&data, &mos));
    EXPECT_EQ(mos, -1.0f);
}

} // namespace
