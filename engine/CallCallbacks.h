// The call callbacks of the engine: each does at once what cannot wait (attaching the call's
// CallData, the conference mix, the recording, the call-length limit) and posts a copy of the
// call's information to the main window.
#pragma once

#include "engine/EngineCallbacks.h"

class CallTimer;

namespace engine {

/// Installs the call-state, media-state, DTMF, INFO, transfer and replaced-call callbacks.
void AddCallCallbacks(sip::Callbacks& callbacks, TargetWindow target);

/// The call-length limit fired: hangs the call up (entry.id is the call id, -1 when disarmed).
void OnCallDurationTimer(CallTimer& entry);

/// The text shown for a transfer target: the user, or the domain when there is no user;
/// user "@" domain when the local account is current or the domain is not the account's.
QString TransferTargetText(const QString& target, int accountId, const QString& accountDomain);

/// The transfer progress line: "Call Transfer: text", with " [Final]" when final (translated).
QString TransferStatusText(const QString& text, bool final);

/// The reason that travels with the hang-up of the call-length limit.
inline constexpr const char* kDurationExceededReason = "Call duration exceeded";

} // namespace engine
