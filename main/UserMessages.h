// Events posted to the main window (and two other windows), in place of window messages
// WM_USER + N. Each event type carries its record; ownership is in the member's type:
// values and std::unique_ptr are the event's and go with it, raw pointers are lent. Qt
// deletes an event that is never delivered, so a record given with it is freed exactly once.
#pragma once

#include "sip/SipTypes.h"

#include <QEvent>
#include <QString>

#include <cstdint>
#include <memory>

class CallData;
class ContactEntry;

/// Frees a CallData handed over with its call's last state; defined with CallData.
struct CallDataDeleter {
    void operator()(CallData* data) const;
};
using CallDataOwner = std::unique_ptr<CallData, CallDataDeleter>;

constexpr QEvent::Type UserMessage(int offset)
{
    return QEvent::Type(QEvent::User + offset);
}

inline constexpr QEvent::Type UM_REG_STARTED = UserMessage(258);
inline constexpr QEvent::Type UM_TRAY_NOTIFY = UserMessage(259);
inline constexpr QEvent::Type UM_SETTINGS_APPLY = UserMessage(260);
inline constexpr QEvent::Type UM_SHOW_RINGIN = UserMessage(261);
inline constexpr QEvent::Type UM_ANSWER_CALL = UserMessage(262);
inline constexpr QEvent::Type UM_REFRESH_CALL_TAB = UserMessage(264);
inline constexpr QEvent::Type UM_EDIT_ACCOUNT = UserMessage(265);
inline constexpr QEvent::Type UM_REG_STATE = UserMessage(266);
inline constexpr QEvent::Type UM_CALL_STATE = UserMessage(267);
inline constexpr QEvent::Type UM_INCOMING_CALL = UserMessage(268);
inline constexpr QEvent::Type UM_TRANSFER_STATUS = UserMessage(269);
inline constexpr QEvent::Type UM_MWI = UserMessage(270);
inline constexpr QEvent::Type UM_CALL_MEDIA_STATE = UserMessage(271);
inline constexpr QEvent::Type UM_PAGER = UserMessage(272);
inline constexpr QEvent::Type UM_PAGER_STATUS = UserMessage(273);
inline constexpr QEvent::Type UM_BUDDY_STATE = UserMessage(274);
inline constexpr QEvent::Type UM_PLAYER_STOP = UserMessage(275);
inline constexpr QEvent::Type UM_STATUS_TEXT = UserMessage(276);
inline constexpr QEvent::Type UM_LEVELS_REFRESH = UserMessage(277);
inline constexpr QEvent::Type UM_DIRECTORY_LOADED = UserMessage(278);
inline constexpr QEvent::Type UM_REMOTE_COMMAND = UserMessage(282);
inline constexpr QEvent::Type UM_NETWORK_CHANGE = UserMessage(283);
// Sent (QCoreApplication::sendEvent), not posted, by the closable tab control to its parent.
inline constexpr QEvent::Type UM_TAB_CLOSE = UserMessage(301);
inline constexpr QEvent::Type UM_TAB_DBLCLICK = UserMessage(302);
inline constexpr QEvent::Type UM_TAB_QUERY = UserMessage(303);
inline constexpr QEvent::Type UM_UPDATE_CHECK_DONE = UserMessage(304);

/// An event that carries nothing: UM_SETTINGS_APPLY, UM_PLAYER_STOP, UM_LEVELS_REFRESH,
/// UM_NETWORK_CHANGE.
struct SignalEvent : QEvent {
    explicit SignalEvent(QEvent::Type type) : QEvent(type) {}
};

/// UM_PLAYER_STOP from the end of a sound: the generation of the sound that ended. A
/// SignalEvent with UM_PLAYER_STOP stops whatever plays.
struct PlayerStopEvent : QEvent {
    explicit PlayerStopEvent(quint64 soundGeneration) : QEvent(UM_PLAYER_STOP), generation(soundGeneration) {}
    quint64 generation;
};

/// UM_REG_STARTED: a registration is being created or renewed.
struct RegStartedEvent : QEvent {
    RegStartedEvent() : QEvent(UM_REG_STARTED) {}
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

/// UM_REG_STATE: the result of a registration.
struct RegStateEvent : QEvent {
    RegStateEvent(int sipCode, QString error)
        : QEvent(UM_REG_STATE), code(sipCode), registrarError(std::move(error)) {}
    int code;                ///< SIP status code of the registration
    QString registrarError;  ///< the response's "P-Registrar-Error", empty when it had none
};

/// UM_CALL_STATE, UM_INCOMING_CALL, UM_CALL_MEDIA_STATE: a copy of the call's information.
/// The CallData is lent (the handler locks it, never frees it), except that with the state
/// Disconnected the sender has detached it from the call and hands it over in `ended`.
struct CallEvent : QEvent {
    CallEvent(QEvent::Type type, std::unique_ptr<sip::CallInfo> callInfo, CallData* callData)
        : QEvent(type), info(std::move(callInfo)), data(callData) {}
    std::unique_ptr<sip::CallInfo> info;
    CallData* data;      ///< lent
    CallDataOwner ended; ///< given, UM_CALL_STATE at Disconnected only
};

/// UM_TRANSFER_STATUS: progress of a transfer of the call.
struct TransferStatusEvent : QEvent {
    TransferStatusEvent(std::unique_ptr<sip::CallInfo> callInfo, CallData* callData, int sipCode, QString progress)
        : QEvent(UM_TRANSFER_STATUS), info(std::move(callInfo)), data(callData), code(sipCode),
          text(std::move(progress)) {}
    std::unique_ptr<sip::CallInfo> info;
    CallData* data;  ///< lent
    int code;        ///< SIP status code of the transfer
    QString text;
};

/// UM_MWI: the message-waiting state.
struct MwiEvent : QEvent {
    explicit MwiEvent(bool messagesWaiting) : QEvent(UM_MWI), waiting(messagesWaiting) {}
    bool waiting;
};

/// UM_PAGER (sender, text) and UM_PAGER_STATUS (recipient, reason).
struct PagerEvent : QEvent {
    PagerEvent(QEvent::Type type, QString who, QString message)
        : QEvent(type), address(std::move(who)), text(std::move(message)) {}
    QString address;
    QString text;
};

/// UM_BUDDY_STATE: a contact's new presence. The values travel here and the handler copies
/// them into the contact on the user-interface thread; the contact is named by its list
/// identity (the buddy's user data), so a report for a contact deleted meanwhile finds none.
struct BuddyStateEvent : QEvent {
    BuddyStateEvent(std::uint64_t id, int state, bool isRinging, QString statusText)
        : QEvent(UM_BUDDY_STATE), contactId(id), presenceState(state), ringing(isRinging),
          info(std::move(statusText)) {}
    std::uint64_t contactId;
    int presenceState;
    bool ringing;
    QString info;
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
