// MessagesDlg: what the end of a call leaves in the call log.
#include "windows/MessagesDlg.h"

#include "contacts/CallLogHooks.h"
#include "main/WindowHooks.h"
#include "settings/SipAddress.h"
#include "sip/Sip.h"
#include "windows/MessagesTab.h"

// Files a finished call under a name and by its call id: the tab's name if there is one, else the
// contact, display name or number. The missed entry goes in before the length and reason, which
// carry only the id.
void MessagesDlg::LogCallEnd(const sip::CallInfo& info, const MessagesTab* tab, const QString& number,
                             const QString& reason)
{
    QString name;
    if (tab) {
        name = tab->name;
    } else {
        SipAddressParts parts;
        ParseSipAddress(info.remoteInfo, parts);
        name = FindContactName(parts.user.isEmpty() ? parts.domain : parts.user);
        if (name.isEmpty())
            name = parts.displayName.isEmpty() ? number : parts.displayName;
    }
    // An incoming call that never connected was missed.
    if (info.role == sip::CallRole::Uas && info.connectDurationMs == 0)
        CallLogHooks::AddCall(number, name, 2, info.callId);
    // Rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
    const qint64 seconds = info.connectDurationMs / 1000 + (info.connectDurationMs % 1000 >= 500 ? 1 : 0);
    CallLogHooks::SetDuration(int(seconds), info.callId);
    CallLogHooks::SetInfo(reason, info.callId);
}
