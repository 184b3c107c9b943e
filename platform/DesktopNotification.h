// Desktop notifications (org.freedesktop.Notifications) in place of tray balloons.
#pragma once

#include <QString>

namespace DesktopNotification {

/// Shows a notification without waiting for the notification server. The body is escaped,
/// since servers may render markup in it: remote texts (a caller's name) show as they are.
/// @return false when there is no session bus
bool Show(const QString& title, const QString& body);

/// The body text as it is sent: "&", "<", ">" and quotes escaped.
QString EscapeBody(const QString& text);

} // namespace DesktopNotification
