// CmainDlg: call-state and media-state handling, transfer progress, the call clock, the
// local ring-back, post-dial digits, dialling and the shortcut actions.
#include "main/CmainDlg.h"

#include "contacts/CallLogHooks.h"
#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/CallQuality.h"
#include "engine/Dtmf.h"
#include "engine/EngineState.h"
#include "engine/ErrorMessages.h"
#include "engine/HttpRequest.h"
#include "engine/SipUri.h"
#include "engine/UrlTemplates.h"
#include "main/CommandLine.h"
#include "main/TestTrace.h"
#include "main/TimerIds.h"
#include "main/UserMessages.h"
#include "main/WindowHooks.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "settings/SipAddress.h"
#include "settings/SystemHelpers.h"
#include "sip/Sip.h"
#include "windows/Transfer.h"

#include <QCoreApplication>
#include <QTimer>

#include <mutex>

namespace {

// Turns the stack's call events into tabs, status texts, sounds and log entries, and places
// outgoing calls. Events enter at OnCallState, OnCallMediaState and OnTransferStatus, which ask
// addTab for the call's tab and reach other windows through hook tables whose entries may be
// empty. Confirmed starts the clock and the post-dial timer; Disconnected ends timers, tones and
// recording. An outgoing call runs from MakeCall through OpenMessagesTab to startCall or
// PlaceCallDirect, with the address, post-dial text and tab handed on in members.
constexpr int kRingbackPeriodMs = RingbackPeriodMs;
constexpr int kCallClockPeriodMs = CallClockPeriodMs;
constexpr int kMediaGone = 4;  // a tab's media status once its call has ended
// Counted in UTF-8 bytes, not characters: 500 letters of two bytes each make 1000 bytes and are
// refused.
constexpr int kUriMaxBytes = 900;

using sip::CallRole;
using sip::CallState;
using sip::MediaStatus;

bool IsIncoming(const sip::CallInfo& info)
{
    return info.role == CallRole::Uas;
}

QString UserPart(const QString& address)
{
    SipAddressParts parts;
    ParseSipAddress(address, parts);
    return parts.user;
}

// Early passes on the call's last status text, "Ringing" for instance, through the translation.
// States without a case, Disconnected among them, give an empty text, which OnCallState takes as
// no line to add to the tab.
QString StatusTextOf(const sip::CallInfo& info)
{
    switch (info.state) {
    case CallState::Calling: return Translate(QStringLiteral("Calling")) + QStringLiteral("...");
    case CallState::Incoming: return Translate(QStringLiteral("Incoming Call"));
    case CallState::Early: return Translate(info.lastStatusText);
    case CallState::Connecting: return QStringLiteral("%1...").arg(Translate(QStringLiteral("Connecting")));
    case CallState::Confirmed: return Translate(QStringLiteral("Connected"));
    default: return {};
    }
}

// A command configured for a call event, with the remote user as its one argument. It never
// blocks the user-interface thread.
void RunCallCommand(const QString& command, const QString& user)
{
    if (!command.isEmpty())
        RunCommand(command, user, true);
}

} // namespace

