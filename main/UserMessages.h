// Events posted to the main window (and two other windows), in place of window messages
// WM_USER + N: those the engine posts (engine/EngineEvents.h) and the windows' own. Each
// event type carries its record; ownership is in the member's type: values and
// std::unique_ptr are the event's and go with it, raw pointers are lent.
#pragma once

#include "engine/EngineEvents.h"

#include <QEvent>
#include <QString>

inline constexpr QEvent::Type UM_TRAY_NOTIFY = UserMessage(259);
inline constexpr QEvent::Type UM_SETTINGS_APPLY = UserMessage(260);
inline constexpr QEvent::Type UM_SHOW_RINGIN = UserMessage(261);
inline constexpr QEvent::Type UM_ANSWER_CALL = UserMessage(262);
inline constexpr QEvent::Type UM_REFRESH_CALL_TAB = UserMessage(264);
inline constexpr QEvent::Type UM_EDIT_ACCOUNT = UserMessage(265);
inline constexpr QEvent::Type UM_PLAYER_STOP = UserMessage(275);
inline constexpr QEvent::Type UM_STATUS_TEXT = UserMessage(276);
inline constexpr QEvent::Type UM_LEVELS_REFRESH = UserMessage(277);
inline constexpr QEvent::Type UM_DIRECTORY_LOADED = UserMessage(278);
inline constexpr QEvent::Type UM_REMOTE_COMMAND = UserMessage(282);
// Sent (QCoreApplication::sendEvent), not posted, by the closable tab control to its parent.
inline constexpr QEvent::Type UM_TAB_CLOSE = UserMessage(301);
inline constexpr QEvent::Type UM_TAB_DBLCLICK = UserMessage(302);
inline constexpr QEvent::Type UM_TAB_QUERY = UserMessage(303);
inline constexpr QEvent::Type UM_UPDATE_CHECK_DONE = UserMessage(304);

/// UM_PLAYER_STOP from the end of a sound: the generation of the sound that ended. A
/// SignalEvent with UM_PLAYER_STOP stops whatever plays.
struct PlayerStopEvent : QEvent {
    explicit PlayerStopEvent(quint64 soundGeneration) : QEvent(UM_PLAYER_STOP), generation(soundGeneration) {}
    quint64 generation;
};

/// UM_TRAY_NOTIFY: a click on the tray icon, or the program asking for the tray's action.
struct TrayNotifyEvent : QEvent {
    /// The mouse message the program posts: a left click released.
    static constexpr int kLeftButtonUp = 0x0202;
    TrayNotifyEvent(int icon = 0, int message = kLeftButtonUp)
        : QEvent(UM_TRAY_NOTIFY), iconId(icon), mouseMessage(message) {}
    int iconId;        ///< 0 when posted by the program
    int mouseMessage;
};

/// UM_SHOW_RINGIN, UM_REFRESH_CALL_TAB: a call id.
struct CallIdEvent : QEvent {
    CallIdEvent(QEvent::Type type, int id) : QEvent(type), callId(id) {}
    int callId;
};

/// UM_ANSWER_CALL: answer with audio (0), with video (> 0: the remote's video stream
/// count) or refuse with the status code -mode (< 0).
struct AnswerCallEvent : QEvent {
    AnswerCallEvent(int id, int answerMode) : QEvent(UM_ANSWER_CALL), callId(id), mode(answerMode) {}
    int callId;
    int mode;
};

/// UM_EDIT_ACCOUNT: open the account window.
struct EditAccountEvent : QEvent {
    explicit EditAccountEvent(bool password) : QEvent(UM_EDIT_ACCOUNT), focusPassword(password) {}
    bool focusPassword;
};

/// UM_STATUS_TEXT: the text for the status bar; UM_REMOTE_COMMAND (below).
struct TextEvent : QEvent {
    TextEvent(QEvent::Type type, QString value) : QEvent(type), text(std::move(value)) {}
    QString text;
};

/// UM_REMOTE_COMMAND: a command line handed over by another process, executed later.
struct RemoteCommandEvent : TextEvent {
    explicit RemoteCommandEvent(QString command) : TextEvent(UM_REMOTE_COMMAND, std::move(command)) {}
};
