// Desktop notifications reach a notification server on a private session bus with the body
// escaped, so that a caller's name never turns into markup.
#include "platform/DesktopNotification.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// Stands in for the desktop's server and records what arrives. The class info sets the D-Bus
// interface name; without it Qt would export the slot under a name made from the class, and calls
// to the standard interface would not find it.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
    QStringList bodies;
public slots:
    // The parameter types form the D-Bus signature of the standard Notify method, so the unused
    // ones must stay too. The returned id is the count so far, 1 for the first call, and so never
    // zero.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        summaries << summary;
        bodies << body;
        return uint(bodies.size());
    }
};

TEST(DesktopNotification, BodyIsEscaped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socket = dir.filePath(QStringLiteral("bus"));
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--nopidfile"),
                                                 QStringLiteral("--address=unix:path=") + socket});
    ASSERT_TRUE(daemon.waitForStarted());
    // A started process may not be listening yet. The socket file appears when the daemon binds
    // it, and connecting earlier would fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 5000));
    const QString address = QStringLiteral("unix:path=") + socket;
    // The program's own session bus connection is made on first use, from this variable.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    // The server has a named connection of its own, apart from the one the program uses, so the
    // call really passes through the daemon.
    QDBusConnection serverBus = QDBusConnection::connectToBus(address, QStringLiteral("server"));
    ASSERT_TRUE(serverBus.isConnected());
    NotificationServer server;
    // The object is exported before the name is claimed, so a caller that finds the name also
    // finds the object.
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    ASSERT_TRUE(DesktopNotification::Show(QStringLiteral("Incoming Call"),
                                          QStringLiteral("<a href=\"http://x.invalid\">Bob</a> & \"Co\"")));
    // The slot runs from this thread's event loop, which qWaitFor keeps turning; a plain sleep
    // would never deliver the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.bodies.isEmpty(); }, 5000));
    EXPECT_EQ(server.summaries.value(0), QStringLiteral("Incoming Call"));
    EXPECT_EQ(server.bodies.value(0),
              QStringLiteral("&lt;a href=&quot;http://x.invalid&quot;&gt;Bob&lt;/a&gt; &amp; &quot;Co&quot;"));

    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    daemon.terminate();
    daemon.waitForFinished();
}

} // namespace

#include "desktop_notification_test.moc"
