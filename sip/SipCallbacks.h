// The table of callbacks the program installs when it starts the stack. Every callback
// fires on the thread that runs the stack (the user-interface thread), inside its iterate
// timer or inside the layer call that caused the change. A callback may call the layer.
#pragma once

#include "sip/SipTypes.h"

#include <functional>

namespace sip {

struct Callbacks {
    /// A call changed state. At Disconnected the id is released right after the callback.
    std::function<void(int callId, const CallInfo& info)> onCallState;
    /// A new INVITE. Its headers are readable with Stack::callHeader during the callback.
    std::function<void(int accountId, int callId, const CallInfo& info)> onIncomingCall;
    /// The call's media changed (active, held, resumed).
    std::function<void(int callId, const CallInfo& info)> onCallMediaState;
    /// A DTMF digit arrived (RFC 2833 or SIP INFO).
    std::function<void(int callId, char digit)> onDtmfDigit;
    /// An INFO request arrived on a call (already answered 200 by the stack).
    std::function<void(const InfoMessage& info)> onInfo;
    /// The peer asked this call to be transferred to target. The stack has accepted the
    /// REFER and follows it; the program only hears of it.
    std::function<void(int callId, const QString& target)> onTransferRequest;
    /// Progress of a transfer this side asked for. code: SIP status of the NOTIFY sipfrag.
    std::function<void(int callId, int code, const QString& text, bool final)> onTransferStatus;
    /// newCallId replaces oldCallId (an INVITE with Replaces).
    std::function<void(int oldCallId, int newCallId)> onCallReplaced;
    /// A registration or unregistration was sent.
    std::function<void(int accountId, bool renew)> onRegStarted;
    /// The result of a registration.
    std::function<void(const RegistrationInfo& info)> onRegState;
    std::function<void(int buddyId)> onBuddyState;
    std::function<void(const PagerMessage& message)> onPager;
    std::function<void(const PagerStatus& status)> onPagerStatus;
    std::function<void(const MwiInfo& info)> onMwi;
    std::function<void(IpChangeOp op, int status)> onIpChangeProgress;
    /// A player started with once set reached its end.
    std::function<void(int playerId)> onPlayerEof;
};

} // namespace sip
