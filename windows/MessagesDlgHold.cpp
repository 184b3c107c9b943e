// MessagesDlg: hold and resume, blind and attended transfer, redirect of a ringing call, and
// merging calls into and out of the local conference, with the Transfer and Conference menus.
#include "windows/MessagesDlg.h"

#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "engine/SipUri.h"
#include "main/TestTrace.h"
#include "main/WindowHooks.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/SipAddress.h"
#include "settings/Settings.h"
#include "sip/Sip.h"
#include "windows/Transfer.h"

#include <QCursor>
#include <QMenu>
#include <QPushButton>

#include <mutex>
#include <optional>

namespace {

// Turns button clicks, menu choices and hook calls into stack requests, mostly on the selected
// tab's call; a redirect names its own call instead. Call state is asked of the stack through
// InfoOf when it is needed, not cached here. Conference membership is the inConference flag in
// each call's CallData, touched under that record's lock once the record is shared; it decides
// what CallMenu offers and stops CallAction from transferring a member. Typed targets of a
// transfer or redirect pass through TargetUri before anything is sent.
constexpr int kMaxCalls = 32;

// The stack's calls, the first kMaxCalls of them: what the conference commands walk.
std::vector<int> FirstCalls()
{
    std::vector<int> calls = Stack().enumCalls();
    // With 40 calls the last 8 are dropped here, so the menus do not offer them and Merge All and
    // Separate All do not reach them.
    if (calls.size() > kMaxCalls)
        calls.resize(kMaxCalls);
    return calls;
}

std::optional<sip::CallInfo> InfoOf(int callId)
{
    sip::CallInfo info;
    // A tab without a call has id -1, so callers may pass its callId unchecked and get an empty
    // result.
    if (callId < 0 || Stack().callInfo(callId, &info) != sip::Success)
        return std::nullopt;
    return info;
}

bool IsMember(int callId)
{
    CallData* data = GetCallData(callId);
    // A call without a record counts as being outside the conference.
    if (!data)
        return false;
    std::scoped_lock lock(*data);
    return data->inConference;
}

void SetMember(CallData* data, bool member)
{
    // Null is accepted so that the result of a record lookup can be passed straight in.
    if (!data)
        return;
    std::scoped_lock lock(*data);
    data->inConference = member;
}

// The menu label of a call: display name, else user, else host of the remote address.
QString CallLabel(const sip::CallInfo& info)
{
    SipAddressParts parts;
    ParseSipAddress(info.remoteInfo, parts);
    if (!parts.displayName.isEmpty())
        return parts.displayName;
    return parts.user.isEmpty() ? parts.domain : parts.user;
}

// The target of a transfer or redirect of a call as the dial plan makes it; empty when it
// is refused or does not form a SIP address, so that nothing malformed is ever sent. A bare
// number without a domain (the local account has none) goes to the peer's host.
QString TargetUri(const QString& number, int callId)
{
    QString uri = NumberToURI(number, false);
    SipAddressParts parts;
    ParseSipAddress(uri, parts);
    // An empty user part means the number ended up as the host. For number 200 and a peer at host
    // H, the address is rebuilt from 200@H. If the peer's host is unknown, the address is emptied
    // and the check below refuses it.
    if (!uri.isEmpty() && parts.user.isEmpty() && !number.contains(u'@')) {
        const auto info = InfoOf(callId);
        SipAddressParts remote;
        if (info)
            ParseSipAddress(info->remoteInfo, remote);
        uri = remote.domain.isEmpty() ? QString()
                                      : BuildSipURI(number + u'@' + remote.domain, false, QString(), true);
    }
    if (uri.isEmpty() || !sip::verifySipUrl(AddrSpec(uri))) {
        Log::write(3, "mainDlg", QStringLiteral("Transfer target refused: %1").arg(number));
        TestTrace::note(QStringLiteral("transfer-refused"));
        return {};
    }
    return uri;
}

} // namespace