// The order matters: the record is read first, then timers and commands run, then the tab is found
// and filled, and the teardown comes last so that the steps before it can still use the call's
// record. The record may be null, and code that reads it here tests for that.
void CmainDlg::OnCallState(const CallEvent& event)
{
    const sip::CallInfo& info = *event.info;
    CallData* data = event.data;
    const CallState state = info.state;
    const bool incoming = IsIncoming(info);
    const QString address = info.remoteInfo;
    const QString user = UserPart(address);
    MessagesWindowHooks& tabs = messagesWindowHooks();
    TestTrace::note(QStringLiteral("call-state %1 %2 %3").arg(info.id).arg(info.stateText).arg(info.lastStatus));

    // What the handling needs of the call's record is read (and written) at once under its
    // lock; the steps below call the stack and other calls' records, never under it.
    bool hasPostDial = false;
    bool autoAnswering = false;
    if (data) {
        std::scoped_lock lock(*data);
        // Only Confirmed sets this, and encryption counts only together with media.
        // UpdateCallClock reads it later to choose between the plain and the encrypted icons.
        if (state == CallState::Confirmed)
            data->mediaEncrypted = info.hasMedia && info.mediaEncryption != sip::MediaEncryption::None ? 1 : 0;
        hasPostDial = !data->postDialDigits.isEmpty();
        autoAnswering = data->autoAnswering;
    }
    {
        // Passing -1 cancels whichever call waits, not just this one: once a call connects, a
        // timer must not answer or forward another one.
        if (state == CallState::Connecting || state == CallState::Confirmed)
            CancelAutoAnswerAndForward(-1);

        const QString statusText = StatusTextOf(info);

        if (state == CallState::Calling)
            RunCallCommand(appSettings.cmdOutgoingCall, user);

        if (state == CallState::Confirmed) {
            StartCallClock();
            if (incoming)
                RunCallCommand(appSettings.cmdCallAnswer, user);
            RunCallCommand(appSettings.cmdCallStart, user);
            if (hasPostDial)
                StartPostDialTimer(info.id, 1000);
        }

        const int callIcon = incoming ? 155 : 157;
        // Confirmed is left to the call clock, which writes its own text and icon. Single mode
        // sets the same status further down, after the tab work.
        if (!appSettings.singleMode && state != CallState::Confirmed && state != CallState::Disconnected)
            UpdateStatus(statusText, callIcon, false);

        // The local ring-back, for outgoing calls that ring without early media.
        if (!incoming) {
            // 180 is SIP's Ringing. Once media flows, the far end can supply its own tone, and a
            // local one would sound over it. A call that first reports 180 without media joins the
            // list; when it later gets early media or an answer, the other branch takes it out.
            if (info.lastStatus == 180 && !info.hasMedia && state != CallState::Disconnected) {
                // All ringing calls share one tone: the first id starts it and the last removal
                // stops it. With calls 5 and 6 ringing, an answer on 5 leaves 6 in the list and
                // the tone goes on.
                if (ringbackCalls.isEmpty()) {
                    ringbackCalls.append(info.id);
                    StartRingback();
                } else if (!ringbackCalls.contains(info.id)) {
                    ringbackCalls.append(info.id);
                }
            } else if (ringbackCalls.removeAll(info.id) > 0 && ringbackCalls.isEmpty()) {
                StopRingback();
            }
        }

        // Silent and hidden mode count only while this window is not visible; once it is shown,
        // they no longer force a tab into the background.
        const bool hiddenAway = (appSettings.silent || appSettings.hiddenMode) && !isVisible();
        bool background = state == CallState::Incoming || state == CallState::Early
            || state == CallState::Disconnected || appSettings.singleMode || hiddenAway;
        // An auto-answered call reaches Connecting and Confirmed without the user doing anything,
        // so those states alone must not bring it forward.
        if (autoAnswering && !appSettings.bringToFrontOnIncoming)
            background = true;
        // Single mode activates an outgoing call's tab from its first state on and an incoming one
        // only once it is being answered. Otherwise both directions wait for Connecting, so a call
        // that merely rings does not ask for the selection.
        bool activate;
        if (appSettings.singleMode)
            activate = incoming ? (state == CallState::Connecting || state == CallState::Confirmed)
                                : state != CallState::Disconnected;
        else
            activate = state == CallState::Connecting || state == CallState::Confirmed;

        CallTabHandle tab = nullptr;
        if (tabs.addTab)
            tab = tabs.addTab(address, activate, &info, data, background, state == CallState::Disconnected, QString());

        // Comes after addTab, so the new call's tab has been asked for before the calls are
        // merged.
        if (state == CallState::Confirmed && !appSettings.singleMode && appSettings.AC && tabs.onMergeAll)
            tabs.onMergeAll();

        // Missed means never connected. 486 is SIP's Busy Here, so a call that ended as busy
        // leaves no notice, while one the caller gave up, ending with 487, does.
        if (state == CallState::Disconnected && incoming && info.connectDurationMs == 0 && info.lastStatus != 486)
            missedCallNotice = true;

        if (tab) {
            if (state == CallState::Disconnected) {
                if (tabs.setTabMediaStatus)
                    tabs.setTabMediaStatus(tab, kMediaGone);
            } else if (tabs.tabCallLogEntry) {
                // Reached at several states of the same call, not once per call; the SIP Call-ID
                // goes along so that the log can tell which call an entry belongs to.
                QString number, name;
                tabs.tabCallLogEntry(tab, &number, &name);
                CallLogHooks::AddCall(number, name, incoming ? 1 : 0, info.callId);
            }
        }

        if (appSettings.singleMode && state != CallState::Disconnected) {
            if (state != CallState::Confirmed)
                UpdateStatus(statusText, callIcon, false);
            SelectTab(0);
            if (tabs.updateCallButtons)
                tabs.updateCallButtons(info, data);
        }

        if (state == CallState::Disconnected) {
            // Gets the record before the cleanup below cancels its timer and stops its recording.
            if (tabs.onCallEnded)
                tabs.onCallEnded(info, data);
        } else if (tab && !statusText.isEmpty() && tabs.addMessage) {
            tabs.addMessage(tab, statusText, 2, state == CallState::Incoming || state == CallState::Early);
        }

        // The two flags say whether the call has ended and whether it was ever connected: an
        // unanswered call passes true and false, one hung up after talking true and true, one just
        // being answered false first.
        if (incoming && state != CallState::Incoming && state != CallState::Early && ringHooks().callStoppedRinging)
            ringHooks().callStoppedRinging(info.id, state == CallState::Disconnected, info.connectDurationMs > 0);

        if (state == CallState::Disconnected) {
            // Whatever holds the call's tab, nothing of the call outlives it: its timers and
            // its recording end here; the record itself goes with the event.
            postDialTimers.erase(info.id);
            DestroyTones(info.id);
            if (data) {
                bool recording;
                {
                    std::scoped_lock lock(*data);
                    data->durationTimer.cancel();
                    // -1 stands for no recorder. The answer is copied out so that the hook below
                    // runs without the record's lock.
                    recording = data->recorderId != -1;
                }
                if (recording && callControlHooks().stopRecording)
                    callControlHooks().stopRecording(data, true);
            }
        }
    }

    // Counted last, after onCallEnded has dealt with an ended call, so the record button and the
    // headset lights follow the state this event leaves behind.
    const int calls = tabs.getCallsCount ? tabs.getCallsCount() : Stack().callCount();
    if (dialerHooks().enableRecordButton)
        dialerHooks().enableRecordButton(calls > 0);
    if (appSettings.headsetSupport && ringHooks().headsetLights)
        ringHooks().headsetLights(calls > 0, ringHooks().anyRinging && ringHooks().anyRinging());
}

