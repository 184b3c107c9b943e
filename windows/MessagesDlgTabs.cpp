// MessagesDlg: finding and adding the tab of an address, showing the selected tab, the tab
// icons, closing tabs, and counting the calls the tabs hold.
#include "windows/MessagesDlg.h"

#include "engine/CallControl.h"
#include "engine/CallControlShared.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "engine/SipUri.h"
#include "main/Icons.h"
#include "main/TestTrace.h"
#include "main/UserMessages.h"
#include "main/WindowHooks.h"
#include "settings/SipAddress.h"
#include "settings/Settings.h"
#include "sip/Sip.h"
#include "windows/CClosableTabCtrl.h"

#include <QPushButton>
#include <QTextBrowser>
#include <QTextEdit>

#include <mutex>

namespace {

// Icon resource of each tab picture, by picture index.
constexpr int kTabIcons[] = {157, 155, 156, 150, 185, 187, 186, 190, 191, 192, 193};

// The values index kTabIcons, so both must keep the same order and length. A picture of -1 stands
// for no icon and must not be used as an index.
enum TabPicture {
    OutgoingUnconfirmed = 0,
    IncomingUnconfirmed = 1,
    Missed = 2,
    Connected = 3,
    ConnectedEncrypted = 4,
    Conference = 5,
    ConferenceEncrypted = 6,
    Unread = 7,
    HeldHere = 8,
    HeldRemote = 9,
    ConferenceHeldRemote = 10,
};

// Rounds to the nearest second with halves going up: 2499 ms gives 2, 2500 ms gives 3.
int connectedSeconds(qint64 ms)
{
    return static_cast<int>(ms / 1000 + (ms % 1000 >= 500 ? 1 : 0));
}

} // namespace

// Counts the records, which run parallel to the tabs of the strip: record i belongs to tab i, so
// both must be added to and removed from together.
int MessagesDlg::tabCount() const
{
    return static_cast<int>(records.size());
}

// Index -1 means the selected tab. The result is null when nothing is selected or the index is out
// of range.
MessagesTab* MessagesDlg::GetTab(int index) const
{
    if (index == -1)
        index = selected;
    if (index < 0 || index >= tabCount())
        return nullptr;
    return records[static_cast<size_t>(index)].get();
}

// Finds a record by address without reading it, so a pointer to a closed tab may be passed; that
// and null give -1.
int MessagesDlg::tabIndex(const MessagesTab* tab) const
{
    for (int i = 0; i < tabCount(); ++i)
        if (records[static_cast<size_t>(i)].get() == tab)
            return i;
    return -1;
}

// With a diversion header of "200" and the name "Ann" the title reads "200 -> Ann", padded with
// spaces. The header is read under the call data's lock.
QString MessagesDlg::TabTitle(const MessagesTab& tab, CallData* data)
{
    QString title = tab.name;
    if (data) {
        std::scoped_lock guard(*data);
        if (!data->diversionHeader.isEmpty())
            title = QStringLiteral("%1 -> %2").arg(data->diversionHeader, tab.name);
    }
    return QStringLiteral("   %1  ").arg(title);
}

// changingTabs is raised around the strip's change to mark it as made by code. Neither the typed
// text is saved nor the view refreshed here: callers run OnSelChanging before and
// UpdateCallButtons after.
void MessagesDlg::SelectTabIndex(int index)
{
    changingTabs = true;
    tabs->setCurrentIndex(index);
    changingTabs = false;
    selected = index;
}

