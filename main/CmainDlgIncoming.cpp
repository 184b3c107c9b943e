// CmainDlg: incoming calls on the window side (ringing, automatic answer, forwarding), the
// incoming-call windows, answering, the media keys, and the clipboard copy of the lists.
#include "main/CmainDlg.h"

#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "engine/Headset.h"
#include "main/TestTrace.h"
#include "main/TimerIds.h"
#include "main/TrayIcon.h"
#include "main/WindowHooks.h"
#include "main/UserMessages.h"
#include "platform/DesktopNotification.h"
#include "platform/Log.h"
#include "platform/MediaKeys.h"
#include "settings/LanguagePack.h"
#include "settings/RingtoneFile.h"
#include "settings/Settings.h"
#include "settings/SipAddress.h"
#include "settings/SystemHelpers.h"
#include "sip/Sip.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QPointer>

#include <mutex>

namespace {

// Carries an incoming call from its first event to an answer, a redirect or a refusal.
// OnIncomingCall tries forwarding, then automatic answering, and only when neither takes the call
// does it ask for a window and start the sound. Answers from the headset, the media keys and
// AutoAnswer go to OnAnswerCall directly or as a posted AnswerCallEvent. The windows stand in
// ringinDlgs in order of arrival, and PruneRinginDlgs runs before one is picked, so that a call
// that has stopped ringing is not acted on. The waiting ids (automatic answer, forward, tone) hold
// -1 when nothing waits.
bool Ringing(const sip::CallInfo& info)
{
    return info.role == sip::CallRole::Uas
        && (info.state == sip::CallState::Incoming || info.state == sip::CallState::Early);
}

// The calls other than `except` that are up or being placed (ringing calls do not count).
int OtherCallsCount(int except)
{
    // With call 1 connected, call 2 ringing and call 3 given as `except`, the result is 1. A call
    // whose info can no longer be read is not counted.
    int count = 0;
    for (int id : Stack().enumCalls()) {
        sip::CallInfo info;
        if (id != except && Stack().callInfo(id, &info) == sip::Success
            && info.state != sip::CallState::Disconnected && !Ringing(info))
            ++count;
    }
    return count;
}

// The call the user is talking in: the first connected one, else the first being placed.
int ActiveCallId()
{
    // A call being placed is only remembered, because a connected one later in the list wins: call
    // 1 being placed and call 2 connected give 2. With neither, -1 is returned.
    int placing = -1;
    for (int id : Stack().enumCalls()) {
        sip::CallInfo info;
        if (Stack().callInfo(id, &info) != sip::Success || Ringing(info)
            || info.state == sip::CallState::Disconnected)
            continue;
        if (info.state == sip::CallState::Confirmed)
            return id;
        if (placing == -1)
            placing = id;
    }
    return placing;
}

// Another program's window has the focus.
bool ForeignForeground()
{
    // Qt reports only this program's windows, so null means that none of them is active.
    return QApplication::activeWindow() == nullptr;
}

} // namespace