// Compares the new media status with the one stored at the tab, adds a line for a hold or a return
// from it, and only then stores the new one. Storing it first would make both equal, and the line
// about the active call would never appear.
void CmainDlg::OnCallMediaState(const CallEvent& event)
{
    const sip::CallInfo& info = *event.info;
    MessagesWindowHooks& tabs = messagesWindowHooks();
    TestTrace::note(QStringLiteral("media-state %1 %2").arg(info.id).arg(int(info.mediaStatus)));
    if (tabs.updateHoldButton)
        tabs.updateHoldButton(info);
    CallTabHandle tab = tabs.addTab ? tabs.addTab(info.remoteInfo, false, &info, event.data, true, true, QString()) : nullptr;
    if (tab) {
        // Without the hook the status reads as kMediaGone, which suppresses the line about the
        // active call. A stored LocalHold followed by Active gives that line; Active followed by
        // Active gives none.
        const int stored = tabs.tabMediaStatus ? tabs.tabMediaStatus(tab) : kMediaGone;
        const int now = int(info.mediaStatus);
        QString line;
        switch (info.mediaStatus) {
        case MediaStatus::RemoteHold: line = QStringLiteral("Call on Remote Hold"); break;
        case MediaStatus::LocalHold: line = QStringLiteral("Call on Local Hold"); break;
        case MediaStatus::None: line = QStringLiteral("Call on Hold"); break;
        case MediaStatus::Active:
            if (stored != kMediaGone && stored != now)
                line = QStringLiteral("Call is Active");
            break;
        case MediaStatus::Error: break;
        }
        if (!line.isEmpty() && tabs.addMessage)
            tabs.addMessage(tab, Translate(line), 2, true);
        if (tabs.setTabMediaStatus)
            tabs.setTabMediaStatus(tab, now);
    }
    // The call's tone generator goes with its active media.
    if (info.mediaStatus != MediaStatus::Active)
        DestroyTones(info.id);
    if (info.mediaStatus == MediaStatus::Active || info.mediaStatus == MediaStatus::RemoteHold) {
        if (dialerHooks().startLevelMeters)
            dialerHooks().startLevelMeters();
        if (dialerHooks().applyLevels)
            dialerHooks().applyLevels();
    }
}

