// The callbacks the engine installs into the SIP layer: each copies what the windows need
// into an event record and posts it to the main window, which frees it after handling.
#pragma once

#include "sip/SipCallbacks.h"

#include <functional>

class QObject;

namespace engine {

/// The window the callbacks post to; null while there is none (shut-down), and then they
/// allocate nothing.
using TargetWindow = std::function<QObject*()>;

/// The registration, message-waiting and call callbacks (engine/CallCallbacks.h). The
/// presence and message callbacks are added by their handlers' owners.
sip::Callbacks MakeEngineCallbacks(TargetWindow target);

} // namespace engine
