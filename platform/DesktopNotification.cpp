// Desktop notifications over the session bus.
#include "platform/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace DesktopNotification {

QString EscapeBody(const QString& text)
{
    return text.toHtmlEscaped();
}

bool Show(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Veskara phone") << uint(0) << QStringLiteral("veskara-phone") << title
         << EscapeBody(body) << QStringList() << QVariantMap() << int(-1);
    // The reply (the notification's id) is not needed; a missing server is no error here.
    return bus.send(call);
}

} // namespace DesktopNotification
