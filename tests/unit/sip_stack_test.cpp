// The SIP layer's life cycle and set-up: restart in one process, calls handed back when the
// stack stops, transports and their ports, the program's own log lines in the stack's log,
// the timer hook and the address-change progress.
#include "tests/support/SipRemotePeer.h"

#include "platform/Log.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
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

// Transports made together: a taken port falls back to any free port where asked and fails
// otherwise, without keeping the others from binding; a type asked twice is refused.
TEST(SipStack, TransportsMadeTogetherFallBackOrFailOneByOne)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const int taken = holder.serverPort();
    struct Case {
        const char* name;
        bool retry;
        int status;
    } cases[] = {{"falls back", true, sip::Success}, {"fails", false, sip::ErrTransport}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        sip::Stack stack;
        sip::StartConfig cfg;
        cfg.dataDir = dir.path();
        cfg.bindAddress = QStringLiteral("127.0.0.1");
        ASSERT_EQ(stack.start(cfg), sip::Success);
        const std::vector<sip::TransportResult> results = stack.createTransports(
            {{{sip::TransportType::Udp, 0}, false}, {{sip::TransportType::Tcp, taken}, c.retry},
             {{sip::TransportType::Tls, 0}, false}, {{sip::TransportType::Udp, 0}, false}});
        ASSERT_EQ(results.size(), 4u);
        EXPECT_EQ(results[0].status, sip::Success);
        EXPECT_EQ(results[1].status, c.status);
        EXPECT_EQ(results[1].fellBack, c.retry);
        EXPECT_EQ(results[2].status, sip::Success);
        EXPECT_EQ(results[3].status, sip::ErrTooMany);
        sip::TransportInfo tcp;
        if (c.status == sip::Success) {
            ASSERT_EQ(stack.transportInfo(results[1].id, &tcp), sip::Success);
            EXPECT_GT(tcp.port, 0);
            EXPECT_NE(tcp.port, taken);
        }
        EXPECT_EQ(stack.enumTransports().size(), c.status == sip::Success ? 3u : 2u);
        stack.stop();
    }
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

// An OPTIONS from 127.0.0.1:fromPort over the transport given ("UDP" or "TCP").
QByteArray Options(int toPort, int fromPort, const char* transport, const QByteArray& token)
{
    const QByteArray local = "127.0.0.1:" + QByteArray::number(fromPort);
    const QByteArray target = "alice@127.0.0.1:" + QByteArray::number(toPort);
    return "OPTIONS sip:" + target + " SIP/2.0\r\n"
           "Via: SIP/2.0/" + transport + ' ' + local + ";branch=z9hG4bK" + token + ";rport\r\n"
           "From: <sip:probe@" + local + ">;tag=" + token + "\r\n"
           "To: <sip:" + target + ">\r\n"
           "Call-ID: wake-" + token + "\r\n"
           "CSeq: 1 OPTIONS\r\n"
           "Max-Forwards: 70\r\n"
           "Content-Length: 0\r\n\r\n";
}

// Starts the stack with a timer far beyond the test's patience: only its sockets becoming
// readable wake it.
int StartWithoutTimer(sip::Stack& stack, const QTemporaryDir& dir)
{
    sip::StartConfig cfg;
    cfg.dataDir = dir.path();
    cfg.bindAddress = QStringLiteral("127.0.0.1");
    cfg.iterateIntervalMs = 3600 * 1000;
    return stack.start(cfg);
}

// The port of a new transport of the type, or -1.
int TransportPort(sip::Stack& stack, sip::TransportType type)
{
    int id = -1;
    sip::TransportInfo info;
    if (stack.createTransport({type, 0}, &id) != sip::Success || stack.transportInfo(id, &info) != sip::Success)
        return -1;
    return info.port;
}