// Each step that fails falls through to the next: a call that cannot be forwarded may still be
// answered automatically, and one refused there rings as usual.
void CmainDlg::OnIncomingCall(const CallEvent& event)
{
    const sip::CallInfo& info = *event.info;
    const int callId = info.id;
    SipAddressParts caller;
    ParseSipAddress(info.remoteInfo, caller);
    appSettings.lastCallNumber = caller.user;
    appSettings.lastCallHasVideo = false;
    TestTrace::note(QStringLiteral("incoming %1").arg(callId));

    bool forwardNow = false;
    bool autoAnswering = false;
    // The flags are copied so that the lock is released before AutoAnswer takes its own.
    // autoAnswering is cleared here and set again only when AutoAnswer goes through; otherwise a
    // call later answered by hand would be treated by OnAnswerCall as an automatic one.
    if (CallData* data = event.data) {
        std::scoped_lock lock(*data);
        forwardNow = data->forwardNow;
        autoAnswering = data->autoAnswering;
        data->autoAnswering = false;
    }

    if (forwardNow && ForwardCall(callId))
        return;
    if (autoAnswering && AutoAnswer(callId, false))
        return;
    // Posted, so the window is built after this handler has returned. The call may have ended by
    // then, which OnShowRingin checks. In hidden mode there is no window, but the sound below
    // still plays.
    if (!appSettings.hiddenMode)
        QCoreApplication::postEvent(this, new CallIdEvent(UM_SHOW_RINGIN, callId));
    // 180 is SIP's provisional "Ringing"; the final response follows when the call is answered or
    // refused.
    Stack().answer(callId, 180);
    // A call that arrives while the messages window holds a call waits: it gets the short
    // call-waiting tone instead of the ring tone.
    const bool waiting = CallsCount() > 0;
    if (!waiting) {
        if (!appSettings.ringingSound.isEmpty()) {
            const QString ringtone = RingtoneFilePath(appSettings.ringingSound);
            PlayEventSound(0, &ringtone);
        } else {
            PlayEventSound(5);
        }
    }
    if (appSettings.headsetSupport)
        HidSetRing(true);
    if (!appSettings.cmdCallRing.isEmpty())
        RunCommand(appSettings.cmdCallRing, caller.user, true);
    // With localDTMF off, a waiting call makes no sound here.
    if (waiting && appSettings.localDTMF)
        PlayEventSound(6);
}

// True means the call is taken care of and the caller must not ring; false leaves it ringing. With
// localDTMF on it runs twice: the first pass starts the tone, the second, with toneDone set,
// repeats the checks and answers.
bool CmainDlg::AutoAnswer(int callId, bool toneDone)
{
    if (OtherCallsCount(callId) > 0)
        return false;  // no automatic answer while another call is up
    if (!toneDone && appSettings.localDTMF) {
        // The answer follows the end of this very tone: the end of a sound it cuts answers
        // nothing.
        toneAnswerCallId = callId;
        PlayEventSound(6, nullptr, [this, callId] {
            // If call 6 starts its tone while that of call 5 plays, the id is 6 and the end of the
            // first tone does nothing. ForgetWaitingCalls has the same effect by setting -1. The
            // id is cleared before answering, so one tone answers once.
            if (toneAnswerCallId == callId) {
                toneAnswerCallId = -1;
                AutoAnswer(callId, true);
            }
        });
        return true;
    }
    // Asked only now because the caller may have hung up, or the engine stopped, while the tone
    // played or the timer ran.
    sip::CallInfo info;
    if (!engineStarted || Stack().callInfo(callId, &info) != sip::Success || !Ringing(info))
        return false;
    // Must be set before the answer: OnAnswerCall reads it to decide whether the window comes to
    // the front.
    if (CallData* data = GetCallData(callId)) {
        std::scoped_lock lock(*data);
        data->autoAnswering = true;
    }
    // The end of a tone may be reported from inside its own start: the answer is posted, so
    // that it follows the tone.
    if (toneDone) {
        QCoreApplication::postEvent(this, new AnswerCallEvent(callId, info.remoteVideoCount));
        return true;
    }
    // Otherwise at once: posted, it would wait behind what is already queued (the call's
    // ringing state, which builds its tab and logs it); the caller waits for the answer, the
    // window does not.
    OnAnswerCall(callId, info.remoteVideoCount);
    return true;
}

