// The decisions taken on an incoming call that depend only on texts: the deny rules, the
// caller's request for auto-answer and the auto-answer caller patterns.
#pragma once

#include <QString>

#include <functional>

/// What the deny rules look at.
struct DenyContext {
    QString rule;          ///< the denyIncoming setting ("", "button", "user", ...)
    bool dnd = false;      ///< the DND toggle
    int accountId = 0;     ///< the current account's index (0: local account)
    QString username;      ///< the current account's user name
    QString domain;        ///< the current account's domain
    QString calledUser;    ///< user part of the called address
    QString calledHost;    ///< host part of the called address
    QString callerHost;    ///< host part of the caller's address
};

/// The refusal reason for an incoming call: "Do Not Disturb" (button rule), "Denied" (the
/// other rules), or empty when the call may ring.
QString DenyReason(const DenyContext& context);

/// Largest "answer-after" delay a caller may ask for (seconds); larger values are cut to it.
inline constexpr int kMaxAnswerAfterSeconds = 3600;

/// Whether the caller asks to be answered automatically.
/// @param header  looks up a request header by name; empty optional-like: a null QString
///                when the header is absent
/// @param delay   in: the configured delay; out: the caller's "answer-after" when given
bool CallerAsksAutoAnswer(const std::function<QString(const QString& name)>& header, int& delay);

/// True when `patterns` (entries split at ";" and "|", trimmed, empty ones skipped) is empty
/// or one entry matches the caller's user part.
bool CallerMatchesAutoAnswer(const QString& patterns, const QString& callerUser);
