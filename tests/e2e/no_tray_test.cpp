// The program on an X server without a tray (no tray manager, no status-notifier host on the
// session bus): its window never hides where nothing could bring it back, and what would be
// a tray balloon goes out as a desktop notification.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/XDisplay.h"

#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace e2e;

namespace {

class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList bodies;
public slots:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap&, int)
    {
        bodies << body;
        return uint(bodies.size());
    }
};

} // namespace

TEST(WithoutATray, SilentStartStaysReachableAndBalloonsBecomeNotifications)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << display.error().toStdString();
    Sandbox box;
    // A session bus of the test's own: a notification server on it, no tray host.
    const QString socket = box.runtimeDir() + QStringLiteral("/session_bus");
    Peer bus(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                             QStringLiteral("--address=unix:path=") + socket});
    ASSERT_TRUE(bus.start([&] { return QFile::exists(socket); })) << bus.output().constData();
    const QString address = QStringLiteral("unix:path=") + socket;
    QDBusConnection serverBus = QDBusConnection::connectToBus(address, QStringLiteral("notifications"));
    ASSERT_TRUE(serverBus.isConnected());
    NotificationServer server;
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // Silent, and a password the registrar refuses: announced in a balloon, since the window
    // is not in front.
    Kamailio kamailio;
    ASSERT_TRUE(kamailio.start()) << kamailio.errorString().toStdString();
    ASSERT_TRUE(writeUtf16(box.iniPath(),
                           QStringLiteral("[Settings]\r\nsilent=1\r\naccountId=1\r\n[Account1]\r\nlabel=Test\r\nserver=%1\r\n"
                                          "proxy=%1\r\ndomain=veskara.test\r\nusername=alice\r\npassword=not-hers\r\n")
                               .arg(kamailio.address())));
    Environment env = display.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    Phone phone(box);
    phone.start({}, env);
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("started"))) << phone.output().constData();
    EXPECT_FALSE(display.waitForWindow(QStringLiteral("Veskara phone - Test"), 5000).isEmpty())
        << "the window starts minimised, not hidden\n" << box.trace().join('\n').toStdString();
    EXPECT_EQ(box.traceCount(QStringLiteral("start-minimized")), 1);
    EXPECT_TRUE(waitUntil([&] { return server.bodies.contains(QStringLiteral("Incorrect Password")); }))
        << server.bodies.join('|').toStdString() << box.trace().join('\n').toStdString();

    // Starting the program again brings the window up.
    EXPECT_TRUE(run(box, {}, 10000, env).finished);
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("raised"))) << box.trace().join('\n').toStdString();

    EXPECT_TRUE(run(box, {QStringLiteral("/exit")}, 10000, env).finished);
    EXPECT_TRUE(phone.waitForExit());
}

#include "no_tray_test.moc"