// Each progress text goes to the call's tab. A 2xx code means the transfer went through, so this
// side's call is hung up; provisional codes such as 180 and failures such as 486 leave the call
// up, and the user can go on with it.
void CmainDlg::OnTransferStatus(const TransferStatusEvent& event)
{
    MessagesWindowHooks& tabs = messagesWindowHooks();
    TestTrace::note(QStringLiteral("transfer-status %1 %2").arg(event.info->id).arg(event.code));
    CallTabHandle tab =
        tabs.addTab ? tabs.addTab(event.info->remoteInfo, false, event.info.get(), event.data, true, true, QString()) : nullptr;
    if (tab && tabs.addMessage)
        tabs.addMessage(tab, event.text, 2, false);
    if (event.code >= 200 && event.code < 300) {
        if (tab && tabs.addMessage)
            tabs.addMessage(tab, Translate(QStringLiteral("Call transfered successfully, disconnecting call")), 2, false);
        HangupCall(event.info->id);
    }
}

// ---- call clock, ring-back, post-dial digits ----------------------------------------------

void CmainDlg::StartCallClock()
{
    // The clock shows at once, then every second.
    QTimer::singleShot(0, this, &CmainDlg::UpdateCallClock);
    // SetTimer replaces a running timer of the same id, so a second connected call restarts the
    // clock instead of adding another.
    SetTimer(IDT_CALL_CLOCK, kCallClockPeriodMs, false);
}

// Rebuilds the status from the stack at each tick and keeps no count of its own, so nothing has to
// tell it that a call ended: the first tick without a connected call kills the timer. One call
// shows its time, several show only their number, such as "Connected (2)".
void CmainDlg::UpdateCallClock()
{
    // The connected calls: the last one confirmed is the one shown.
    int confirmed = 0;
    sip::CallInfo shown;
    for (int id : Stack().enumCalls()) {
        sip::CallInfo info;
        // A call may end between the listing and this query; a failed query simply leaves it out.
        if (Stack().callInfo(id, &info) == sip::Success && info.state == CallState::Confirmed) {
            ++confirmed;
            // The shortest connected time marks the call confirmed last: of two calls at 90 s and
            // 12 s, the second is kept.
            if (confirmed == 1 || info.connectDurationMs < shown.connectDurationMs)
                shown = info;
        }
    }
    if (confirmed == 0) {
        KillTimer(IDT_CALL_CLOCK);
        return;
    }
    QString text;
    int icon = 150;
    const int seconds = int(shown.connectDurationMs / 1000);
    // The record matters only when a single call is shown. When it is null, the defaults below
    // give the plain time without hold, encryption or quality.
    CallData* data = confirmed == 1 && engineStarted ? GetCallData(shown.id) : nullptr;
    if (confirmed > 1) {
        text = QStringLiteral("%1 (%2)").arg(Translate(QStringLiteral("Connected"))).arg(confirmed);
    } else {
        int holdSeconds = -1;
        bool encrypted = false;
        float mos = 0;
        bool rated = false;
        if (data) {
            {
                std::scoped_lock lock(*data);
                holdSeconds = data->holdSeconds;
                encrypted = data->mediaEncrypted != 0;
            }
            // The estimate reads the stack: after the lock.
            rated = seconds > 0 && holdSeconds == -1 && EstimateMOS(data, &mos);
        }
        // -1 means not on hold; otherwise the value is the call's age in seconds when the hold
        // began. At 95 s with a value of 60, the text shows 35 s on hold out of 95 s.
        if (holdSeconds != -1) {
            text = QStringLiteral("%1 %2 / %3")
                       .arg(Translate(QStringLiteral("Hold")), FormatDuration(seconds - holdSeconds, true),
                            FormatDuration(seconds, true));
            icon = 163;
        } else {
            text = QStringLiteral("%1 %2").arg(Translate(QStringLiteral("Connected")), FormatDuration(seconds, true));
            if (encrypted)
                icon = 185;
            // A poor estimate replaces the icon, and the lower limit has to be tested first
            // because its values also pass the second test. An estimate of 1.8 gives 216, or 218
            // when encrypted; 2.7 gives 217 or 219; above 3.0 the icon stays 150 or 185.
            if (rated && mos <= 2.0f)
                icon = encrypted ? 218 : 216;
            else if (rated && mos <= 3.0f)
                icon = encrypted ? 219 : 217;
        }
    }
    UpdateStatus(text, icon, false);
}

