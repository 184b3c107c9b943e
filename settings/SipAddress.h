// Taking SIP addresses apart and putting them together, and small checks on hosts, numbers and
// durations. Nothing here resolves names or keeps state; every function may run on any thread.
#pragma once

#include <QString>

/// A SIP address split into its parts; filled by ParseSipAddress.
struct SipAddressParts {
    QString displayName; // before "sip:", unquoted; empty when absent or "unknown"
    QString user;        // between "sip:" and "@"; empty without "@"
    QString domain;      // host with port, up to the parameters or the first ","
    QString parameters;  // from the first ";" (else the first "?") on, separator included
    QString tail;        // without parameters: from the first "," of the host part on
};

/// Splits an address such as "Alice" <sip:100@pbx:5080;transport=tcp>. Every field of parts
/// is set.
void ParseSipAddress(const QString& address, SipAddressParts& parts);

/// Rebuilds the address as a name-addr, the display name in double quotes.
QString FormatSipAddress(const SipAddressParts& parts);

/// The address inside a name-addr's angle brackets ("Bob" <sip:b@h> gives sip:b@h); any
/// other text as it is.
QString AddrSpec(const QString& address);

/// Text of a counted 8-bit string, which ends early at a NUL.
/// @param utf8  decode as UTF-8 (invalid bytes give an empty text); else the system code page
QString PjStrToString(const char* text, qsizetype length, bool utf8);

/// The host without its port: "pbx:5060" gives "pbx", "[::1]:5060" gives "[::1]"; a host
/// without port, a bare IPv6 address among them, is returned as it is.
QString RemovePort(const QString& host);

/// True for an IPv4 address in canonical dotted form (not 0.0.0.0 nor 255.255.255.255).
bool IsIPAddress(const QString& text);

/// True when the text holds only digits, "*#.-()/" and blanks, with an optional leading "+";
/// the empty text counts as a number.
bool IsPhoneNumber(const QString& text);

/// "h:mm:ss" or "m:ss"; empty for 0 seconds unless always is set.
QString FormatDuration(int seconds, bool always);
