// Whether the internet is reachable: NetworkManager's connectivity when it answers, else
// whether the routing tables hold a default route; and the computer's own addresses.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <optional>

namespace Connectivity {

/// NetworkManager's view on `bus`: true for full connectivity; false for none, a captive portal
/// or limited connectivity; no value when NetworkManager is absent, does not answer within
/// `timeoutMs` or does not know (its connectivity check is off).
std::optional<bool> networkManagerConnectivity(const QDBusConnection& bus, int timeoutMs = 1000);

/// True when "route" or "ipv6_route" in `procNetDir` holds a default route that is up and not
/// a reject route.
bool hasDefaultRoute(const QString& procNetDir = QStringLiteral("/proc/net"));

/// networkManagerConnectivity on `bus` when it has an answer, else hasDefaultRoute(procNetDir).
bool isInternetConnected(const QDBusConnection& bus, const QString& procNetDir);

/// The same on the system bus and /proc/net.
bool isInternetConnected();

/// The IPv4 addresses of the computer's interfaces, loopback addresses excepted, in the order
/// the system lists the interfaces.
QStringList localIPv4Addresses();

} // namespace Connectivity