void MessagesDlg::ConnectHoldButtons()
{
    // Qt has already toggled a checkable button when clicked arrives, so the handler toggles it
    // back: an unchecked button becomes checked by the click and is set to unchecked again here.
    connect(holdButton, &QPushButton::clicked, this, [this] {
        OnHold();
        // The button shows the call's state, which the media change reports.
        holdButton->setChecked(!holdButton->isChecked());
    });
    connect(transferButton, &QPushButton::clicked, this, [this] { ShowCallMenu(false); });
    connect(conferenceButton, &QPushButton::clicked, this, [this] { ShowCallMenu(true); });

    // These hooks capture a bare this, unlike the guarded pointer in SetupChat, so they must be
    // removed before the window is destroyed.
    MessagesWindowHooks& hooks = messagesWindowHooks();
    hooks.callAction = [this](int action, const QString& number, int callId) {
        return CallAction(action, number, callId);
    };
    hooks.onHold = [this] { OnHold(); };
    hooks.onMergeAll = [this] { OnMergeAll(); };
    hooks.showCallMenu = [this](bool conference) { ShowCallMenu(conference); };
    hooks.updateRecordButton = [this](CallData* data) { UpdateRecordButton(data); };
}

void MessagesDlg::OnHold()
{
    const MessagesTab* tab = GetTab();
    const auto info = tab ? InfoOf(tab->callId) : std::nullopt;
    if (!info || info->state != sip::CallState::Confirmed)
        return;
    // LocalHold and None both count as held, the same test UpdateHoldButton uses for the button's
    // look. Any other status leads to a hold.
    if (info->mediaStatus != sip::MediaStatus::LocalHold && info->mediaStatus != sip::MediaStatus::None)
        ConferenceHold(*info);
    else
        ActivateCall(&*info);
}

bool MessagesDlg::CallAction(int action, QString number, int callId)
{
    number = number.trimmed();
    // Redirect comes before the tab checks because it works on callId alone; the ringing call need
    // not be the selected one, or have a tab.
    if (action == 3) {
        if (callId == -1)
            return false;
        if (number.isEmpty())
            number = appSettings.forwardingNumber.trimmed();
        if (number.isEmpty())
            return false;
        const QString uri = TargetUri(number, callId);
        if (uri.isEmpty())
            return false;
        const int rc = Stack().redirect(callId, AddrSpec(uri));
        Log::write(3, "mainDlg", QStringLiteral("Redirect of call %1 to %2: %3").arg(callId).arg(AddrSpec(uri)).arg(rc));
        TestTrace::note(QStringLiteral("redirect %1 %2 %3").arg(callId).arg(rc).arg(AddrSpec(uri)));
        return rc == sip::Success;
    }

    const MessagesTab* tab = GetTab();
    if (number.isEmpty() || !tab || tab->callId == -1)
        return false;
    // The id is copied because the invite below selects another tab, after which GetTab no longer
    // leads to the inviting call.
    const int ownId = tab->callId;

    if (action == 0 || action == 1) {
        // A conference member is not transferred; CallMenu disables its transfer items by the same
        // flag.
        if (IsMember(ownId))
            return false;
        const QString uri = TargetUri(number, ownId);
        if (uri.isEmpty())
            return false;
        // The parsed parts serve the attended case, which dials just the user part: a target of
        // 300@H sends the digits 300.
        SipAddressParts parts;
        ParseSipAddress(uri, parts);
        if (action == 0) {
            const int rc = Stack().transfer(ownId, AddrSpec(uri));
            TestTrace::note(QStringLiteral("transfer %1 %2").arg(ownId).arg(rc));
            return rc == sip::Success;
        }
        // Attended transfer by dialling: the PBX takes the target's user part as digits.
        if (dialerHooks().sendDTMF)
            dialerHooks().sendDTMF(parts.user, false);
        else
            Stack().sendDtmf(ownId, parts.user, sip::DtmfMethod::Rfc2833);
        return true;
    }

    if (action != 2 || !mainWindowHooks().openMessagesTab || !mainWindowHooks().openMessagesTab(number, true, false))
        return false;
    // The selected tab should now be the invited party's. If it already has a call, which also
    // covers the selection having stayed on the inviting tab, nothing is placed.
    MessagesTab* invited = GetTab();
    const auto inviting = InfoOf(ownId);
    if (!invited || invited->callId != -1 || !inviting)
        return false;
    ActivateCall(&*inviting);
    CallData* own = GetOrAttachCallData(ownId);
    SetMember(own, true);
    // The flag must be set before the call is placed: MakeCall reads it, and in single-call mode a
    // record without it would hang up all calls, the inviting one included. No lock is needed
    // while nobody else knows the record.
    auto fresh = std::make_unique<CallData>(-1);
    fresh->inConference = true;
    CallActiveTab(false, std::move(fresh));
    // The call may have failed or its tab may have been closed meanwhile, so the pointer is looked
    // up among the records before it is read.
    if (tabIndex(invited) >= 0 && invited->callId != -1)
        return true;
    // Takes back the mark set above. The record is looked up afresh, since the inviting call may
    // have ended and its record may be gone; null is harmless here.
    SetMember(GetCallData(ownId), false);
    return false;
}

