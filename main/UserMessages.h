// Events posted to the main window, in place of window messages WM_USER + N. Each event type
// carries its record; Qt deletes an event that is never delivered, so nothing leaks.
#pragma once

#include <QEvent>
#include <QString>

inline constexpr QEvent::Type UM_REMOTE_COMMAND = QEvent::Type(QEvent::User + 282);

/// UM_REMOTE_COMMAND: a command line handed over by another process, executed later.
struct RemoteCommandEvent : QEvent {
    explicit RemoteCommandEvent(QString command) : QEvent(UM_REMOTE_COMMAND), text(std::move(command)) {}
    QString text;
};

inline constexpr QEvent::Type UM_TRAY_NOTIFY = QEvent::Type(QEvent::User + 259);
inline constexpr QEvent::Type UM_EDIT_ACCOUNT = QEvent::Type(QEvent::User + 265);
inline constexpr QEvent::Type UM_STATUS_TEXT = QEvent::Type(QEvent::User + 276);
inline constexpr QEvent::Type UM_LEVELS_REFRESH = QEvent::Type(QEvent::User + 277);
inline constexpr QEvent::Type UM_NETWORK_CHANGE = QEvent::Type(QEvent::User + 283);

/// UM_TRAY_NOTIFY: a tray event, or (id 0, TrayLeftUp) a window's request to bring the main
/// window forward.
struct TrayNotifyEvent : QEvent {
    TrayNotifyEvent(int iconId, int mouse) : QEvent(UM_TRAY_NOTIFY), id(iconId), mouseMessage(mouse) {}
    int id;
    int mouseMessage;
};

/// UM_EDIT_ACCOUNT: open the account window; focusPassword puts the focus on the password.
struct EditAccountEvent : QEvent {
    explicit EditAccountEvent(bool password) : QEvent(UM_EDIT_ACCOUNT), focusPassword(password) {}
    bool focusPassword;
};

/// UM_STATUS_TEXT: the final text for the status bar.
struct StatusTextEvent : QEvent {
    explicit StatusTextEvent(QString status) : QEvent(UM_STATUS_TEXT), text(std::move(status)) {}
    QString text;
};
