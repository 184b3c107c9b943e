// The points where calls enter the call log. The call-log tab fills them in; until then they
// keep nothing.
#pragma once

#include <QString>

namespace CallLogHooks {

/// Adds or updates the entry of a call, found again by its SIP Call-ID.
/// @param type  0 outgoing, 1 incoming
void AddCall(const QString& number, const QString& name, int type, const QString& sipCallId);

} // namespace CallLogHooks