void CmainDlg::OnShowRingin(int callId)
{
    sip::CallInfo info;
    if (!engineStarted || Stack().callInfo(callId, &info) != sip::Success) {
        // The call ended before its window was built. The sound serves all ringing calls, so it
        // stops only when no other window is left.
        PruneRinginDlgs();
        if (ringinDlgs.empty())
            StopSound();
        return;
    }
    CallData* data = GetCallData(callId);
    if (!data)
        return;
    QString address;
    {
        std::scoped_lock lock(*data);
        address = data->assertedIdentity;
    }
    // The asserted identity, when there is one, takes precedence over the caller's own address.
    if (address.isEmpty())
        address = info.remoteInfo;
    SipAddressParts parts;
    ParseSipAddress(address, parts);
    const QString userOrHost = parts.user.isEmpty() ? parts.domain : parts.user;
    // A contact's name wins, then the display name, then the user or host. User 101 with display
    // name Ann and no contact gives name Ann and number 101; without a display name the name is
    // 101 and the number is left empty, so that it is not shown twice.
    QString name = FindContactName(userOrHost);
    if (name.isEmpty())
        name = !parts.displayName.isEmpty() ? parts.displayName : userOrHost;
    QString number = userOrHost;
    if (number == name)
        number.clear();

    auto* dlg = new RinginDlg(*this);
    dlg->callId = callId;
    dlg->SetVideo(info.remoteVideoCount > 0);
    dlg->SetCaller(name, number);
    // Added at the end: AnswerFirstRinging takes the oldest window from the front,
    // DeclineLastRinging the newest from the back.
    ringinDlgs.push_back(dlg);
    TestTrace::note(QStringLiteral("ringin %1 visible=%2 name=%3 number=%4")
                        .arg(callId).arg(dlg->isVisible() ? 1 : 0).arg(name, number));

    if (!appSettings.bringToFrontOnIncoming && ForeignForeground())
        DesktopNotification::Show(Translate(QStringLiteral("Incoming Call")), name);
}

// A negative mode refuses with that SIP status (-486 sends 486), 0 answers with audio only, and a
// positive one answers with video. The request may have waited in the queue, so the call is
// checked again, and a second request for a call already answered does nothing.
void CmainDlg::OnAnswerCall(int callId, int mode)
{
    sip::CallInfo info;
    if (!engineStarted || Stack().callInfo(callId, &info) != sip::Success || !Ringing(info))
        return;
    if (mode < 0) {
        Stack().answer(callId, -mode);
        return;
    }
    // Comes after the checks and the refusal, so that neither an outdated request nor a refused
    // call ends the calls in progress.
    if (appSettings.singleMode)
        HangupAllCalls(false);
    if (mode > 0)
        ShowVideoPreview();
    const int status = Stack().answer(callId, 200, mode > 0);
    TestTrace::note(QStringLiteral("answer %1 video=%2 status=%3").arg(callId).arg(mode > 0 ? 1 : 0).arg(status));
    // A failed answer returns before the sound is stopped and before the call is noted as the last
    // answered.
    if (status != sip::Success) {
        Log::write(1, "mainDlg", QStringLiteral("The call could not be answered: ") + sip::errorText(status));
        return;
    }
    lastAnsweredCallId = info.callId;
    StopSound();

    bool autoAnswering = false;
    if (CallData* data = GetCallData(callId)) {
        std::scoped_lock lock(*data);
        autoAnswering = data->autoAnswering;
    }
    bool bringToFront = !appSettings.silent && !appSettings.hiddenMode;
    // An automatic answer leaves the user's focus alone unless the setting asks otherwise; a
    // notification tells of it when another program is in front.
    if (autoAnswering && !appSettings.bringToFrontOnIncoming) {
        bringToFront = false;
        if (ForeignForeground()) {
            SipAddressParts parts;
            ParseSipAddress(info.remoteInfo, parts);
            DesktopNotification::Show(Translate(QStringLiteral("Auto Answer")),
                                      parts.displayName.isEmpty() ? parts.user : parts.displayName);
        }
    }
    // Id 0 makes OnTrayNotify raise a window that is already visible; another id would hide it.
    if (bringToFront)
        OnTrayNotify(0, TrayLeftUp);
}

// Returns right after closing, since closing may change the list the loop runs over. Without a
// window for the call nothing happens.
void CmainDlg::CloseRinginDlg(int callId)
{
    for (RinginDlg* dlg : ringinDlgs) {
        if (dlg->callId == callId) {
            dlg->CloseRinging();
            return;
        }
    }
}

