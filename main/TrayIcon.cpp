// TrayIcon over QSystemTrayIcon.
#include "main/TrayIcon.h"

#include <QSystemTrayIcon>

// Wraps a QSystemTrayIcon that exists only between Add and Remove, and turns its signals into
// notify. A tip set while there is no icon is kept for the next Add, whereas a balloon is dropped.
TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {}

TrayIcon::~TrayIcon()
{
    Remove();
}

bool TrayIcon::Add(const QIcon& picture)
{
    // A repeated call succeeds but ignores the new picture; SetIcon is the way to change it.
    if (added)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    icon = new QSystemTrayIcon(picture, this);
    // The picture passed in counts as number 127, so a following SetIcon with key 127 does
    // nothing.
    iconKey = 127;
    connect(icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit notify(TrayIconId, TrayLeftUp);
        else if (reason == QSystemTrayIcon::Context)
            emit notify(TrayIconId, TrayRightUp);
    });
    connect(icon, &QSystemTrayIcon::messageClicked, this, [this] { emit notify(TrayIconId, TrayBalloonClick); });
    icon->setToolTip(tip);
    icon->show();
    added = true;
    return true;
}

void TrayIcon::SetIcon(const QIcon& picture, int key)
{
    if (key == iconKey)
        return;
    iconKey = key;
    if (icon)
        icon->setIcon(picture);
}

void TrayIcon::SetTip(const QString& text)
{
    tip = text.left(127);
    if (icon)
        icon->setToolTip(tip);
}

void TrayIcon::ShowBalloon(const QString& title, const QString& text, int kind)
{
    // The kind is cast unchecked and must be a QSystemTrayIcon::MessageIcon value.
    if (icon)
        icon->showMessage(title.left(63), text.left(255), QSystemTrayIcon::MessageIcon(kind));
}

void TrayIcon::Remove()
{
    if (!icon)
        return;
    icon->hide();
    delete icon;
    icon = nullptr;
    added = false;
}