void CmainDlg::StartRingback()
{
    // The first ring plays at once.
    QTimer::singleShot(0, this, &CmainDlg::OnRingbackTimer);
    SetTimer(IDT_RINGBACK, kRingbackPeriodMs, false);
}

void CmainDlg::OnRingbackTimer()
{
    // The single shot queued by StartRingback is not stopped by StopRingback, so it can still fire
    // after the last call has left the list; this test keeps it silent.
    if (ringbackCalls.isEmpty())
        return;
    TestTrace::note(QStringLiteral("ringback"));
    if (ringHooks().playRingback)
        ringHooks().playRingback();
}

void CmainDlg::StopRingback()
{
    KillTimer(IDT_RINGBACK);
    // Only the ring-back: a ring tone that started meanwhile keeps playing.
    StopEventSound(7);
}

void CmainDlg::StartPostDialTimer(int callId, int ms)
{
    // The timer belongs to the call's record: a later call with the same id never gets its digits.
    CallData* owner = GetCallData(callId);
    auto& timer = postDialTimers[callId];
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, callId, owner] { OnPostDialTimer(callId, owner); });
    timer->start(ms);
}

// Sends the post-dial digits chunk by chunk: each "," waits a second; the first chunk (before
// the dialled comma) is empty, so the first digits go out about 2 s after the call connected.
void CmainDlg::OnPostDialTimer(int callId, CallData* owner)
{
    CallData* data = GetCallData(callId);
    // The call may have ended since the timer was set, and its id may belong to another call by
    // now. The owner pointer is only compared, never followed, because the record it names may
    // already be freed.
    if (!StackRunning() || !Stack().isCallActive(callId) || !data || data != owner) {
        postDialTimers.erase(callId);
        return;
    }
    QString chunk;
    bool more;
    {
        std::scoped_lock lock(*data);
        // Takes the chunk out of the record, so the text shrinks with each step and what is left
        // decides whether another timer is needed.
        chunk = TakePostDialChunk(data->postDialDigits);
        more = !data->postDialDigits.isEmpty();
    }
    if (!chunk.isEmpty())
        DialDTMF(callId, chunk);
    // The wait is 200 ms for each character sent plus 1000 ms for the comma, so one chunk's tones
    // can finish before the next. Four digits wait (4 + 5) * 200 = 1800 ms, an empty chunk 1000
    // ms.
    if (more)
        StartPostDialTimer(callId, int(chunk.size() + 5) * 200);
    else
        postDialTimers.erase(callId);
}

// ---- dialling -------------------------------------------------------------------------------

bool CmainDlg::MakeCall(const QString& number, bool video, bool rawNumber)
{
    MessagesWindowHooks& tabs = messagesWindowHooks();
    const int calls = tabs.getCallsCount ? tabs.getCallsCount() : Stack().callCount();
    if (appSettings.singleMode && calls > 0) {
        // Only one call at a time: the Phone tab comes forward instead.
        TestTrace::note(QStringLiteral("single-mode-refused"));
        SelectTab(0);
        return false;
    }
    // Either account is enough to go on; which one carries the call is decided later from the
    // address.
    if (!Stack().isAccountValid(pjAccountId) && !Stack().isAccountValid(pjLocalAccountId)) {
        // Loading account 1 serves only to tell the two errors apart: a stored account that is not
        // in use is reported as disabled, none at all as not found.
        SipAccount first;
        ShowErrorMessage(appSettings.LoadAccount(1, first) ? sip::ErrAccountDisabled : sip::ErrAccountNotFound, this);
        return false;
    }
    if (!OpenMessagesTab(number, true, rawNumber))
        return false;
    // Both ways depend on the OpenMessagesTab call above: startCall takes the tab it opened,
    // PlaceCallDirect the address and post-dial text it stored. Without a successful call there,
    // they would work with those of an earlier number.
    return tabs.startCall ? tabs.startCall(lastOpenedTab, video) : PlaceCallDirect(video);
}