// Reduces the address to a key, looks for the tab with exactly that key, and creates one if there
// is none. It returns null when findOnly finds nothing or when the tab is busy with another call.
// With findOnly, a tab that is found is still updated and may be activated.
MessagesTab* MessagesDlg::AddTab(QString address, bool activate, const sip::CallInfo* info,
                                 CallData* data, bool noShow, bool findOnly, const QString& enteredText)
{
    SipAddressParts parts;
    ParseSipAddress(address, parts);
    if (appSettings.accountId != 0) {
        const QString accountDomain = GetAccountDomain();
        // A caller that reached us by IP address lands in the tab of the same user at the
        // account's server.
        if (info && info->role == sip::CallRole::Uas && !parts.user.isEmpty()
            && IsIPAddress(RemovePort(parts.domain)))
            parts.domain = accountDomain;
        // Ports are ignored in the comparison, and the account's own spelling goes into the key.
        // With account domain "pbx", both "100@pbx" and "100@pbx:5070" become "100@pbx" and share
        // a tab.
        if (RemovePort(parts.domain) == RemovePort(accountDomain))
            parts.domain = accountDomain;
    }
    const QString key = parts.user.isEmpty() ? parts.domain : parts.user + u'@' + parts.domain;

    int index = -1;
    bool reuse = false;
    for (int i = 0; i < tabCount(); ++i) {
        MessagesTab* tab = records[static_cast<size_t>(i)].get();
        if (tab->number != key)
            continue;
        // A lookup without a call, or for the call the tab already holds, takes the tab as it is.
        // A tab without a call is taken over by the new one and its name is worked out again.
        if (!info || tab->callId == info->id) {
            index = i;
        } else if (tab->callId == -1) {
            index = i;
            reuse = true;
        } else {
            // The address's tab belongs to another call.
            if (callcontrol::IsRingingIncoming(*info))
                PostToMain(new AnswerCallEvent(info->id, -486));
            // A tab holds one call at a time. A ringing incoming call is answered with 486, SIP's
            // Busy Here, through a posted event; other calls are left alone.
            return nullptr;
        }
        break;
    }

    if (index < 0 && findOnly)
        return nullptr;

    const bool isNew = index < 0;
    MessagesTab* tab = nullptr;
    if (isNew) {
        records.push_back(std::make_unique<MessagesTab>());
        tab = records.back().get();
        tab->number = key;
        tab->conversation->setDefaultFont(messageLog->font());
    } else {
        tab = records[static_cast<size_t>(index)].get();
    }

    if (isNew || reuse) {
        // The name: the contact's, the display name, the dialled text up to its first comma,
        // the user part, the host, whichever is first not empty.
        QString name = FindContactName(parts.user.isEmpty() ? parts.domain : parts.user);
        if (name.isEmpty())
            name = parts.displayName;
        if (name.isEmpty())
            name = enteredText.section(u',', 0, 0);
        if (name.isEmpty())
            name = parts.user;
        if (name.isEmpty())
            name = parts.domain;
        if (tab->name != name) {
            tab->name = name;
            TestTrace::note(QStringLiteral("tab-name %1 %2").arg(key, name));
            if (!isNew && index == selected)
                setWindowTitle(name);
        }
    }

    // An ended call is not bound to the tab, so its id cannot occupy the tab.
    if (info && info->state != sip::CallState::Disconnected) {
        tab->callId = info->id;
        tab->sipCallId = info->callId;
    }
    // During a call the dialled text and parameters stay as they were, even if the address is
    // looked up again.
    if (tab->callId == -1) {
        tab->enteredNumber = enteredText;
        tab->uriParams = parts.parameters;
    }

    const QString title = TabTitle(*tab, data);
    if (isNew) {
        // The strip makes its first tab current by itself; the flag covers that change too.
        changingTabs = true;
        index = tabs->addTab(title);
        changingTabs = false;
        if (tabs->currentIndex() == index && selected != index) {
            // The first tab is selected as it comes.
            selected = index;
            UpdateCallButtons(info, data);
        }
    } else {
        tabs->setTabText(index, title);
        // Only the buttons are refreshed. UpdateCallButtons would also reload the input box from
        // pendingText and lose what is being typed.
        if (index == selected && info)
            ShowCallButtons(tab->callId != -1, info, data);
    }
    if (info)
        UpdateTabIcon(tab, index, info, data);

    if (activate && index != selected) {
        // The text goes to the old tab before SelectTabIndex changes what GetTab returns.
        if (MessagesTab* current = GetTab())
            current->pendingText = inputBox->toPlainText();
        SelectTabIndex(index);
        UpdateCallButtons(info, data);
    }

    if (isHidden() && !noShow && !appSettings.silent && !appSettings.hiddenMode) {
        show();
        raise();
        inputBox->setFocus();
    }
    return tab;
}