void MessagesDlg::Merge(int callId)
{
    MessagesTab* tab = GetTab();
    if (!tab || tab->callId == -1 || callId == tab->callId || !Stack().isCallActive(callId))
        return;
    // The stack keeps only calls of a registered account in its conference: a merge it
    // would refuse leaves both calls as they are, and the tab says why.
    if (!CanJoinConference(tab->callId) || !CanJoinConference(callId)) {
        AddMessage(tab, Translate(QStringLiteral("Only calls of a registered account can join a conference")),
                   StatusLine, false);
        return;
    }
    // The flag lives in the call's record, so a call that has none yet gets one. Both calls are
    // marked before they are connected.
    SetMember(GetOrAttachCallData(tab->callId), true);
    SetMember(GetOrAttachCallData(callId), true);
    if (const auto info = InfoOf(callId)) {
        ConferenceConnect(*info);
        ActivateCall(&*info);
    }
}

void MessagesDlg::OnAttendedTransferTarget(int callId)
{
    const MessagesTab* tab = GetTab();
    if (!tab || tab->callId == -1 || !Stack().isCallActive(callId))
        return;
    // Here the selected call is the one transferred and callId is the call to be replaced. The
    // result is only traced.
    const int rc = Stack().transferReplaces(tab->callId, callId);
    TestTrace::note(QStringLiteral("transfer-replaces %1 %2 %3").arg(tab->callId).arg(callId).arg(rc));
}

void MessagesDlg::OnMergeAll()
{
    const MessagesTab* tab = GetTab();
    if (!tab || tab->callId == -1)
        return;
    const int own = tab->callId;
    // Merge repeats its own checks for each id, so a call that ended since the list was taken is
    // passed over. Refusals in quick succession show one line, because AddMessage drops a repeated
    // status line.
    for (int id : FirstCalls())
        if (id != own)
            Merge(id);
}

void MessagesDlg::OnSeparate()
{
    const MessagesTab* tab = GetTab();
    // One snapshot of the call serves both steps: it leaves the conference first and is then
    // activated by itself.
    if (const auto info = tab ? InfoOf(tab->callId) : std::nullopt) {
        ConferenceDisconnect(*info, nullptr, false);
        ActivateCall(&*info);
    }
}

void MessagesDlg::OnSeparateAll()
{
    const MessagesTab* tab = GetTab();
    const auto own = tab ? InfoOf(tab->callId) : std::nullopt;
    if (!own)
        return;
    // The selected call is put on hold before the others are taken out. The loop does not ask for
    // membership; it goes over the other listed calls whether or not they are in the conference.
    ConferenceHold(*own);
    for (int id : FirstCalls())
        if (id != own->id)
            if (const auto info = InfoOf(id))
                ConferenceDisconnect(*info, nullptr, false);
}

void MessagesDlg::OnDisconnect()
{
    if (const MessagesTab* tab = GetTab(); tab && tab->callId != -1)
        HangupCall(tab->callId);
}