// All checks come before the members are written, and each failed one shows its error and returns
// false. The members then still hold the values of an earlier number, so a caller must not place a
// call after false.
bool CmainDlg::OpenMessagesTab(const QString& number, bool forCall, bool rawNumber)
{
    QString postDial;
    const QString uri = NumberToURI(number, rawNumber, &postDial);
    if (!engineStarted || !StackRunning()) {
        ShowErrorMessage(sip::ErrNotInitialized, this);
        return false;
    }
    if (uri.toUtf8().size() > kUriMaxBytes) {
        ShowErrorMessage(sip::ErrUriTooLong, this);
        return false;
    }
    if (uri.isEmpty() || !sip::verifySipUrl(AddrSpec(uri))) {
        ShowErrorMessage(sip::ErrInvalidUri, this);
        return false;
    }
    // A tab opened for a message rather than a call is never sent to the background here, whatever
    // the mode.
    const bool background =
        forCall && (appSettings.singleMode || ((appSettings.silent || appSettings.hiddenMode) && !isVisible()));
    MessagesWindowHooks& tabs = messagesWindowHooks();
    // Cleared before addTab is tried, so that a failure or a missing messages window leaves no
    // handle of an earlier tab.
    lastOpenedTab = nullptr;
    openedUri = uri;
    openedPostDial = postDial;
    if (!tabs.addTab)
        return true;  // no messages window: PlaceCallDirect places the call
    lastOpenedTab = tabs.addTab(uri, true, nullptr, nullptr, background, false, number);
    if (!lastOpenedTab)
        return false;
    if (tabs.setTabPostDial)
        tabs.setTabPostDial(lastOpenedTab, postDial);
    return true;
}

// Places the call of the last opened address through the stack itself, while there is no
// messages window to do it: the call's record carries the post-dial digits.
bool CmainDlg::PlaceCallDirect(bool video)
{
    // The account and the final address are chosen together, from the address OpenMessagesTab
    // stored. No record exists yet, so a failure here has nothing to undo.
    int account = -1;
    QString target;
    if (!SelectAccountForURI(openedUri, &account, &target)) {
        ShowErrorMessage(sip::ErrAccountNotFound, this);
        return false;
    }
    // The id starts as -1 because the stack assigns one only in makeCall. The record must exist
    // before that call, since the stack is given its pointer in the options.
    auto data = std::make_unique<CallData>(-1);
    data->postDialDigits = openedPostDial;
    if (video)
        ShowVideoPreview();
    sip::CallOptions options;
    options.video = video;
    options.userData = data.get();
    int callId = -1;
    const int status = Stack().makeCall(account, AddrSpec(target), options, &callId);
    TestTrace::note(QStringLiteral("make-call %1").arg(status));
    // Without a call id the record is freed on return. With an id still tied to this record, the
    // link is cut first, so the stack keeps no pointer to freed memory. With an id no longer tied
    // to it, the record belongs to the call's last event and must not be freed here.
    if (status != sip::Success) {
        // The record goes unless the stack reported the call (and its end) meanwhile.
        if (callId != -1 && GetCallData(callId) == data.get())
            Stack().setCallUserData(callId, nullptr);
        else if (callId != -1)
            data.release();  // handed over to the call's last state
        ShowErrorMessage(status, this);
        return false;
    }
    data.release();  // the call holds it until its last state
    return true;
}