// Brings the whole view in line with the selected tab: title, buttons, log and input box. Without
// info, the call's state is read from the stack; if that fails too, info stays null. The input box
// is overwritten from pendingText, so typed text must have been saved before.
void MessagesDlg::UpdateCallButtons(const sip::CallInfo* info, CallData* data)
{
    MessagesTab* tab = GetTab();
    if (!tab)
        return;
    sip::CallInfo read;
    if (tab->callId != -1 && !info && StackRunning() && Stack().callInfo(tab->callId, &read) == sip::Success)
        info = &read;
    // Showing the tab counts as reading it. The flag is cleared first, because UpdateTabIcon lets
    // unread win over the call's state.
    if (tab->hasUnread) {
        tab->hasUnread = false;
        UpdateTabIcon(tab, selected, info, data);
    }
    setWindowTitle(tab->name);
    ShowCallButtons(tab->callId != -1, info, data);
    // In single-call mode the dialer's number box shows the selected call and empties
    // without one (posted, as the dialer's own "C").
    if (appSettings.singleMode) {
        if (tab->callId == -1) {
            QMetaObject::invokeMethod(
                this,
                [] {
                    if (dialerHooks().clearNumber)
                        dialerHooks().clearNumber(-1);
                },
                Qt::QueuedConnection);
        } else if (info && dialerHooks().setNumberText
                   && (info->role == sip::CallRole::Uac || info->state == sip::CallState::Connecting
                       || info->state == sip::CallState::Confirmed)) {
            // The number box gets the user part only: "100@pbx" becomes "100". A key that is a
            // host alone is shown whole.
            const qsizetype at = tab->number.indexOf(u'@');
            dialerHooks().setNumberText(at >= 0 ? tab->number.left(at) : tab->number, 1);
        }
    }
    ShowLog(tab);
    inputBox->setPlainText(tab->pendingText);
    inputBox->moveCursor(QTextCursor::End);
}

// Must run while selected still names the tab being left, since GetTab goes by it.
void MessagesDlg::OnSelChanging()
{
    if (MessagesTab* tab = GetTab())
        tab->pendingText = inputBox->toPlainText();
}

void MessagesDlg::OnSelChange()
{
    UpdateCallButtons(nullptr, nullptr);
    // A call held here comes back when its tab is chosen (the hold command resumes it).
    if (holdButton->isVisible() && holdButton->isChecked()) {
        if (MessagesTab* tab = GetTab()) {
            sip::CallInfo info;
            if (tab->callId != -1 && Stack().callInfo(tab->callId, &info) == sip::Success
                && info.state == sip::CallState::Confirmed)
                ActivateCall(&info);
        }
    }
}

// Reads back the picture index that UpdateTabIcon stored as tab data; -1 means no picture, no
// stored data or a bad index.
int MessagesDlg::tabIconIndex(int index) const
{
    if (index < 0 || index >= tabCount())
        return -1;
    const QVariant v = tabs->tabData(index);
    return v.isValid() ? v.toInt() : -1;
}

// Chooses the picture by precedence: unread first, then the call's state. Index -1 has the tab
// looked up. Without info and without unread messages the icon is removed.
void MessagesDlg::UpdateTabIcon(MessagesTab* tab, int index, const sip::CallInfo* info, CallData* data)
{
    if (index == -1)
        index = tabIndex(tab);
    if (!tab || index < 0 || index >= tabCount())
        return;
    int picture = -1;
    if (tab->hasUnread) {
        picture = Unread;
    } else if (!info) {
        picture = -1;
    } else if (info->state == sip::CallState::Null || info->state == sip::CallState::Disconnected) {
        // An incoming call that ended with no connected time was missed. Other ended calls get no
        // picture.
        if (info->role == sip::CallRole::Uas && info->connectDurationMs == 0)
            picture = Missed;
    } else if (info->state == sip::CallState::Confirmed) {
        // A confirmed call without media is shown as held here, just like a local hold.
        if (info->mediaStatus == sip::MediaStatus::LocalHold || info->mediaStatus == sip::MediaStatus::None) {
            picture = HeldHere;
        } else {
            // The conference and encryption flags live in the call data, so it is fetched from the
            // stack when the caller passed none, and read under its lock.
            if (!data && StackRunning())
                data = static_cast<CallData*>(Stack().callUserData(info->id));
            if (data) {
                std::scoped_lock guard(*data);
                const bool encrypted = data->mediaEncrypted == 1;
                // A remote hold hides the encryption state; only the conference flag still makes a
                // difference.
                if (info->mediaStatus == sip::MediaStatus::RemoteHold)
                    picture = data->inConference ? ConferenceHeldRemote : HeldRemote;
                else if (data->inConference)
                    picture = encrypted ? ConferenceEncrypted : Conference;
                else
                    picture = encrypted ? ConnectedEncrypted : Connected;
            } else {
                // Without call data neither conference nor encryption can be told, so the plain
                // pictures are used.
                picture = info->mediaStatus == sip::MediaStatus::RemoteHold ? HeldRemote : Connected;
            }
        }
    } else {
        picture = info->role == sip::CallRole::Uas ? IncomingUnconfirmed : OutgoingUnconfirmed;
    }
    tabs->setTabData(index, picture);
    tabs->setTabIcon(index, picture < 0 ? QIcon() : AppIcon(kTabIcons[picture]));
}

