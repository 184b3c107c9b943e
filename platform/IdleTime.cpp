// IdleTime over D-Bus.
#include "platform/IdleTime.h"

#include "platform/Log.h"

#include <QDateTime>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <unistd.h>

namespace {

// Works out when the user last gave input by asking a desktop or login service for the idle time
// and subtracting it from the clock. The first idleMs() call probes the services in turn and
// remembers in source which one answered; later calls go straight to that one. lastInputTime()
// builds on idleMs() and holds its previous result against small changes. The calls block the
// caller, so a service that does not respond can cost this timeout.
constexpr int CallTimeoutMs = 1000;
// Readings closer than this to the previous one are the same input (the sources round).
constexpr qint64 JitterMs = 1000;

std::optional<qint64> CallForMs(const QDBusConnection& bus, const QString& service, const QString& path,
                                const QString& interface, const QString& method)
{
    if (!bus.isConnected())
        return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // A reply that is not convertible to a number counts as no answer, which lets idleMs() go on
    // to the next candidate.
    bool ok = false;
    const qint64 value = reply.arguments().first().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> LogindIdleMs()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    const QString login1 = QStringLiteral("org.freedesktop.login1");
    QDBusMessage call = QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    call << quint32(getpid());
    const QDBusReply<QDBusObjectPath> session = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (!session.isValid())
        return std::nullopt;
    QDBusInterface properties(login1, session.value().path(), QStringLiteral("org.freedesktop.login1.Session"), bus);
    const QVariant idle = properties.property("IdleHint");
    if (!idle.isValid())
        return std::nullopt;
    // logind gives a flag and a time stamp rather than a duration; while the flag is off the user
    // counts as active right now.
    if (!idle.toBool())
        return 0;
    // The stamp is in microseconds since 1970, hence the division. The lower bound of 0 covers a
    // clock that was set back after the stamp was taken.
    const qint64 sinceUs = properties.property("IdleSinceHint").toLongLong();
    return qMax<qint64>(0, QDateTime::currentMSecsSinceEpoch() - sinceUs / 1000);
}

} // namespace

IdleTime::IdleTime() = default;

std::optional<qint64> IdleTime::read(Source which)
{
    switch (which) {
    case Source::ScreenSaver:
        return CallForMs(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("GetSessionIdleTime"));
    case Source::Mutter:
        return CallForMs(QDBusConnection::sessionBus(), QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                         QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                         QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
    case Source::Logind:
        return LogindIdleMs();
    default:
        return std::nullopt;
    }
}

// The choice lasts as long as the object. If the chosen service fails later, the result is no
// value without a new search, and once None is set, a service that starts afterwards is not
// noticed; the log line is therefore written once.
std::optional<qint64> IdleTime::idleMs()
{
    if (source == Source::None)
        return std::nullopt;
    if (source != Source::Unknown)
        return read(source);
    for (Source candidate : {Source::ScreenSaver, Source::Mutter, Source::Logind})
        if (std::optional<qint64> value = read(candidate)) {
            source = candidate;
            return value;
        }
    source = Source::None;
    Log::write(3, "mainDlg", QStringLiteral("The idle time is not available: the presence never turns away"));
    return std::nullopt;
}

std::optional<qint64> IdleTime::lastInputTime()
{
    const std::optional<qint64> idle = idleMs();
    if (!idle)
        return std::nullopt;
    const qint64 value = QDateTime::currentMSecsSinceEpoch() - *idle;
    // Compares with the value kept, not with the last reading, so slow drift cannot build up
    // unseen: after 50000, a reading of 50600 still returns 50000, and 51200 replaces it.
    if (qAbs(value - lastValue) >= JitterMs)
        lastValue = value;
    return lastValue;
}