std::unique_ptr<QMenu> MessagesDlg::CallMenu(bool conference)
{
    const MessagesTab* tab = GetTab();
    const auto own = tab ? InfoOf(tab->callId) : std::nullopt;
    if (!own)
        return nullptr;
    const bool ownConf = IsMember(own->id);
    const bool ownConfirmed = own->state == sip::CallState::Confirmed;

    struct Item {
        QString label;
        int callId;
    };
    std::vector<Item> attended, merge;
    int existingConference = -1;
    for (int id : FirstCalls()) {
        if (id == own->id)
            continue;
        const auto other = InfoOf(id);
        if (!other)
            continue;
        const bool otherConf = IsMember(id);
        const bool incoming = other->role == sip::CallRole::Uas;
        const bool confirmed = other->state == sip::CallState::Confirmed;
        // An outgoing call that is not yet confirmed gets no label, as it can enter neither list.
        const QString label = (incoming || confirmed) ? CallLabel(*other) : QString();
        // A ringing incoming call qualifies as a transfer target, while an outgoing one must be
        // confirmed. Membership on either side rules the pair out.
        if ((incoming || confirmed) && !ownConf && !otherConf)
            attended.push_back({label, id});
        if (!ownConfirmed || !confirmed)
            continue;
        if (!otherConf)
            merge.push_back({label, id});
        else if (!ownConf && existingConference == -1) {
            // Seen from outside, a conference is one entry, standing on the first member found;
            // merging with that member joins it. If the selected call is itself a member, the
            // other members are not listed.
            existingConference = id;
            merge.push_back({Translate(QStringLiteral("Conference")), id});
        }
    }
    // An existing conference is the sole choice for a call outside it. With call 1 selected, 2 and
    // 3 in conference and 4 confirmed alone, the list holds "Conference" (2) and 4, and is cut to
    // "Conference".
    if (!ownConf && existingConference != -1 && merge.size() > 1)
        merge = {{Translate(QStringLiteral("Conference")), existingConference}};

    // The window is the Qt parent, yet the caller owns the menu: deleting it early also detaches
    // it from the window. Submenus go with it.
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](QMenu* into, const char* name, const char* text, bool enabled) {
        QAction* action = into->addAction(Translate(QString::fromLatin1(text)));
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };
    auto addList = [&](const char* name, const char* text, const std::vector<Item>& items, const char* itemName,
                       std::function<void(int)> command) {
        QMenu* sub = menu->addMenu(Translate(QString::fromLatin1(text)));
        sub->setObjectName(QLatin1String(name));
        sub->menuAction()->setObjectName(QLatin1String(name));
        sub->setEnabled(!items.empty());
        for (const Item& item : items) {
            QAction* action = sub->addAction(item.label);
            action->setObjectName(QLatin1String(itemName));
            action->setData(item.callId);
            // The command and id are captured by value, because addList has long returned when an
            // entry is chosen.
            connect(action, &QAction::triggered, this, [command, id = item.callId] { command(id); });
        }
    };
    if (!conference) {
        connect(add(menu.get(), "callTransfer", "Call Transfer", !ownConf), &QAction::triggered, this,
                [this] { ShowTransferDialog(this, 0, -1, nullptr); });
        addList("attendedTransfer", "Attended Transfer", attended, "attendedTransferTarget",
                [this](int id) { OnAttendedTransferTarget(id); });
        return menu;
    }
    // A call outside an existing conference must be merged into it first; inviting from there
    // would start a second one.
    connect(add(menu.get(), "inviteToConference", "Invite to Conference",
                ownConfirmed && (ownConf || existingConference == -1)),
            &QAction::triggered, this, [this] { ShowTransferDialog(this, 2, -1, nullptr); });
    addList("merge", "Merge", merge, "conferenceTarget", [this](int id) { Merge(id); });
    // The merge list only decides whether this is enabled; OnMergeAll walks the stack's calls
    // itself.
    connect(add(menu.get(), "mergeAll", "Merge All", !merge.empty()), &QAction::triggered, this,
            [this] { OnMergeAll(); });
    menu->addSeparator();
    connect(add(menu.get(), "separate", "Separate", ownConf), &QAction::triggered, this, [this] { OnSeparate(); });
    connect(add(menu.get(), "separateAll", "Separate All", ownConf), &QAction::triggered, this,
            [this] { OnSeparateAll(); });
    connect(add(menu.get(), "disconnect", "Disconnect", ownConf), &QAction::triggered, this,
            [this] { OnDisconnect(); });
    return menu;
}

void MessagesDlg::ShowCallMenu(bool conference)
{
    std::unique_ptr<QMenu> menu = CallMenu(conference);
    // The menu is null without a selected call. Otherwise exec blocks until the menu closes, so
    // the local pointer keeps it alive while it is open.
    if (menu)
        menu->exec(QCursor::pos());
}