void CmainDlg::RinginClosed(bool lastOne)
{
    if (lastOne)
        StopSound();
    UpdateStatus(QStringLiteral("-"), 160, false);
    TestTrace::note(QStringLiteral("ringin-closed"));
}

// There is one slot: if call 3 waits and call 4 starts the timer, the id becomes 4 and call 3 is
// no longer answered by it.
void CmainDlg::StartAutoAnswerTimer(int callId, int ms)
{
    autoAnswerCallId = callId;
    SetTimer(IDT_AUTO_ANSWER, ms, true);
}

// Has its own id and timer, so a call can wait for an automatic answer and for forwarding at the
// same time.
void CmainDlg::StartForwardTimer(int callId, int ms)
{
    forwardCallId = callId;
    SetTimer(IDT_FORWARD, ms, true);
}

// Clearing the tone's id as well keeps a tone still playing from answering a call when it ends.
void CmainDlg::ForgetWaitingCalls()
{
    CancelAutoAnswerAndForward(-1);
    toneAnswerCallId = -1;
}

// -1 cancels whatever waits; another id cancels only its own. With call 3 waiting for an answer
// and call 4 for forwarding, passing 3 leaves the forward timer running.
void CmainDlg::CancelAutoAnswerAndForward(int callId)
{
    if (autoAnswerCallId != -1 && (callId == -1 || callId == autoAnswerCallId)) {
        KillTimer(IDT_AUTO_ANSWER);
        autoAnswerCallId = -1;
    }
    if (forwardCallId != -1 && (callId == -1 || callId == forwardCallId)) {
        KillTimer(IDT_FORWARD);
        forwardCallId = -1;
    }
}

void CmainDlg::OnAutoAnswerTimer()
{
    KillTimer(IDT_AUTO_ANSWER);
    // The id is taken and cleared before AutoAnswer runs, so that a timer started from there keeps
    // its new id.
    const int callId = autoAnswerCallId;
    autoAnswerCallId = -1;
    if (callId != -1)
        AutoAnswer(callId, false);
}

void CmainDlg::OnForwardTimer()
{
    KillTimer(IDT_FORWARD);
    const int callId = forwardCallId;
    forwardCallId = -1;
    if (callId != -1)
        ForwardCall(callId);
}

bool CmainDlg::ForwardCall(int callId)
{
    // The messages window's redirect (302) to the forwarding number.
    const MessagesWindowHooks& tabs = messagesWindowHooks();
    // A missing hook counts as not forwarded, so OnIncomingCall goes on to its next step.
    const bool forwarded = tabs.callAction && tabs.callAction(3, QString(), callId);
    Log::write(3, "mainDlg", QStringLiteral("Call %1 forwarded: %2").arg(callId).arg(forwarded ? "yes" : "no"));
    TestTrace::note(QStringLiteral("forward %1 %2").arg(callId).arg(forwarded ? 1 : 0));
    return forwarded;
}

void CmainDlg::PruneRinginDlgs()
{
    // A window whose call no longer rings must not answer or decline another call's id.
    const std::vector<RinginDlg*> open = ringinDlgs;
    // Walks the copy because closing a window may change ringinDlgs. A call that cannot be queried
    // counts as no longer ringing.
    for (RinginDlg* dlg : open) {
        sip::CallInfo info;
        if (Stack().callInfo(dlg->callId, &info) != sip::Success || !Ringing(info))
            dlg->CloseRinging();
    }
}

// True says that a ringing call was found, not that the answer succeeded, as the answer is only
// posted. Mode 0 answers without video even if the caller offers it.
bool CmainDlg::AnswerFirstRinging()
{
    PruneRinginDlgs();
    if (ringinDlgs.empty())
        return false;
    QCoreApplication::postEvent(this, new AnswerCallEvent(ringinDlgs.front()->callId, 0));
    return true;
}

