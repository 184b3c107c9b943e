// TrayIcon: the program's icon in the notification area with its tooltip and balloons. Where
// the desktop offers no tray (the offscreen platform, some desktops) it stays inert and the
// program runs without it.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

/// Mouse events of the tray icon as the main window handles them.
enum TrayMouse : int {
    TrayLeftUp = 0x0202,
    TrayRightUp = 0x0205,
    TrayBalloonClick = 1029,
};

/// Id of the program's tray icon in UM_TRAY_NOTIFY (0 is a window's own request).
inline constexpr int TrayIconId = 127;

class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    /// Adds the icon. @return false when there is no tray (the icon stays inert)
    bool Add(const QIcon& icon);
    /// Changes the icon; nothing when it is already shown. @param key names the picture
    void SetIcon(const QIcon& icon, int key);
    /// The tooltip, cut to 127 characters.
    void SetTip(const QString& tip);
    QString Tip() const { return tip; }
    /// A balloon: text cut to 255, title to 63 characters.
    void ShowBalloon(const QString& title, const QString& text, int icon);
    void Remove();
    /// True while the icon is in a tray: only then can the window hide behind it.
    bool IsShown() const { return added; }

signals:
    /// A click (TrayLeftUp, TrayRightUp) or a click on a balloon (TrayBalloonClick).
    void notify(int id, int mouseMessage);

private:
    QSystemTrayIcon* icon = nullptr;
    bool added = false;
    int iconKey = -1;
    QString tip;
};