// Returns false only when keepCalls is set and the tab has a call; a tab that does not exist
// counts as closed. Otherwise the call is hung up before the record is destroyed.
bool MessagesDlg::CloseTab(int index, bool keepCalls)
{
    MessagesTab* tab = GetTab(index);
    if (!tab)
        return true;
    if (tab->callId != -1) {
        if (keepCalls)
            return false;
        HangupCall(tab->callId);
    }
    // The call's end may have closed or moved tabs: find the record again.
    index = tabIndex(tab);
    if (index < 0)
        return true;
    // The record owns the document, so the log view must let go of it before the erase below
    // destroys it.
    if (messageLog->document() == tab->conversation.get())
        messageLog->setDocument(nullptr);
    changingTabs = true;
    // Moving to the first tab beforehand settles which tab is current after the removal, unless
    // the first one is itself removed.
    tabs->setCurrentIndex(0);
    tabs->removeTab(index);
    changingTabs = false;
    records.erase(records.begin() + index);

    if (records.empty()) {
        selected = -1;
        messageLog->setDocument(nullptr);
        inputBox->clear();
        HangupAllCalls(false);
        HideAndShowMain();
        return true;
    }
    // As the tab strip leaves it: the first tab, or the last one when the first was closed.
    const int current = tabs->currentIndex();
    // Of four tabs, closing index 2 selects index 0, while closing index 0 selects index 2, the
    // last of the remaining three. The record is already erased, so tabCount gives the new count.
    SelectTabIndex(current >= 0 && current < tabCount() && index != 0 ? current : tabCount() - 1);
    UpdateCallButtons(nullptr, nullptr);
    return true;
}

void MessagesDlg::OnTabClose(int index)
{
    CloseTab(index, false);
}

void MessagesDlg::OnCloseAll()
{
    bool closed = true;
    // Closing a tab shifts the indexes and may change the list further, so the scan starts over
    // after each one. It ends when only tabs with calls are left or none at all.
    while (closed) {
        closed = false;
        for (int i = 0; i < tabCount(); ++i) {
            if (GetTab(i)->callId == -1) {
                CloseTab(i, true);
                closed = true;
                break;
            }
        }
    }
}

// Goes to the first tab with a call that is not the selected one. With calls in tabs 1 and 3,
// repeated use alternates between them. If the selected tab has the only call, nothing changes;
// without calls, the tab of the last ended call is chosen if it still exists.
void MessagesDlg::OnLastCall()
{
    bool anyCall = false;
    for (int i = 0; i < tabCount(); ++i) {
        if (GetTab(i)->callId == -1)
            continue;
        anyCall = true;
        if (i != selected) {
            OnSelChanging();
            SelectTabIndex(i);
            UpdateCallButtons(nullptr, nullptr);
            return;
        }
    }
    if (anyCall)
        return;
    for (int i = 0; i < tabCount(); ++i) {
        if (GetTab(i) == lastEndedTab && i != selected) {
            OnSelChanging();
            SelectTabIndex(i);
            UpdateCallButtons(nullptr, nullptr);
            return;
        }
    }
}

// Ringing incoming calls are left out, while outgoing ones count before they are answered. Ids the
// stack no longer knows are skipped.
int MessagesDlg::GetCallsCount() const
{
    if (!StackRunning())
        return 0;
    int count = 0;
    for (const auto& tab : records) {
        sip::CallInfo info;
        if (tab->callId != -1 && Stack().callInfo(tab->callId, &info) == sip::Success && !callcontrol::IsRingingIncoming(info))
            ++count;
    }
    return count;
}

// The result depends on the number of confirmed calls. One gives its seconds and its id; several
// give their number, with callId set to -1; none gives -1 and leaves callId untouched. Two calls
// thus return 2, which is not a duration, so callers must look at callId.
int MessagesDlg::GetCallDuration(int& callId) const
{
    int confirmed = 0;
    int seconds = -1;
    int id = -1;
    if (StackRunning()) {
        for (const auto& tab : records) {
            sip::CallInfo info;
            if (tab->callId == -1 || Stack().callInfo(tab->callId, &info) != sip::Success
                || info.state != sip::CallState::Confirmed)
                continue;
            ++confirmed;
            id = info.id;
            seconds = connectedSeconds(info.connectDurationMs);
        }
    }
    if (confirmed == 0)
        return -1;
    if (confirmed == 1) {
        callId = id;
        return seconds;
    }
    callId = -1;
    return confirmed;
}
