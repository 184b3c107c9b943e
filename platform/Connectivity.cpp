// Connectivity: NetworkManager over D-Bus, /proc/net routing tables as the fallback; the
// interfaces' addresses from getifaddrs.
#include "platform/Connectivity.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {

// NetworkManager's NMConnectivityState.
enum : uint { NmUnknown = 0, NmNone = 1, NmPortal = 2, NmLimited = 3, NmFull = 4 };

constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

// Files under /proc report size 0, so they are read to their end rather than by size.
QList<QByteArray> readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

bool usable(unsigned flags)
{
    return (flags & kRouteUp) && !(flags & kRouteReject);
}

// /proc/net/route: Iface Destination Gateway Flags RefCnt Use Metric Mask ..., a header line
// first; addresses and flags in hexadecimal.
bool ipv4DefaultRoute(const QString& path)
{
    QList<QByteArray> lines = readLines(path);
    if (!lines.isEmpty())
        lines.removeFirst();
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool ok = false;
        const unsigned flags = f[3].toUInt(&ok, 16);
        if (ok && f[1].toUInt(nullptr, 16) == 0 && f[7].toUInt(nullptr, 16) == 0 && usable(flags))
            return true;
    }
    return false;
}

// /proc/net/ipv6_route: destination, prefix length, source, source prefix length, next hop,
// metric, reference count, use count, flags, device; no header.
bool ipv6DefaultRoute(const QString& path)
{
    const QByteArray anyAddress(32, '0');
    for (const QByteArray& line : readLines(path)) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10)
            continue;
        bool ok = false;
        const unsigned flags = f[8].toUInt(&ok, 16);
        if (ok && f[0] == anyAddress && f[1] == "00" && usable(flags))
            return true;
    }
    return false;
}

} // namespace

std::optional<bool> Connectivity::networkManagerConnectivity(const QDBusConnection& bus, int timeoutMs)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.NetworkManager") << QStringLiteral("Connectivity");
    // Asking must not start NetworkManager where it is not running.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint state = reply.arguments().first().value<QDBusVariant>().variant().toUInt(&ok);
    if (!ok || state == NmUnknown)
        return std::nullopt;
    return state == NmFull;
}

bool Connectivity::hasDefaultRoute(const QString& procNetDir)
{
    return ipv4DefaultRoute(procNetDir + QStringLiteral("/route"))
        || ipv6DefaultRoute(procNetDir + QStringLiteral("/ipv6_route"));
}

bool Connectivity::isInternetConnected(const QDBusConnection& bus, const QString& procNetDir)
{
    if (const std::optional<bool> nm = networkManagerConnectivity(bus))
        return *nm;
    return hasDefaultRoute(procNetDir);
}

bool Connectivity::isInternetConnected()
{
    return isInternetConnected(QDBusConnection::systemBus(), QStringLiteral("/proc/net"));
}

QStringList Connectivity::localIPv4Addresses()
{
    QStringList addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        addresses << QString::fromLatin1(text);
    }
    freeifaddrs(list);
    return addresses;
}
