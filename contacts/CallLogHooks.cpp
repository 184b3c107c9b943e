// The call log's entry points, keeping nothing until the call-log tab exists.
#include "contacts/CallLogHooks.h"

namespace CallLogHooks {

void AddCall(const QString&, const QString&, int, const QString&) {}

} // namespace CallLogHooks
