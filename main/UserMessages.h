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
