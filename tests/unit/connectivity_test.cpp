// Connectivity: NetworkManager's answer on a private bus, and the routing-table fallback.
#include "platform/Connectivity.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The part of NetworkManager's bus object that is asked.
class FakeNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint Connectivity READ connectivity)
public:
    // Atomic because the test thread sets it while the server thread reads it through the property
    // getter.
    std::atomic<uint> state{0};
    uint connectivity() const { return state; }
};

// The IPv4 table begins with this title line, which writeTables puts before the rows. The IPv6
// table has none, so its first line is already a route.
const QByteArray kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask are both zero, so the row matches every address: that makes it the default
// route.
const QByteArray kIpv4Default = "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
const QByteArray kIpv4Subnet = "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
// Destination and mask are zero here as well. Only the gateway and flags columns differ from the
// usable default route, so a check of the destination alone would be fooled.
const QByteArray kIpv4RejectDefault = "eth0\t00000000\t00000000\t0201\t0\t0\t100\t00000000\t0\t0\t0\n";
const QByteArray kIpv6Default =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
    "00000400 00000001 00000000 00450003     eth0\n";
// What a host without an IPv6 default route shows: a reject route on lo.
const QByteArray kIpv6LoReject =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200200       lo\n";
// The second column is the prefix length in hex: 40 means 64 bits, a single subnet, while the
// default rows have 00.
const QByteArray kIpv6Subnet =
    "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "00000100 00000001 00000000 00000001     eth0\n";

// Fills a directory with the two file names found under /proc/net, so that it can take the place
// of the real one. The function must return void for ASSERT_TRUE, and a failure there leaves only
// this helper, not the calling test.
void writeTables(const QString& dir, const QByteArray& v4, const QByteArray& v6)
{
    for (const auto& [name, body] : {std::pair{"route", kRouteHeader + v4}, std::pair{"ipv6_route", v6}}) {
        // The file closes at the end of each round, which flushes the table before it is read.
        QFile file(dir + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
}

TEST(Connectivity, DefaultRouteInTheRoutingTables)
{
    struct Case {
        const char* name;
        QByteArray v4;
        QByteArray v6;
        bool expected;
    };
    const Case cases[] = {
        {"ipv4 default route", kIpv4Subnet + kIpv4Default, kIpv6LoReject, true},
        {"ipv6 default route", kIpv4Subnet, kIpv6Subnet + kIpv6Default, true},
        {"subnets only", kIpv4Subnet, kIpv6Subnet + kIpv6LoReject, false},
        {"reject default routes", kIpv4RejectDefault, kIpv6LoReject, false},
        {"empty tables", "", "", false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        writeTables(dir.path(), c.v4, c.v6);
        EXPECT_EQ(Connectivity::hasDefaultRoute(dir.path()), c.expected) << c.name;
    }
    QTemporaryDir missing;
    // A directory that does not exist counts as no route, the same as empty tables.
    EXPECT_FALSE(Connectivity::hasDefaultRoute(missing.filePath(QStringLiteral("none"))));
}

// A private bus daemon, and a fake NetworkManager on it served from a thread of its own.
class NetworkManagerBus : public ::testing::Test {
protected:
    // Starts the daemon, learns its address from its standard output and connects the client. The
    // fake service is not started here, so a test can first look at a bus without NetworkManager.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString address = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
        // With --nofork the daemon stays the direct child of m_daemon, so kill() in TearDown
        // reaches it. The address on standard output also tells that it is listening.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                        QStringLiteral("--print-address=1"), QStringLiteral("--address=") + address});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        QDeadlineTimer deadline(10000);
        // waitForReadyRead() may return with part of a line, so the loop goes on until a whole
        // line is there or ten seconds have passed.
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        ASSERT_TRUE(m_daemon.canReadLine()) << "dbus-daemon did not start";
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        m_client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
        ASSERT_TRUE(m_client.isConnected());
    }

    // Takes things down in reverse: the connections first, then the server thread, the daemon
    // last. The thread runs only if startNetworkManager() was called.
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (m_serverThread.isRunning()) {
            // The connection is closed on the thread that opened it. This has to come before
            // quit(), since a blocking call to a thread without a running event loop would never
            // return.
            QMetaObject::invokeMethod(&m_nm, [] { QDBusConnection::disconnectFromBus(QStringLiteral("server")); },
                                      Qt::BlockingQueuedConnection);
            m_serverThread.quit();
            // Destroying a QThread that still runs aborts the program, so its end is awaited.
            m_serverThread.wait();
        }
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    // Puts the fake on the bus from its own thread. The test thread runs no event loop while it
    // queries, so an object living there could not answer.
    void startNetworkManager()
    {
        m_nm.moveToThread(&m_serverThread);
        m_serverThread.start();
        // The lambda writes this from the other thread; the blocking call returns only afterwards,
        // so the reference stays valid.
        bool ok = false;
        QMetaObject::invokeMethod(
            &m_nm,
            [this, &ok] {
                QDBusConnection server = QDBusConnection::connectToBus(m_address, QStringLiteral("server"));
                // The object is registered before the name, so whoever sees the name finds the
                // object in place.
                ok = server.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &m_nm,
                                           QDBusConnection::ExportAllProperties)
                    && server.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(ok);
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    // QDBusConnection has no default constructor; this unconnected one holds the place until
    // SetUp.
    QDBusConnection m_client{QString()};
    FakeNetworkManager m_nm;
    QThread m_serverThread;
};

TEST_F(NetworkManagerBus, NetworkManagerDecidesWhenItKnows)
{
    // The two directories differ in the default route alone, so unequal answers for them mean that
    // the tables decided, and equal ones that NetworkManager did.
    QTemporaryDir withRoute;
    writeTables(withRoute.path(), kIpv4Default, "");
    QTemporaryDir withoutRoute;
    writeTables(withoutRoute.path(), kIpv4Subnet, "");

    // Absent: the routing tables decide.
    EXPECT_EQ(Connectivity::networkManagerConnectivity(m_client), std::nullopt);
    EXPECT_TRUE(Connectivity::isInternetConnected(m_client, withRoute.path()));
    EXPECT_FALSE(Connectivity::isInternetConnected(m_client, withoutRoute.path()));

    startNetworkManager();
    struct Case {
        uint state;
        std::optional<bool> says;
        bool withRoute;
        bool withoutRoute;
    };
    const Case cases[] = {
        {4, true, true, true},     // full
        {1, false, false, false},  // none
        {2, false, false, false},  // captive portal
        {3, false, false, false},  // limited
        {0, std::nullopt, true, false}, // unknown: check disabled
    };
    for (const Case& c : cases) {
        // The new state shows in the very next query, without a change signal. For 1, 2 and 3 the
        // answer is false even with a default route present.
        m_nm.state = c.state;
        EXPECT_EQ(Connectivity::networkManagerConnectivity(m_client), c.says) << c.state;
        EXPECT_EQ(Connectivity::isInternetConnected(m_client, withRoute.path()), c.withRoute) << c.state;
        EXPECT_EQ(Connectivity::isInternetConnected(m_client, withoutRoute.path()), c.withoutRoute) << c.state;
    }
}

} // namespace

#include "connectivity_test.moc"
