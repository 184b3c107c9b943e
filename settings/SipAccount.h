// SipAccount: one SIP account as kept in memory and in its section "Account%d"; the
// transport tables of the account window and the command line's password override.
#pragma once

#include <QString>
#include <QStringView>
#include <array>

struct SipAccount
{
    QString label;
    QString server;
    QString proxy;
    QString username;
    QString domain;
    QString authID;
    QString password; // in clear, in memory only
    bool rememberPassword = false;
    QString displayName;
    QString dialingPrefix;
    QString dialPlan;
    bool hideCID = false;
    QString voicemailNumber;
    QString SRTP;
    QString transport;
    QString publicAddr;
    int registerRefresh = 0;
    int keepAlive = 0;
    bool publish = false;
    bool ICE = false;
    bool allowRewrite = false;
    bool disableSessionTimer = false;

    /// The stored password text when it looked like ciphertext but could not be deciphered.
    /// `password` is then empty for this run, and the account writer puts this text back
    /// unchanged as long as no new password is set, so the stored password is never lost.
    QString unreadableStoredPassword;

    /// True when the stored password could not be deciphered (for the status bar).
    bool passwordUnreadable() const { return !unreadableStoredPassword.isEmpty(); }
};

/// Label of account 0 when its section has none.
inline constexpr QStringView kLocalAccountLabel = u"Local (call by IP address)";

/// Stored transport values and their labels, in the account window's order.
inline constexpr std::array<QStringView, 4> transportValues{u"udp", u"tcp", u"", u"tls"};
inline constexpr std::array<QStringView, 4> transportLabels{u"UDP", u"TCP", u"UDP+TCP", u"TLS"};

/// Set by the command line's "/password:"; used in place of the current account's password
/// when it registers. Never stored.
extern QString passwordOverride;
