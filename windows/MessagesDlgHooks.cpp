// MessagesDlg: the hooks through which the main window's call handling and the call-control
// helpers reach the window's tabs. A tab handle is the tab's record.
#include "windows/MessagesDlg.h"

#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "main/WindowHooks.h"
#include "sip/Sip.h"

#include <QPointer>

namespace {

// Fills two tables of callbacks with lambdas bound to the messages window, so that code elsewhere
// can work on its tabs without knowing the class. A tab handle is converted back to the record
// pointer here, and the lambdas that take one look it up with tabIndex before reading the record,
// because the tab may have been closed meanwhile. InstallHooks sets the callbacks and RemoveHooks
// empties them; most capture a bare window pointer, so they must be emptied before the window is
// destroyed.
MessagesTab* record(CallTabHandle tab)
{
    return static_cast<MessagesTab*>(tab);
}

} // namespace

void MessagesDlg::InstallHooks()
{
    MessagesWindowHooks& hooks = messagesWindowHooks();
    hooks.addTab = [this](const QString& address, bool activate, const sip::CallInfo* info, CallData* data,
                          bool keepInBackground, bool findOnly, const QString& enteredText) -> CallTabHandle {
        return AddTab(address, activate, info, data, keepInBackground, findOnly, enteredText);
    };
    hooks.addMessage = [this](CallTabHandle tab, const QString& text, int kind, bool quiet) {
        // tabIndex compares pointers only, so the handle of a closed tab is rejected without being
        // dereferenced.
        if (tabIndex(record(tab)) >= 0)
            AddMessage(record(tab), text, kind, quiet);
    };
    hooks.tabMediaStatus = [this](CallTabHandle tab) {
        const int index = tabIndex(record(tab));
        // A closed tab answers Error, the same value a tab has before any status was reported.
        return index < 0 ? static_cast<int>(sip::MediaStatus::Error) : static_cast<int>(record(tab)->lastMediaStatus);
    };
    hooks.setTabMediaStatus = [this](CallTabHandle tab, int status) {
        if (tabIndex(record(tab)) >= 0)
            record(tab)->lastMediaStatus = static_cast<sip::MediaStatus>(status);
    };
    hooks.tabCallLogEntry = [this](CallTabHandle tab, QString* number, QString* name) {
        // For a closed tab both outputs stay untouched, so the caller has to initialise them.
        if (tabIndex(record(tab)) < 0)
            return;
        const MessagesTab& t = *record(tab);
        // Either output may be null. Key "100@host", parameters ";a=b" and post-dial part ",12"
        // give "100@host;a=b,12".
        if (number)
            *number = t.number + t.uriParams + t.postDialPart;
        if (name)
            *name = t.name;
    };
    hooks.setTabPostDial = [this](CallTabHandle tab, const QString& postDial) {
        if (tabIndex(record(tab)) >= 0)
            record(tab)->postDialPart = postDial;
    };
    hooks.startCall = [this](CallTabHandle tab, bool video) {
        const int index = tabIndex(record(tab));
        if (index < 0)
            return false;
        // CallActiveTab works on the selected tab, so the wanted one is selected first.
        // OnSelChanging must come before the switch, as it saves the typed text to the tab still
        // selected.
        if (index != tabIndex(GetTab())) {
            OnSelChanging();
            SelectTabIndex(index);
            UpdateCallButtons(nullptr, nullptr);
        }
        if (!CanStartCall())
            return false;
        CallActiveTab(video, nullptr);
        // Success is judged by the record: a call id other than -1 means the tab now holds a call.
        return record(tab)->callId != -1;
    };
    hooks.onCallEnded = [this](const sip::CallInfo& info, CallData* data) { OnCallEnded(info, data); };
    hooks.updateCallButtons = [this](const sip::CallInfo& info, CallData* data) { UpdateCallButtons(&info, data); };
    hooks.updateHoldButton = [this](const sip::CallInfo& info) { UpdateHoldButton(&info); };
    hooks.getCallsCount = [this] { return GetCallsCount(); };
    hooks.currentCallId = [this] {
        const MessagesTab* tab = GetTab();
        return tab ? tab->callId : -1;
    };

    CallControlHooks& control = callControlHooks();
    control.callEnded = [this](const sip::CallInfo& info, CallData* data) { OnCallEnded(info, data); };
    control.refreshCallTab = [self = QPointer<MessagesDlg>(this)](int callId) {
        // Posted: the conference helpers call it from inside their own loops.
        QMetaObject::invokeMethod(
            self.data(),
            [self, callId] {
                // Checked when the posted call runs, since the window or the stack may have gone
                // after it was queued.
                if (!self || !StackRunning())
                    return;
                sip::CallInfo info;
                if (Stack().callInfo(callId, &info) != sip::Success)
                    return;
                for (int i = 0; i < self->tabCount(); ++i)
                    if (self->GetTab(i)->callId == callId)
                        self->UpdateTabIcon(self->GetTab(i), i, &info, nullptr);
            },
            Qt::QueuedConnection);
    };
}

// Assigning null leaves a hook empty, so callers must test it before calling. The list also
// empties hooks that InstallHooks does not set, such as callAction and onHold.
void MessagesDlg::RemoveHooks()
{
    MessagesWindowHooks& hooks = messagesWindowHooks();
    hooks.addTab = nullptr;
    hooks.addMessage = nullptr;
    hooks.tabMediaStatus = nullptr;
    hooks.setTabMediaStatus = nullptr;
    hooks.tabCallLogEntry = nullptr;
    hooks.setTabPostDial = nullptr;
    hooks.startCall = nullptr;
    hooks.onCallEnded = nullptr;
    hooks.updateCallButtons = nullptr;
    hooks.updateHoldButton = nullptr;
    hooks.getCallsCount = nullptr;
    hooks.currentCallId = nullptr;
    hooks.callAction = nullptr;
    hooks.onHold = nullptr;
    hooks.onMergeAll = nullptr;
    hooks.showCallMenu = nullptr;
    hooks.updateRecordButton = nullptr;
    CallControlHooks& control = callControlHooks();
    control.callEnded = nullptr;
    control.refreshCallTab = nullptr;
}
