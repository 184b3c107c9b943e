// The SIP layer's incoming-call handler: refuses duplicate callers, calls over the limit,
// repeated INVITEs and denied calls, records the caller's headers, decides on auto-answer
// and forwarding and hands the call to the main window (UM_INCOMING_CALL).
#pragma once

#include "engine/EngineCallbacks.h"
#include "sip/SipTypes.h"

#include <QString>

/// What the handler needs of the main window; the window the callbacks post to implements it.
class IncomingCallWindow {
public:
    virtual ~IncomingCallWindow() = default;
    /// SIP Call-ID of the incoming call last answered or declined by the user; empty: none.
    virtual QString LastAnsweredCallId() const = 0;
    /// Call waiting for the auto-answer timer, -1 none.
    virtual int AutoAnswerCallId() const = 0;
    /// Call waiting for the forwarding timer, -1 none.
    virtual int ForwardCallId() const = 0;
    /// Makes callId the one call waiting for the timer and starts it with ms.
    virtual void StartAutoAnswerTimer(int callId, int ms) = 0;
    virtual void StartForwardTimer(int callId, int ms) = 0;
};

namespace engine {

/// The handler of a new incoming call (the layer's onIncomingCall). The INVITE's headers
/// are read through the stack while it runs.
void on_incoming_call(const TargetWindow& target, int accountId, int callId, const sip::CallInfo& info);

} // namespace engine