TEST(SipStack, ReadsRequestsAsTheyArriveNotOnlyOnItsTimer)
{
    QTemporaryDir dir;
    sip::Stack stack;
    ASSERT_EQ(StartWithoutTimer(stack, dir), sip::Success);
    const int udpPort = TransportPort(stack, sip::TransportType::Udp);
    const int tcpPort = TransportPort(stack, sip::TransportType::Tcp);
    ASSERT_GT(udpPort, 0);
    ASSERT_GT(tcpPort, 0);
    sip::AccountConfig account;
    account.id = QStringLiteral("<sip:alice@127.0.0.1:%1>").arg(udpPort);
    int accountId = -1;
    ASSERT_EQ(stack.addAccount(account, &accountId), sip::Success);
    spin(300);  // the stack settles; later requests find it with nothing left to do

    // Twice over each transport: the second request comes while the stack is idle again,
    // over UDP on the same socket, over TCP on a connection accepted in between.
    QUdpSocket datagrams;
    ASSERT_TRUE(datagrams.bind(QHostAddress::LocalHost, 0));
    QTcpSocket stream;
    QByteArray streamed;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QByteArray token = QByteArray::number(round);
        const QByteArray request = Options(udpPort, datagrams.localPort(), "UDP", "u" + token);
        ASSERT_EQ(datagrams.writeDatagram(request, QHostAddress::LocalHost, quint16(udpPort)), request.size());
        QByteArray answer;
        EXPECT_TRUE(waitUntil([&] {
            while (datagrams.hasPendingDatagrams()) {
                QByteArray d(int(datagrams.pendingDatagramSize()), '\0');
                datagrams.readDatagram(d.data(), d.size());
                answer += d;
            }
            return answer.contains("SIP/2.0 200");
        }, 5000)) << answer.constData();

        if (round == 0) {
            stream.connectToHost(QHostAddress::LocalHost, quint16(tcpPort));
            ASSERT_TRUE(waitUntil([&] { return stream.state() == QAbstractSocket::ConnectedState; }, 5000));
        }
        stream.write(Options(tcpPort, stream.localPort(), "TCP", "t" + token));
        EXPECT_TRUE(waitUntil([&] {
            streamed += stream.readAll();
            return streamed.count("SIP/2.0 200") > round;
        }, 5000)) << streamed.constData();
        spin(2500);  // past the short iteration that traffic keeps
    }
    stack.stop();
}

TEST(SipStack, ReadsRequestsOnAConnectionItOpenedItself)
{
    // The stack connects to a registrar over TCP from inside one of our calls; only the watch
    // on that new connection can wake it for the request the server then sends over it.
    QTcpServer registrar;
    ASSERT_TRUE(registrar.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    sip::Stack stack;
    ASSERT_EQ(StartWithoutTimer(stack, dir), sip::Success);
    const int tcpPort = TransportPort(stack, sip::TransportType::Tcp);
    ASSERT_GT(tcpPort, 0);
    const QString server = QStringLiteral("sip:127.0.0.1:%1;transport=tcp").arg(registrar.serverPort());
    sip::AccountConfig account;
    account.id = QStringLiteral("<sip:alice@127.0.0.1;transport=tcp>");
    account.registrar = server;
    account.proxies = {server};
    account.useStun = false;
    int accountId = -1;
    ASSERT_EQ(stack.addAccount(account, &accountId), sip::Success);

    QTcpSocket* connection = nullptr;
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        stack.iterate();  // by hand: the REGISTER and its connection come from our call
        if (!connection && registrar.hasPendingConnections())
            connection = registrar.nextPendingConnection();
        if (connection)
            received += connection->readAll();
        return received.contains("REGISTER ");
    }, 5000)) << received.constData();

    // Waited for in an event loop that sleeps between events, as the program's does.
    connection->write(Options(tcpPort, connection->localPort(), "TCP", "c1"));
    QByteArray answer;
    QEventLoop loop;
    QObject::connect(connection, &QTcpSocket::readyRead, &loop, [&] {
        answer += connection->readAll();
        if (answer.contains("SIP/2.0 200"))
            loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(answer.contains("SIP/2.0 200")) << answer.constData();
    stack.stop();
}

} // namespace
