// From what the user dials to the SIP address to call: post-dial digits, number cleaning,
// dialling prefix and dial plan, completion into a name-addr, the choice between the
// registered and the local stack account, and the accessors of the current account.
#pragma once

#include "settings/SipAccount.h"

#include <QString>
#include <QStringList>

/// The SIP address to call for a dialled text. Unless rawNumber is set, the text is a bracketed
/// address, or the local account serves it, a phone number loses ".", "-", "(", ")", "/" and
/// blanks and gets the account's dialling prefix (from 4 characters on, in place of a
/// leading "+"), and then the account's dial plan rewrites or refuses it.
/// @param postDialDigits  receives the text from the first inner "," on (the comma
///                        included); the number keeps what is before it
/// @return the address in angle brackets, without a transport parameter; empty when the dial
///         plan refuses the number or nothing is left to call: the caller then shows
///         GetErrorMessage(sip::ErrInvalidUri), "Invalid Number"
QString NumberToURI(const QString& number, bool rawNumber, QString* postDialDigits = nullptr);

/// Completes an address into a name-addr: "sip:" unless it has a sip: or sips: scheme, the
/// domain when it has no "@" (the local account's for local; else, when an account is chosen,
/// the given domain or the current account's), the account's transport parameter unless
/// noTransport or it has one. A display name before "<" and what follows ">" are kept; the
/// domain and the parameter go into the address, before its parameters and headers.
/// @return empty for an empty or blank text
QString BuildSipURI(const QString& text, bool local, const QString& domain, bool noTransport);

/// Appends ";transport=tcp" or ";transport=tls" when the account uses that transport and the
/// stack has it; nothing for UDP or UDP and TCP.
void AppendTransportParam(QString& uri, const SipAccount& account);

/// Chooses the stack account for an address: the registered account, except that an address
/// whose host is "localhost" or an IPv4 address other than the account's domain goes to the
/// local account when both exist; else whichever of the two exists.
/// @param accountId  receives the chosen stack account id (may be null)
/// @param target     receives BuildSipURI of the address for that account (may be null)
/// @return false when the stack does not run or has neither account
bool SelectAccountForURI(const QString& uri, int* accountId, QString* target);

// Copies of the current account's fields.
QString GetAccountUsername();
/// The password, or the command line's password override when one was given.
QString GetAccountPassword();
QString GetAccountDomain();
QString GetAccountServer();
QString GetAccountPublicAddress();

/// The account's proxy text split at blanks, without empty pieces.
QStringList SplitProxyList(const SipAccount& account);
