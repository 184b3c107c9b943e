// The call log's entry points, forwarded to the call-log tab when it exists.
#include "contacts/CallLogHooks.h"

#include "contacts/Calls.h"

namespace CallLogHooks {

void AddCall(const QString& number, const QString& name, int type, const QString& sipCallId)
{
    if (Calls* page = Calls::Instance())
        page->AddCall(number, name, type, sipCallId);
}

void SetDuration(int seconds, const QString& sipCallId)
{
    if (Calls* page = Calls::Instance())
        page->SetDuration(seconds, sipCallId);
}

void SetInfo(const QString& info, const QString& sipCallId)
{
    if (Calls* page = Calls::Instance())
        page->SetInfo(info, sipCallId);
}

} // namespace CallLogHooks
