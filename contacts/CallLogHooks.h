// The points where the call handling enters calls into the call log (the call-log tab of the
// main window); without that tab they keep nothing.
#pragma once

#include <QString>

namespace CallLogHooks {

/// Adds or updates the entry of a call, found again by its SIP Call-ID.
/// @param type  0 outgoing, 1 incoming, 2 missed
void AddCall(const QString& number, const QString& name, int type, const QString& sipCallId);
/// The length of the call's entry, in seconds.
void SetDuration(int seconds, const QString& sipCallId);
/// How the call ended, in its entry.
void SetInfo(const QString& info, const QString& sipCallId);

} // namespace CallLogHooks
