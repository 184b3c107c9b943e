// From the settings to the SIP layer's configuration: stack start, codec priorities, the
// transport plan and the account records. Pure functions of the settings they are given.
#pragma once

#include "settings/Settings.h"
#include "sip/SipConfig.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace engine {

/// "Veskara phone/0.1.0", or `userAgent` when set.
QString UserAgent(const Settings& settings);

/// A server list split at ";" and ",", trimmed, without empty pieces, at most max of them.
QStringList SplitServerList(const QString& text, int max);

/// The local conference's clock rate for a codec list: the largest rate of its entries
/// ("name/rate/channels"), opus counting as 24000, never below 8000.
int ConferenceClockRate(const QString& audioCodecs);

/// 2 with opusStereo; else 2 when the echo canceller is off and an entry other than opus
/// has 2 channels; else 1.
int ChannelCount(const QString& audioCodecs, bool opusStereo, bool echoCanceller);

/// The start configuration: user agent, STUN and name servers, media, rport, the log file
/// when logging is on, at most 32 calls. Callbacks and the data folder are the caller's.
sip::StartConfig BuildStartConfig(const Settings& settings);

/// Priorities of the entries of `audioCodecs` (split at blanks): 128 for the first, one less
/// for each following entry, counted also for entries that are skipped. Skipped: entries
/// without a name, a "/" and a second "/" further on.
std::vector<std::pair<QString, int>> AudioCodecPriorities(const QString& audioCodecs);

/// The opus format parameters for stereo: `fmtp` (the library's, such as "useinbandfec=1")
/// with "maxaveragebitrate=96000" and "stereo=1" set in it, the other parameters kept.
QString OpusStereoFmtp(const QString& fmtp);

/// Local mode: the local account is enabled or no account is chosen.
bool IsLocalMode(const Settings& settings);

/// One transport to create and what to do when its port is taken.
struct TransportStep {
    sip::TransportType type = sip::TransportType::Udp;
    int port = 0;
    bool retryAnyPort = false;  ///< on failure try again with any free port
};

/// The transports in the order they are created. The layer holds one transport per type,
/// so the extra UDP listener on 5060 of local mode becomes the main UDP transport when
/// no source port is set, and is left out when one is.
std::vector<TransportStep> TransportPlan(int sourcePort, bool localMode);

/// The transport ids that exist, for the URI parameters and the account binding.
struct TransportIds {
    int udp = -1;
    int tcp = -1;
    int tls = -1;
};

/// ";transport=tcp" or ";transport=tls" when the account uses that transport and it exists.
QString TransportParam(const SipAccount& account, const TransportIds& transports);

/// Everything that an account record maps to in the stack's account configuration except
/// the identity, the registrar and the default flag.
/// @param local        the record is the local account (own credentials, no STUN, binding)
/// @param current      the current account: its publicAddr and, for other accounts, its
///                     username and password are used
/// @param password     the password override (empty: none); never used for the local account
sip::AccountConfig BuildAccountConfig(const SipAccount& account, bool local, const Settings& settings,
                                      const TransportIds& transports, const QString& passwordOverride);

/// The identity of the current account: "\"Display\" " when it has a display name, then
/// uri (the account's SIP address in angle brackets).
QString AccountIdentity(const SipAccount& account, const QString& uri);

/// The identity of the local account: "\"Display\" <sip:user@host>", or "<sip:host>" without
/// a username; host is its domain when set, else transportHost.
QString LocalAccountIdentity(const SipAccount& account, const QString& transportHost);

/// The window caption for an account: "Veskara phone - label" (label, else display name,
/// else username; just the product name when all are empty).
QString AccountCaption(const SipAccount& account);

} // namespace engine
