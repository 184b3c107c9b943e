// The callbacks the engine installs into the SIP layer: each copies what the windows need
// into an event record and posts it to the main window, which frees it after handling.
#pragma once

#include "sip/SipCallbacks.h"

#include <functional>

class QEvent;
class QObject;

namespace engine {

/// The window the callbacks post to; null while there is none (shut-down), and then they
/// allocate nothing.
using TargetWindow = std::function<QObject*()>;

/// Posts event to the target window, or frees it when there is none.
void PostToWindow(const TargetWindow& target, QEvent* event);

/// Every callback: registration, message waiting, calls (engine/CallCallbacks.h), presence
/// and messages (engine/PagerCallbacks.h).
sip::Callbacks MakeEngineCallbacks(TargetWindow target);

} // namespace engine
