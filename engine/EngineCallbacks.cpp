// The engine's callbacks: registration started and finished, message waiting, IP-change progress;
// the call, presence and message callbacks join from their own files.
#include "engine/EngineCallbacks.h"

#include "engine/CallCallbacks.h"
#include "engine/EngineEvents.h"
#include "engine/EngineState.h"
#include "engine/IncomingCall.h"
#include "engine/PagerCallbacks.h"
#include "sip/Sip.h"

#include <QCoreApplication>

namespace engine {

// The target is asked once and the pointer kept, so the window tested is the window posted to.
// postEvent takes ownership, so the event must come from the heap and must not be touched after
// this call.
void PostToWindow(const TargetWindow& target, QEvent* event)
{
    if (QObject* window = target())
        QCoreApplication::postEvent(window, event);
    else
        delete event;
}

sip::Callbacks MakeEngineCallbacks(TargetWindow target)
{
    sip::Callbacks callbacks;
    AddCallCallbacks(callbacks, target);
    AddPagerCallbacks(callbacks, target);
    callbacks.onRegStarted = [target](int, bool renew) {
        // An unregistration is not reported.
        if (renew && target())
            PostToWindow(target, new RegStartedEvent);
    };
    // The window is tested before the event is built, so nothing is allocated without one;
    // PostToWindow asks again and frees the event if the window has gone meanwhile.
    callbacks.onRegState = [target](const sip::RegistrationInfo& info) {
        if (!target())
            return;
        // The error text travels only with a failure code: 200 gives an empty string, 403 the
        // registrar's text.
        const QString error = info.code >= 400 ? info.registrarError : QString();
        PostToWindow(target, new RegStateEvent(info.code, error));
    };
    callbacks.onMwi = [target](const sip::MwiInfo& info) {
        if (!target())
            return;
        if (info.contentType.compare(QLatin1String("application/simple-message-summary")) != 0
            || info.body.isEmpty())
            return;
        PostToWindow(target, new MwiEvent(sip::parseMessagesWaiting(info.body)));
    };
    callbacks.onIncomingCall = [target](int accountId, int callId, const sip::CallInfo& info) {
        on_incoming_call(target, accountId, callId, info);
    };
    // Every step but Completed keeps the in-progress flag set, so it falls only at the end of the
    // change.
    callbacks.onIpChangeProgress = [target](sip::IpChangeOp op, int) {
        if (op != sip::IpChangeOp::Completed) {
            ipChangeInProgress = true;
            return;
        }
        ipChangeInProgress = false;
        // A change that came during this one is handled now.
        if (ipChangePending) {
            // Cleared before posting, so the changes noted meanwhile lead to a single event.
            ipChangePending = false;
            PostToWindow(target, new SignalEvent(UM_NETWORK_CHANGE));
        }
    };
    return callbacks;
}

} // namespace engine
