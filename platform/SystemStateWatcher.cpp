// SystemStateWatcher over logind (org.freedesktop.login1).
#include "platform/SystemStateWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <unistd.h>

namespace {

// Follows sleep, shut-down and session changes by turning logind's D-Bus signals into Qt signals.
// start() runs once, subscribes, and takes two delay locks, which are file descriptors that hold
// the machine back while they stay open. The sleep lock is dropped after each aboutToSleep and
// taken again on waking, while the shut-down lock is kept for the watcher's life. The D-Bus method
// calls block the calling thread for up to CallTimeoutMs each.
const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");
constexpr int CallTimeoutMs = 2000;

} // namespace

SystemStateWatcher::SystemStateWatcher() = default;

SystemStateWatcher::~SystemStateWatcher() = default;

void SystemStateWatcher::start()
{
    if (started)
        return;
    // Set before the bus is checked, so a start that finds no bus or no logind is not tried again
    // and its notes are not added twice.
    started = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        startNotes << QStringLiteral("No system bus: suspend, resume and session changes are not followed; "
                                     "connectivity is judged by the default route");
        return;
    }
    QDBusConnectionInterface* names = bus.interface();
    // A missing NetworkManager only adds a note; the logind subscriptions below do not depend on
    // it.
    if (names && !names->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager")).value())
        startNotes << QStringLiteral("NetworkManager is not running: connectivity is judged by the default route");
    if (names && !names->isServiceRegistered(Login1).value()) {
        startNotes << QStringLiteral("logind is not running: suspend, resume and session changes are not followed");
        return;
    }
    // Subscribed before the lock is taken: with the lock first, a sleep announced in between would
    // go unseen and wait for the full delay.
    bus.connect(Login1, ManagerPath, ManagerInterface, QStringLiteral("PrepareForSleep"), this,
                SLOT(onPrepareForSleep(bool)));
    takeSleepLock();
    bus.connect(Login1, ManagerPath, ManagerInterface, QStringLiteral("PrepareForShutdown"), this,
                SLOT(onPrepareForShutdown(bool)));
    shutdownLock = takeDelayLock(QStringLiteral("shutdown"), QStringLiteral("Ends calls and registration before shut-down"));
    sessionPath = findSession();
    // Without a session path only the lock and active state are lost; sleep and shut-down are
    // already being followed.
    if (sessionPath.isEmpty())
        return;
    bus.connect(Login1, sessionPath, SessionInterface, QStringLiteral("Lock"), this, SLOT(onLock()));
    bus.connect(Login1, sessionPath, SessionInterface, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
    bus.connect(Login1, sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this,
                SLOT(onSessionProperties(QString, QVariantMap, QStringList)));
}

void SystemStateWatcher::takeSleepLock()
{
    // Keeps a lock that is still held, so a repeated wake-up signal does not take a second one.
    if (!sleepLock.isValid())
        sleepLock = takeDelayLock(QStringLiteral("sleep"), QStringLiteral("Ends calls and registration before sleep"));
}

QDBusUnixFileDescriptor SystemStateWatcher::takeDelayLock(const QString& what, const QString& why) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(Login1, ManagerPath, ManagerInterface, QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Veskara phone") << why << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().call(call, QDBus::Block, CallTimeoutMs);
    // A refused or timed-out call gives an invalid descriptor: the program runs on, but logind
    // does not wait for it.
    return reply.isValid() ? reply.value() : QDBusUnixFileDescriptor();
}

QString SystemStateWatcher::findSession() const
{
    QDBusMessage call;
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (!id.isEmpty()) {
        call = QDBusMessage::createMethodCall(Login1, ManagerPath, ManagerInterface, QStringLiteral("GetSession"));
        call << id;
    } else {
        call = QDBusMessage::createMethodCall(Login1, ManagerPath, ManagerInterface, QStringLiteral("GetSessionByPID"));
        // The method takes an unsigned 32-bit argument, and D-Bus matches types exactly, so a
        // plain int would not do.
        call << quint32(getpid());
    }
    const QDBusReply<QDBusObjectPath> reply = QDBusConnection::systemBus().call(call, QDBus::Block, CallTimeoutMs);
    return reply.isValid() ? reply.value().path() : QString();
}

void SystemStateWatcher::onPrepareForSleep(bool sleeping)
{
    if (sleeping) {
        // Directly connected receivers have finished when emit returns; work queued to another
        // thread may still be running when the lock goes.
        emit aboutToSleep();
        // Closing the descriptor lets the machine sleep.
        sleepLock = QDBusUnixFileDescriptor();
    } else {
        // Locked again before receivers hear of the wake-up, so a sleep that follows at once is
        // delayed too.
        takeSleepLock();
        emit resumed();
    }
}

void SystemStateWatcher::onPrepareForShutdown(bool shuttingDown)
{
    // False means no shut-down is coming; shutdownLock is still held for a later one.
    if (!shuttingDown)
        return;
    // The lock goes with the watcher, which the program's end destroys.
    emit aboutToShutDown();
}

void SystemStateWatcher::onLock()
{
    emit lockChanged(true);
}

void SystemStateWatcher::onUnlock()
{
    emit lockChanged(false);
}

void SystemStateWatcher::onSessionProperties(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    // PropertiesChanged covers every interface of the session object and lists only what changed,
    // so Active may be absent.
    if (interface != SessionInterface)
        return;
    if (auto it = changed.find(QStringLiteral("Active")); it != changed.end())
        emit activeChanged(it->toBool());
}