// "100 hello there" sends "hello there" to 100, while "100" alone goes into the dialer's history
// and is called. A text without a number ends here with no notice.
void CmainDlg::DialOrMessage(const QString& text)
{
    // Split at the first blank outside quotes: a quoted number keeps its blanks.
    QString number;
    QString message;
    commandline::SplitNumberAndMessage(text, &number, &message);
    if (number.isEmpty())
        return;
    if (!message.isEmpty()) {
        MessagesWindowHooks& tabs = messagesWindowHooks();
        if (tabs.sendInstantMessage) {
            tabs.sendInstantMessage(number, message);
            return;
        }
        // No messages window: the text goes out through the stack.
        int account = -1;
        QString target;
        int messageId = -1;
        // The condition keeps sendMessage from running with an unset account: account and target
        // are used only when the selection succeeded. A failure on this path is only logged, with
        // no error box.
        const int status = SelectAccountForURI(NumberToURI(number, false), &account, &target)
            ? Stack().sendMessage(account, AddrSpec(target), message, QStringLiteral("text/plain"), nullptr, &messageId)
            : int(sip::ErrAccountNotFound);
        TestTrace::note(QStringLiteral("send-message %1").arg(status));
        if (status != sip::Success)
            Log::write(1, "mainDlg", QStringLiteral("Message not sent: ") + sip::errorText(status));
        return;
    }
    if (dialerHooks().addToHistory)
        dialerHooks().addToHistory(number);
    MakeCall(number, false, false);
}

int CmainDlg::GetCurrentCallId() const
{
    const MessagesWindowHooks& tabs = messagesWindowHooks();
    return tabs.currentCallId ? tabs.currentCallId() : -1;
}

// ---- shortcut actions -----------------------------------------------------------------------

void ExecuteShortcut(const Shortcut& shortcut)
{
    if (!mainDialog)
        return;
    // The type is compared with regard to case, and one that matches no branch does nothing.
    const QString& type = shortcut.type;
    const QString& number = shortcut.number;
    MessagesWindowHooks& tabs = messagesWindowHooks();
    // The -1 passed along names no particular call.
    auto callAction = [&](int action) {
        if (tabs.callAction)
            tabs.callAction(action, number, -1);
        else
            Log::write(3, "mainDlg", QStringLiteral("Call action %1 needs the messages window").arg(action));
    };
    auto transferDialog = [](int mode) { ShowTransferDialog(mainDialog, mode, -1, nullptr); };
    if (type == u"call") {
        mainDialog->MakeCall(number, false, false);
    } else if (type == u"video") {
        mainDialog->MakeCall(number, true, false);
    } else if (type == u"message") {
        mainDialog->OpenMessagesTab(number, false, false);
    } else if (type == u"dtmf") {
        if (dialerHooks().sendDTMF)
            dialerHooks().sendDTMF(number, false);
        else
            Log::write(3, "mainDlg", QStringLiteral("DTMF needs the dialer"));
    } else if (type == u"transfer") {
        // An empty number opens the transfer window to ask for the target; a stored number acts at
        // once. The window's modes and the call actions use the same numbers, 0 and 1, for the two
        // kinds of transfer.
        number.isEmpty() ? transferDialog(0) : callAction(0);
    } else if (type == u"attendedTransfer") {
        number.isEmpty() ? transferDialog(1) : callAction(1);
    } else if (type == u"conference") {
        callAction(2);
    } else if (type == u"runBatch") {
        // Stays "-" when there is no current call or its details cannot be read, so the command
        // still gets an argument.
        QString caller = QStringLiteral("-");
        sip::CallInfo info;
        const int callId = mainDialog->GetCurrentCallId();
        if (callId != -1 && Stack().callInfo(callId, &info) == sip::Success)
            caller = UserPart(info.remoteInfo);
        RunCommand(number, caller, true);
    } else if (type == u"callURL" || type == u"popURL") {
        // Without a current call every call value is empty.
        SipAddressParts remote;
        sip::CallInfo info;
        const int callId = mainDialog->GetCurrentCallId();
        if (callId != -1 && Stack().callInfo(callId, &info) == sip::Success)
            ParseSipAddress(info.remoteInfo, remote);
        // For these two types the number field holds a URL template. Account values go in first
        // and the call's values second, so text that comes from the remote side never passes
        // through the account expansion.
        const QString url = ExpandCallURLTemplate(ExpandAccountURLTemplate(number), &remote);
        if (type == u"callURL")
            StartHttpRequest(nullptr, QEvent::None, url, false, QString(), QString(), QString(), 0);
        else
            OpenURL(url);
    }
}
