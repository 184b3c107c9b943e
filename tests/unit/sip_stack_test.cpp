// The SIP layer's life cycle and set-up: restart in one process, calls handed back when the
// stack stops, transports and their ports, the program's own log lines in the stack's log,
// the timer hook and the address-change progress.
#include "tests/support/SipRemotePeer.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

using namespace siptest;

namespace {

const bool servingAsPeer = runPeerIfAsked();

TEST(SipStack, RestartsAndHandsBackCallsWhenStopped)
{
    RemotePeer bob(QStringLiteral("bob"));
    ASSERT_GT(bob.port, 0);
    for (int round = 0; round < 2; ++round) {
        Peer alice(QStringLiteral("alice"));
        ASSERT_EQ(alice.startStatus, sip::Success) << round;
        ASSERT_EQ(alice.accountStatus, sip::Success) << round;
        int marker = round;
        sip::CallOptions options;
        options.userData = &marker;
        int id = -1;
        ASSERT_EQ(alice.stack.makeCall(alice.account, bob.uri(), options, &id), sip::Success);
        ASSERT_FALSE(bob.waitFor(QStringLiteral("incoming "), round + 1).isEmpty());
        // Stopping with the call up reports it disconnected, with its user data.
        alice.stack.stop();
        EXPECT_FALSE(alice.stack.isRunning());
        ASSERT_FALSE(alice.states.empty());
        EXPECT_EQ(alice.states.back().info.state, sip::CallState::Disconnected);
        EXPECT_EQ(alice.states.back().callId, id);
        EXPECT_EQ(alice.stack.callCount(), 0);
        EXPECT_EQ(alice.stack.callInfo(id, nullptr), sip::ErrNotInitialized);
        EXPECT_FALSE(bob.waitFor(QStringLiteral("state 0 DISCONNCTD"), round + 1).isEmpty());

        // The same object starts again.
        sip::StartConfig cfg;
        cfg.dataDir = alice.dir.path() + QStringLiteral("/again");
        cfg.bindAddress = QStringLiteral("127.0.0.1");
        ASSERT_EQ(alice.stack.start(cfg), sip::Success);
        EXPECT_EQ(alice.stack.start(cfg), sip::ErrInvalidOp);
        int t = -1;
        EXPECT_EQ(alice.stack.createTransport({}, &t), sip::Success);
        alice.stack.stop();
    }
}

TEST(SipStack, TransportsBindWhereAskedOrFail)
{
    Peer alice(QStringLiteral("alice"));
    ASSERT_EQ(alice.startStatus, sip::Success);
    struct Case {
        sip::TransportType type;
        int port;
        int status;
    };
    const int freeTcp = freePort(SOCK_STREAM);
    const Case cases[] = {
        {sip::TransportType::Udp, 0, sip::ErrTooMany},      // the peer made one already
        {sip::TransportType::Tcp, freeTcp, sip::Success},
        {sip::TransportType::Tcp, 0, sip::ErrTooMany},
        {sip::TransportType::Tls, 0, sip::Success},
    };
    for (const Case& c : cases) {
        int id = -1;
        EXPECT_EQ(alice.stack.createTransport({c.type, c.port}, &id), c.status) << int(c.type) << " " << c.port;
        if (c.status != sip::Success)
            continue;
        sip::TransportInfo info;
        ASSERT_EQ(alice.stack.transportInfo(id, &info), sip::Success);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.host, QStringLiteral("127.0.0.1"));
        if (c.port)
            EXPECT_EQ(info.port, c.port);
        else
            EXPECT_GT(info.port, 0);
    }
    EXPECT_EQ(alice.stack.enumTransports().size(), 3u);

    // A port another stack holds.
    sip::Stack third;
    sip::StartConfig cfg;
    QTemporaryDir dir;
    cfg.dataDir = dir.path();
    cfg.bindAddress = QStringLiteral("127.0.0.1");
    ASSERT_EQ(third.start(cfg), sip::Success);
    int id = -1;
    sip::TransportInfo tcp;
    ASSERT_EQ(alice.stack.transportInfo(1, &tcp), sip::Success);
    EXPECT_EQ(third.createTransport({sip::TransportType::Tcp, tcp.port}, &id), sip::ErrTransport);
    EXPECT_EQ(id, -1);
}

TEST(SipStack, ProgramLinesJoinTheLogAndHooksRun)
{
    Peer alice(QStringLiteral("alice"));
    ASSERT_EQ(alice.startStatus, sip::Success);
    Log::write(3, "mainDlg", QStringLiteral("Set audio codecs"));
    int ticks = 0;
    alice.stack.setTimerHook(20, [&] { ++ticks; });
    EXPECT_TRUE(waitUntil([&] { return ticks >= 3; }));
    alice.stack.setTimerHook(0, {});
    const int after = ticks;
    spin(100);
    EXPECT_EQ(ticks, after);
    alice.stack.stop();
    QFile log(alice.dir.path() + QStringLiteral("/stack.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("mainDlg message: Set audio codecs"));
}

TEST(SipStack, AddressChangeReportsItsProgress)
{
    QTemporaryDir dir;
    sip::StartConfig cfg;
    cfg.dataDir = dir.path();
    cfg.bindAddress = QStringLiteral("127.0.0.1");
    std::vector<sip::IpChangeOp> progress;
    cfg.callbacks.onIpChangeProgress = [&](sip::IpChangeOp op, int) { progress.push_back(op); };
    sip::Stack stack;
    ASSERT_EQ(stack.start(cfg), sip::Success);
    int id = -1;
    ASSERT_EQ(stack.createTransport({}, &id), sip::Success);
    ASSERT_EQ(stack.handleIpChange(), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return !progress.empty() && progress.back() == sip::IpChangeOp::Completed; }));
    EXPECT_EQ(stack.enumTransports().size(), 1u);
}

} // namespace