bool CmainDlg::DeclineLastRinging()
{
    PruneRinginDlgs();
    if (ringinDlgs.empty())
        return false;
    ringinDlgs.back()->OnDecline();
    return true;
}

// A ringing call comes before a running one: Stop declines it and Play answers it. Pause only
// toggles hold.
void CmainDlg::OnMediaKey(int command)
{
    TestTrace::note(QStringLiteral("media-key %1").arg(command));
    PruneRinginDlgs();
    const int current = GetCurrentCallId();
    const int active = current >= 0 ? current : ActiveCallId();
    const auto toggleHold = [active] {
        // The messages window does the holding when it has set its hook; the stack is driven
        // directly only without it.
        if (messagesWindowHooks().onHold) {
            messagesWindowHooks().onHold();
            return;
        }
        if (active < 0)
            return;
        sip::CallInfo info;
        if (Stack().callInfo(active, &info) != sip::Success)
            return;
        if (info.mediaStatus == sip::MediaStatus::LocalHold)
            Stack().resume(active);
        else
            Stack().hold(active);
    };
    switch (command) {
    case MediaKeys::Stop:
        if (!ringinDlgs.empty())
            ringinDlgs.front()->OnDecline();
        else if (active >= 0)
            EndCall(active);
        break;
    case MediaKeys::PlayPause:
    case MediaKeys::Play:
        // With nothing ringing, the dialer's call button gets the key first, and hold is toggled
        // only if the dialer did not use it.
        if (!ringinDlgs.empty()) {
            RinginDlg* first = ringinDlgs.front();
            OnAnswerCall(first->callId, first->hasVideo ? 1 : 0);
        } else if (const DialerHooks& dialer = dialerHooks(); !dialer.dialFromCallButton || !dialer.dialFromCallButton()) {
            toggleHold();
        }
        break;
    case MediaKeys::Pause:
        toggleHold();
        break;
    default:
        break;
    }
}

void CmainDlg::SetUpIncomingCalls()
{
    QPointer<CmainDlg> self(this);
    callControlHooks().answerCall = [self](int callId) {
        if (self)
            QCoreApplication::postEvent(self, new AnswerCallEvent(callId, 0));
    };
    RingHooks& ring = ringHooks();
    ring.callStoppedRinging = [self](int callId, bool disconnected, bool wasConnected) {
        if (!self)
            return;
        // This may already have closed the window of this call; CloseRinginDlg then finds nothing
        // to do.
        self->PruneRinginDlgs();
        if (self->ringinDlgs.empty()) {
            // A hang-up sound may be playing after a connected call.
            if (!(disconnected && wasConnected))
                self->StopSound();
            return;
        }
        // Closing the last window stops the ring tone (RinginClosed).
        self->CloseRinginDlg(callId);
    };
    ring.anyRinging = [self] { return self && !self->ringinDlgs.empty(); };
    ring.cancelAutoAnswerAndForward = [self](int callId) {
        if (self)
            self->CancelAutoAnswerAndForward(callId);
    };
    UpdateMediaKeys();
}

void CmainDlg::UpdateMediaKeys()
{
    // Created once, when first enabled, and then kept, so the signals are connected once and a key
    // press is handled once.
    if (!mediaKeys) {
        if (!appSettings.enableMediaButtons)
            return;
        mediaKeys = new MediaKeys(this);
        connect(mediaKeys, &MediaKeys::command, this, &CmainDlg::OnMediaKey);
        connect(mediaKeys, &MediaKeys::raiseRequested, this, &CmainDlg::ShowAndRaise);
    }
    // setEnabled stands first so that it also runs when the setting is off and releases the keys.
    const bool on = mediaKeys->setEnabled(appSettings.enableMediaButtons) && appSettings.enableMediaButtons;
    TestTrace::note(QStringLiteral("media-keys %1").arg(on ? 1 : 0));
}

bool CopyToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}
