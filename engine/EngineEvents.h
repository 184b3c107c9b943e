// Events the engine posts to the main window, in place of window messages WM_USER + N. Each
// event type carries its record; ownership is in the member's type: values and
// std::unique_ptr are the event's and go with it, raw pointers are lent. Qt deletes an event
// that is never delivered, so a record given with it is freed exactly once. The windows'
// own events are in main/UserMessages.h.
#pragma once

#include "sip/SipTypes.h"

#include <QEvent>
#include <QString>

#include <cstdint>
#include <memory>

class CallData;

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
inline constexpr QEvent::Type UM_REG_STATE = UserMessage(266);
inline constexpr QEvent::Type UM_CALL_STATE = UserMessage(267);
inline constexpr QEvent::Type UM_INCOMING_CALL = UserMessage(268);
inline constexpr QEvent::Type UM_TRANSFER_STATUS = UserMessage(269);
inline constexpr QEvent::Type UM_MWI = UserMessage(270);
inline constexpr QEvent::Type UM_CALL_MEDIA_STATE = UserMessage(271);
inline constexpr QEvent::Type UM_PAGER = UserMessage(272);
inline constexpr QEvent::Type UM_PAGER_STATUS = UserMessage(273);
inline constexpr QEvent::Type UM_BUDDY_STATE = UserMessage(274);
inline constexpr QEvent::Type UM_NETWORK_CHANGE = UserMessage(283);

/// An event that carries nothing: UM_NETWORK_CHANGE; the windows post it too, for
/// UM_SETTINGS_APPLY, UM_PLAYER_STOP and UM_LEVELS_REFRESH.
struct SignalEvent : QEvent {
    explicit SignalEvent(QEvent::Type type) : QEvent(type) {}
};

/// UM_REG_STARTED: a registration is being created or renewed.
struct RegStartedEvent : QEvent {
    RegStartedEvent() : QEvent(UM_REG_STARTED) {}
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
