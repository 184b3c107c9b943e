// The engine's presence and instant-message callbacks, and the rules they apply: the
// presence code of a buddy and the sender shown for a message.
#pragma once

#include "engine/EngineCallbacks.h"
#include "sip/SipTypes.h"

#include <QString>

struct SipAccount;

namespace engine {

/// The presence of a buddy as the contacts list shows it.
struct BuddyPresence {
    int code = 1;          ///< 1 unknown, 2 offline, 3 away, 4 online, 5 on the phone, 6 busy
    bool ringing = false;  ///< the status text begins with "Ring"
};
BuddyPresence PresenceOf(const sip::BuddyInfo& info);

/// The sender (or recipient) of a message as its tab is named.
/// @param account       the current account, null while the local account is current
/// @param viaRegistrar  the message came through the account's server: only then does a
///                      numeric host stand for the account's domain
QString MessagePeer(const QString& address, const SipAccount* account, bool viaRegistrar);

/// True when source ("host:port", or a host alone for port 5060) is the account's server
/// or outbound proxy.
bool IsAccountServer(const SipAccount& account, const QString& source);

/// Adds onBuddyState, onPager and onPagerStatus to callbacks.
void AddPagerCallbacks(sip::Callbacks& callbacks, const TargetWindow& target);

} // namespace engine
