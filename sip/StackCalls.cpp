// sip::Stack calls: ids, the call-state machine as the program sees it, placing, answering,
// ending, holding, transferring calls, DTMF and INFO, statistics and recording.
#include "sip/StackImpl.h"
#include "sip/StackLog.h"

#include <linphone/api/c-call-stats.h>
#include <ortp/rtp.h>

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

// The host of a SIP URI, with or without a display name, user, port and parameters.
QString hostOfUri(QString uri)
{
    // Cuts the URI down step by step. From sip:100@pbx:5070 in angle brackets it drops the
    // bracket, then the scheme up to the first colon, then "100@", and stops at the colon before
    // the port, which leaves "pbx".
    const qsizetype open = uri.indexOf(u'<');
    if (open >= 0)
        uri = uri.mid(open + 1);
    const qsizetype colon = uri.indexOf(u':');
    QString rest = colon >= 0 ? uri.mid(colon + 1) : uri;
    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0)
        rest = rest.mid(at + 1);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u':' && rest[end] != u';' && rest[end] != u'>' && rest[end] != u'?')
        ++end;
    return rest.left(end);
}

} // namespace

namespace sip {

// ---- ids ------------------------------------------------------------------------------

int Stack::Impl::findCall(const LinphoneCall* call) const
{
    // Comparing pointers is enough: the slot holds a reference, so the object's address cannot
    // pass to another call while the slot is in use.
    for (int i = 0; i < kMaxCalls; ++i)
        if (calls[i].call == call)
            return i;
    return -1;
}

// Takes the first free slot and a reference to the call, which releaseCall gives back. The index
// is the call id the program sees, so ids are used again once a call has ended. A full table gives
// -1.
int Stack::Impl::allocateCall(LinphoneCall* call)
{
    for (int i = 0; i < kMaxCalls; ++i) {
        if (!calls[i].call) {
            calls[i] = CallSlot();
            calls[i].call = linphone_call_ref(call);
            calls[i].created = Clock::now();
            // This is the hand-over from makeCall, whose call first shows up in the state
            // callback. The direction is tested so that an incoming call arriving meanwhile does
            // not take the user data, and clearing the flag limits it to one call.
            if (pendingOutgoing && linphone_call_get_dir(call) == LinphoneCallOutgoing) {
                calls[i].userData = pendingUserData;
                calls[i].accountId = pendingAccountId;
                pendingOutgoing = false;
                pendingUserData = nullptr;
            } else {
                calls[i].accountId = accountOfCall(call);
            }
            return i;
        }
    }
    return -1;
}

namespace {

// The states in which a hold, resume or update, ours or the peer's, still waits for its answer.
// Another re-INVITE cannot start then, so hold and resume note the wish in the slot's pending
// field instead.
bool ReinviteUnderWay(LinphoneCallState state)
{
    return state == LinphoneCallStatePausing || state == LinphoneCallStateResuming
           || state == LinphoneCallStateUpdating || state == LinphoneCallStateUpdatedByRemote;
}

// True while a call other than self is in a re-INVITE: the sound it holds comes free when
// that is answered. A ringing call also holds the sound, but for as long as it likes.
bool OtherReinviteUnderWay(const std::array<CallSlot, kMaxCalls>& calls, const CallSlot& self)
{
    // The call itself is told apart by its address, so self must be the element of calls and not a
    // copy of it.
    for (const CallSlot& other : calls)
        if (&other != &self && other.call && ReinviteUnderWay(linphone_call_get_state(other.call)))
            return true;
    return false;
}

} // namespace

// The lookup behind the methods that take a call id: null for an id out of range, a free slot or a
// core that does not exist. The pointer leads into a fixed array and stays valid, but the slot may
// be emptied or used again after a callback or a library call.
CallSlot* Stack::Impl::slot(int callId)
{
    if (!core || callId < 0 || callId >= kMaxCalls || !calls[callId].call)
        return nullptr;
    return &calls[callId];
}

const CallSlot* Stack::Impl::slot(int callId) const
{
    if (!core || callId < 0 || callId >= kMaxCalls || !calls[callId].call)
        return nullptr;
    return &calls[callId];
}

int Stack::Impl::liveSlot(int callId, CallSlot** out)
{
    // Callers test the result as a condition, which works because Success is zero. The out pointer
    // is left alone when the stack is not running.
    if (!running)
        return ErrNotInitialized;
    *out = slot(callId);
    return *out ? Success : ErrNotFound;
}

void Stack::Impl::releaseCall(int callId)
{
    // The order matters. The recorder is stopped first so that the file is complete when
    // finishRecording moves it, and the call is released after that. Removing the scratch file
    // then clears away a recording nobody asked to keep; after a move there is nothing left under
    // that name.
    CallSlot& s = calls[callId];
    if (s.call && s.recording)
        linphone_call_stop_recording(s.call);
    finishRecording(s);
    if (s.call)
        linphone_call_unref(s.call);
    QFile::remove(s.recordScratch);
    s = CallSlot();
}

QString Stack::Impl::newRecordScratch()
{
    // The counter gives each call a file of its own within this run: recording-7.wav is followed
    // by recording-8.wav.
    return config.dataDir + QStringLiteral("/recording-%1.wav").arg(nextRecording++);
}

void Stack::Impl::startWaitingRecording(CallSlot& s)
{
    // Carries out a start that came while the call was only connected. The flag is cleared first,
    // so the states that follow do not start the recorder again.
    if (!s.recordWaiting)
        return;
    s.recordWaiting = false;
    if (s.recording)
        linphone_call_start_recording(s.call);
}

void Stack::Impl::finishRecording(CallSlot& s)
{
    // The scratch file takes the program's name; a recording already there is replaced
    // by the scratch file, which began as a copy of it.
    if (s.recordFile.isEmpty() || !QFile::exists(s.recordScratch))
        return;
    // QFile::rename does not overwrite, so the old file has to go first. Clearing the name
    // afterwards makes a second call do nothing, as when a recording is stopped and the call then
    // ends.
    QFile::remove(s.recordFile);
    QFile::rename(s.recordScratch, s.recordFile);
    s.recordFile.clear();
}

// ---- information ----------------------------------------------------------------------

namespace {

MediaDir mediaDir(LinphoneMediaDirection dir)
{
    switch (dir) {
    case LinphoneMediaDirectionSendOnly: return MediaDir::SendOnly;
    case LinphoneMediaDirectionRecvOnly: return MediaDir::RecvOnly;
    case LinphoneMediaDirectionSendRecv: return MediaDir::SendRecv;
    default: return MediaDir::None;
    }
}

MediaEncryption encryption(LinphoneMediaEncryption e)
{
    switch (e) {
    case LinphoneMediaEncryptionSRTP: return MediaEncryption::Srtp;
    case LinphoneMediaEncryptionZRTP: return MediaEncryption::Zrtp;
    case LinphoneMediaEncryptionDTLS: return MediaEncryption::Dtls;
    default: return MediaEncryption::None;
    }
}

// The states in which an incoming call can still be answered, refused or redirected. Deferred work
// asks this again before it acts, because the caller may have given up in between.
bool isRingingIncoming(LinphoneCallState state)
{
    return state == LinphoneCallStateIncomingReceived || state == LinphoneCallStateIncomingEarlyMedia
           || state == LinphoneCallStatePushIncomingReceived;
}

// A call passes through Released after End or Error, so all three count as over. The slot is given
// up at the first of them that arrives.
bool isEnded(LinphoneCallState state)
{
    return state == LinphoneCallStateEnd || state == LinphoneCallStateError
           || state == LinphoneCallStateReleased;
}

QString codecId(const LinphonePayloadType* pt)
{
    if (!pt)
        return {};
    // Name, clock rate and channels joined by slashes, such as PCMU/8000/1. No codec in use gives
    // an empty string.
    return QStringLiteral("%1/%2/%3")
        .arg(fromUtf8(linphone_payload_type_get_mime_type(pt)))
        .arg(linphone_payload_type_get_clock_rate(pt))
        .arg(linphone_payload_type_get_channels(pt));
}

LinphoneReason reasonOf(int code)
{
    // Only codes with a matching reason in the library are listed. The rest become Unknown, and
    // the number itself still reaches the library through errorInfo.
    switch (code) {
    case 200: return LinphoneReasonNone;
    case 301: return LinphoneReasonMovedPermanently;
    case 404: return LinphoneReasonNotFound;
    case 480: return LinphoneReasonTemporarilyUnavailable;
    case 486: return LinphoneReasonBusy;
    case 488: return LinphoneReasonNotAcceptable;
    case 603: return LinphoneReasonDeclined;
    default: return LinphoneReasonUnknown;
    }
}

LinphoneErrorInfo* errorInfo(int code, const QString& reason, bool forResponse)
{
    // The caller owns the result and releases it after use. The flag forResponse is true for the
    // refusal of a ringing call and false for a BYE.
    LinphoneErrorInfo* ei = linphone_factory_create_error_info(linphone_factory_get());
    const QByteArray phrase = reason.toUtf8();
    // A reason of its own makes the library write the Reason header even for 200.
    LinphoneReason r = reasonOf(code);
    if (r == LinphoneReasonNone && !phrase.isEmpty())
        r = LinphoneReasonUnknown;
    linphone_error_info_set(ei, "SIP", r, code, phrase.isEmpty() ? nullptr : phrase.constData(), nullptr);
    if (!phrase.isEmpty() && forResponse) {
        // The text travels as "Reason: SIP ;cause=CODE;text=..." (the status line keeps
        // its standard phrase).
        LinphoneErrorInfo* sub = linphone_factory_create_error_info(linphone_factory_get());
        linphone_error_info_set(sub, "SIP", r, code, phrase.constData(), nullptr);
        // The main record takes the sub record over without a reference of its own. (A BYE
        // cannot carry one: the library writes it through a null record and crashes.)
        linphone_error_info_set_sub_error_info(ei, sub);
    }
    return ei;
}

} // namespace

MediaStatus Stack::Impl::mediaStatusOf(int callId) const
{
    // Joins the library's state with the heldByRemote flag. Our own hold comes first: a call held
    // by both sides is LocalHold. A call that has ended or that only rings without early media has
    // no media status.
    const CallSlot* s = slot(callId);
    if (!s)
        return MediaStatus::None;
    switch (linphone_call_get_state(s->call)) {
    case LinphoneCallStatePaused:
    case LinphoneCallStatePausing:
        return MediaStatus::LocalHold;
    case LinphoneCallStatePausedByRemote:
        return MediaStatus::RemoteHold;
    case LinphoneCallStateStreamsRunning:
    case LinphoneCallStateConnected:
    case LinphoneCallStateUpdating:
    case LinphoneCallStateUpdatedByRemote:
    case LinphoneCallStateResuming:
    case LinphoneCallStateOutgoingEarlyMedia:
    case LinphoneCallStateIncomingEarlyMedia:
        // While an update is under way the library's state no longer says who holds the call. The
        // flag remembers it: a call held by the peer that goes to Updating is still RemoteHold
        // until the streams run again.
        return s->heldByRemote ? MediaStatus::RemoteHold : MediaStatus::Active;
    default:
        return MediaStatus::None;
    }
}

void Stack::Impl::fillCallInfo(int callId, CallInfo* info) const
{
    // The information is reset in any case, so an unknown id leaves default values and nothing
    // from an earlier use.
    const CallSlot* s = slot(callId);
    *info = CallInfo();
    if (!s)
        return;
    LinphoneCall* call = s->call;
    info->id = callId;
    info->role = linphone_call_get_dir(call) == LinphoneCallOutgoing ? CallRole::Uac : CallRole::Uas;
    info->accountId = s->accountId;
    LinphoneCallLog* log = linphone_call_get_call_log(call);
    if (log) {
        // The log is written from the caller's side. For a call we placed, From is ours; for one
        // we received, To is.
        const LinphoneAddress* from = linphone_call_log_get_from_address(log);
        const LinphoneAddress* to = linphone_call_log_get_to_address(log);
        info->localInfo = addressText(info->role == CallRole::Uac ? from : to);
        info->remoteInfo = addressText(info->role == CallRole::Uac ? to : from);
        info->callId = fromUtf8(linphone_call_log_get_call_id(log));
    }
    if (info->remoteInfo.isEmpty())
        info->remoteInfo = addressText(linphone_call_get_remote_address(call));
    info->remoteContact = fromUtf8(linphone_call_get_remote_contact(call));
    // The account id is -1 for a call whose account was deleted or never found, so it is tested
    // before it serves as an index.
    if (s->accountId >= 0 && accounts[s->accountId].account) {
        if (const LinphoneAddress* c = linphone_account_get_contact_address(accounts[s->accountId].account))
            info->localContact = addressText(c);
    }
    // This is the state last reported to the program, not the library's own, so a query agrees
    // with the callbacks the program has had.
    info->state = s->reported;
    info->stateText = callStateName(s->reported);
    info->lastStatus = s->lastStatus;
    info->lastStatusText = s->lastStatusText;
    info->hostNotFound = s->hostNotFound;
    info->mediaStatus = mediaStatusOf(callId);
    info->heldByRemote = s->heldByRemote;
    const LinphoneCallState state = linphone_call_get_state(call);
    // The parameters are asked for only while the call lives. Media details are left at their
    // defaults when there is no current set or no media status.
    const LinphoneCallParams* current = isEnded(state) ? nullptr : linphone_call_get_current_params(call);
    if (current && info->mediaStatus != MediaStatus::None) {
        info->hasMedia = true;
        info->audioDir = mediaDir(linphone_call_params_get_audio_direction(current));
        info->videoActive = linphone_call_params_video_enabled(current);
        info->mediaEncryption = encryption(linphone_call_params_get_media_encryption(current));
        info->audioCodec = codecId(linphone_call_params_get_used_audio_payload_type(current));
    }
    if (const LinphoneCallParams* remote = isEnded(state) ? nullptr : linphone_call_get_remote_params(call)) {
        info->remoteAudioCount = linphone_call_params_audio_enabled(remote) ? 1 : 0;
        info->remoteVideoCount = linphone_call_params_video_enabled(remote) ? 1 : 0;
    }
    info->inConference = !isEnded(state) && linphone_call_get_conference(call) != nullptr;
    info->recording = s->recording;
    const auto now = Clock::now();
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    // The clock runs from the Connected state, so a call that never got there keeps the default
    // value. The total time runs from the creation of the slot and includes the ringing.
    if (s->wasConnected)
        info->connectDurationMs = duration_cast<milliseconds>(now - s->connected).count();
    info->totalDurationMs = duration_cast<milliseconds>(now - s->created).count();
    info->remoteUserAgent = fromUtf8(linphone_call_get_remote_user_agent(call));
}

QString callStateName(CallState state)
{
    switch (state) {
    case CallState::Null: return QStringLiteral("NULL");
    case CallState::Calling: return QStringLiteral("CALLING");
    case CallState::Incoming: return QStringLiteral("INCOMING");
    case CallState::Early: return QStringLiteral("EARLY");
    case CallState::Connecting: return QStringLiteral("CONNECTING");
    case CallState::Confirmed: return QStringLiteral("CONFIRMED");
    case CallState::Disconnected: return QStringLiteral("DISCONNCTD");
    }
    return {};
}

// ---- the state machine ----------------------------------------------------------------

void Stack::Impl::reportState(int callId, CallState state)
{
    // The single way from the library's states to the program's state callback. The program may do
    // anything from inside it, even end this call, so whoever goes on using the slot afterwards
    // has to look it up again.
    CallSlot* s = slot(callId);
    if (!s)
        return;
    // Set before the callback, so that both the information passed along and a query made from
    // inside it show the new state.
    s->reported = state;
    if (config.callbacks.onCallState) {
        CallInfo info;
        fillCallInfo(callId, &info);
        config.callbacks.onCallState(callId, info);
    }
    if (ipChangeWaiting && state != CallState::Calling && state != CallState::Incoming && state != CallState::Early)
        defer([this] {
            // Tested again when the deferred step runs: by then another call may be in its set-up,
            // and several of these steps may be queued. The flag is cleared before the change is
            // handled, so the first that finds no set-up does the work and the others do nothing.
            if (ipChangeWaiting && !callsInSetup()) {
                ipChangeWaiting = false;
                owner->handleIpChange();
            }
        });
}

bool Stack::Impl::callsInSetup() const
{
    // Connecting counts as set-up here although reportState already queues a check on it: the step
    // runs later, when the same call has normally moved on to Confirmed.
    for (const CallSlot& s : calls)
        if (s.call && (s.reported == CallState::Calling || s.reported == CallState::Incoming
                       || s.reported == CallState::Early || s.reported == CallState::Connecting))
            return true;
    return false;
}

void Stack::Impl::reportMedia(int callId)
{
    if (!slot(callId) || !config.callbacks.onCallMediaState)
        return;
    CallInfo info;
    fillCallInfo(callId, &info);
    config.callbacks.onCallMediaState(callId, info);
}

void Stack::Impl::applyPendingHolds()
{
    // Not from inside the state callback: the library is still finishing that transaction.
    defer([this] {
        // All calls are gone through, not only the one that changed, because one call settling can
        // free the sound that another was refused.
        for (CallSlot& s : calls) {
            // A call that is being ended gets no further re-INVITE, and its wish is left to vanish
            // with the slot.
            if (!s.call || s.terminating || s.pending == CallSlot::Pending::None)
                continue;
            const LinphoneCallState state = linphone_call_get_state(s.call);
            if (ReinviteUnderWay(state))
                continue;
            // The wish stays only if the call is paused, the resume was refused and another call
            // is still in a re-INVITE. Say call A is pausing and call B is refused: B's wish
            // stays, A reaches Paused, this step runs again and B is resumed.
            if (s.pending == CallSlot::Pending::Resume) {
                // Refused while another call's re-INVITE still holds the sound: tried again
                // when that call settles, never later.
                if (state != LinphoneCallStatePaused || linphone_call_resume(s.call) == 0
                    || !OtherReinviteUnderWay(calls, s))
                    s.pending = CallSlot::Pending::None;
            } else {
                // A hold gets one attempt. In a state other than running or held by the peer there
                // is nothing to pause, and the wish is dropped.
                s.pending = CallSlot::Pending::None;
                if (state == LinphoneCallStateStreamsRunning || state == LinphoneCallStatePausedByRemote)
                    linphone_call_pause(s.call);
            }
        }
    });
}

// The entry point for the library's call states. It finds or makes the slot, updates it, and turns
// the state into the reports the program knows. Within each case the slot is changed first and the
// callbacks come after, so that they see the new values.
void Stack::Impl::onCallState(LinphoneCall* call, LinphoneCallState state, const char* message)
{
    int id = findCall(call);
    if (id < 0) {
        // The slot is released at the first ended state, and the library reports Released after
        // it. Without this test that late report would take a new slot for a dead call.
        if (isEnded(state))
            return;
        id = allocateCall(call);
        if (id < 0)
            return;
    }
    // The reference stays valid because the slots are in a fixed array, but a callback can lead to
    // the slot being emptied. Code that goes on after a report therefore checks slot(id) first.
    CallSlot& s = calls[id];
    switch (state) {
    case LinphoneCallStateIncomingReceived: {
        s.accountId = accountOfCall(call);
        s.reported = CallState::Incoming;
        s.lastStatus = 0;
        LinphoneCall* replaced = linphone_call_get_replaced_call(call);
        const int old = replaced ? findCall(replaced) : -1;
        if (old >= 0) {
            // An INVITE with Replaces takes over a call of ours: answered at once, and the
            // old call ends, without asking the program.
            s.accountId = calls[old].accountId;
            if (config.callbacks.onCallReplaced)
                config.callbacks.onCallReplaced(old, id);
            // Both calls may end, and their slots be released, before the deferred step runs. The
            // two references keep the objects alive until then.
            linphone_call_ref(call);
            linphone_call_ref(replaced);
            const bool video = calls[old].call && linphone_call_get_current_params(replaced)
                               && linphone_call_params_video_enabled(linphone_call_get_current_params(replaced));
            const int accountId = s.accountId;
            // The file has to be named in the parameters the call is answered with. The deferred
            // step gets copies of the name and the account id, because the slot may belong to
            // another call by then.
            s.recordScratch = newRecordScratch();
            const QString scratch = s.recordScratch;
            defer([this, call, replaced, video, accountId, scratch] {
                // The caller may have given up since the INVITE came in, and only a ringing call
                // can be accepted. The new call is answered before the old one is ended.
                if (isRingingIncoming(linphone_call_get_state(call))) {
                    LinphoneCallParams* params = paramsForAccount(accountId, video, call, scratch);
                    linphone_call_accept_with_params(call, params);
                    linphone_call_params_unref(params);
                }
                if (!isEnded(linphone_call_get_state(replaced)))
                    linphone_call_terminate(replaced);
                linphone_call_unref(replaced);
                linphone_call_unref(call);
            });
            break;
        }
        // The program hears of the call here before it gets the Incoming state. It may refuse or
        // answer from inside this callback, which is why the slot, its terminating flag and the
        // library's state are all tested afterwards.
        if (config.callbacks.onIncomingCall) {
            CallInfo info;
            fillCallInfo(id, &info);
            config.callbacks.onIncomingCall(s.accountId, id, info);
        }
        // The state itself, unless the program refused the call at once: a call forwarded
        // or answered before it rings still gets its tab.
        if (slot(id) == &s && !s.terminating && !isEnded(linphone_call_get_state(call)))
            reportState(id, CallState::Incoming);
        break;
    }
    case LinphoneCallStateOutgoingInit:
    case LinphoneCallStateOutgoingProgress:
        // The library goes through two states before it rings, and the test makes one Calling
        // report out of them.
        if (s.reported == CallState::Null)
            reportState(id, CallState::Calling);
        break;
    case LinphoneCallStateOutgoingRinging:
        s.lastStatus = 180;
        s.lastStatusText = QStringLiteral("Ringing");
        reportState(id, CallState::Early);
        break;
    case LinphoneCallStateOutgoingEarlyMedia:
        s.lastStatus = 183;
        s.lastStatusText = QStringLiteral("Session Progress");
        reportState(id, CallState::Early);
        reportMedia(id);
        break;
    case LinphoneCallStateIncomingEarlyMedia:
        // An answer with 180 has reported Early already; early media after that brings no second
        // report.
        if (s.reported != CallState::Early) {
            s.lastStatus = 183;
            s.lastStatusText = QStringLiteral("Session Progress");
            reportState(id, CallState::Early);
        }
        break;
    case LinphoneCallStateConnected:
        s.lastStatus = 200;
        s.lastStatusText = QStringLiteral("OK");
        // The start of the connect time in fillCallInfo. The flag wasConnected also decides, when
        // the call ends, whether an end without a code was a normal one.
        s.connected = Clock::now();
        s.wasConnected = true;
        // The library has one state where the program knows two, so both are reported in turn. The
        // program may have ended the call on the first, hence the look at the slot before the
        // second.
        reportState(id, CallState::Connecting);
        if (slot(id))
            reportState(id, CallState::Confirmed);
        break;
    case LinphoneCallStateStreamsRunning:
        // Running streams mean that the peer no longer holds the call. The flag is cleared before
        // reportMedia, or the program would still be told RemoteHold.
        s.heldByRemote = false;
        startWaitingRecording(s);
        reportMedia(id);
        applyPendingHolds();
        break;
    case LinphoneCallStatePaused:
        // The heldByRemote flag is left as it is: a peer that held the call before our own hold
        // still does so after it, and the status goes back to RemoteHold when we resume.
        startWaitingRecording(s);
        reportMedia(id);
        applyPendingHolds();
        break;
    case LinphoneCallStatePausedByRemote:
        // Set before the report for the same reason it is cleared first when the streams run:
        // mediaStatusOf consults it in the states that follow.
        s.heldByRemote = true;
        startWaitingRecording(s);
        reportMedia(id);
        applyPendingHolds();
        break;
    case LinphoneCallStateReferred:
        if (config.callbacks.onTransferRequest)
            config.callbacks.onTransferRequest(id, fromUtf8(linphone_call_get_refer_to(call)));
        break;
    case LinphoneCallStateError:
    case LinphoneCallStateEnd:
    case LinphoneCallStateReleased: {
        const LinphoneErrorInfo* ei = linphone_call_get_error_info(call);
        const int code = ei ? linphone_error_info_get_protocol_code(ei) : 0;
        // The source of the final status, in order: a SIP code from the library; 487 for an
        // incoming call missed before an answer; 200 for a call that was connected or came to a
        // plain End; 500 for what is left, an error without a code. A busy peer thus gives 486,
        // and a normal goodbye without a code gives 200.
        if (code > 0) {
            s.lastStatus = code;
            s.lastStatusText = fromUtf8(linphone_error_info_get_phrase(ei));
        } else if (!s.wasConnected && state == LinphoneCallStateEnd && linphone_call_get_dir(call) == LinphoneCallIncoming
                   && linphone_call_log_get_status(linphone_call_get_call_log(call)) == LinphoneCallMissed) {
            // The caller gave up while it rang: the stack answered its INVITE with 487.
            s.lastStatus = 487;
            s.lastStatusText = QStringLiteral("Request Terminated");
        } else if (s.wasConnected || state == LinphoneCallStateEnd) {
            s.lastStatus = 200;
            s.lastStatusText = QStringLiteral("Normal call clearing");
        } else {
            s.lastStatus = 500;
            s.lastStatusText = fromUtf8(message);
        }
        if (s.lastStatusText.isEmpty())
            s.lastStatusText = fromUtf8(message);
        // A failed name lookup can explain only a call that never connected and that was dialled
        // here, so the log is asked just for those.
        if (!s.wasConnected && !s.dialled.isEmpty())
            s.hostNotFound = StackLog::resolutionFailed(hostOfUri(s.dialled));
        // Reported while the slot still exists, so the program can read the last status and its
        // user data in the callback. The release after it frees the id for the next call.
        reportState(id, CallState::Disconnected);
        releaseCall(id);
        break;
    }
    default:
        break;
    }
}

void Stack::Impl::onTransferState(LinphoneCall* call, LinphoneCallState state)
{
    const int id = findCall(call);
    if (id < 0 || !config.callbacks.onTransferStatus)
        return;
    // Follows the call that the other party places because of our transfer and expresses its state
    // as SIP codes. The last argument is true when the outcome is known: 200 for success, 500 for
    // failure. Both Connected and StreamsRunning give the 200, so it can come more than once.
    switch (state) {
    case LinphoneCallStateOutgoingInit:
    case LinphoneCallStateOutgoingProgress:
        config.callbacks.onTransferStatus(id, 100, QStringLiteral("Trying"), false);
        break;
    case LinphoneCallStateOutgoingRinging:
    case LinphoneCallStateOutgoingEarlyMedia:
        config.callbacks.onTransferStatus(id, 180, QStringLiteral("Ringing"), false);
        break;
    case LinphoneCallStateConnected:
    case LinphoneCallStateStreamsRunning:
        config.callbacks.onTransferStatus(id, 200, QStringLiteral("OK"), true);
        break;
    case LinphoneCallStateError:
        config.callbacks.onTransferStatus(id, 500, QStringLiteral("Transfer failed"), true);
        break;
    default:
        break;
    }
}

// ---- placing and answering --------------------------------------------------------------

LinphoneCallParams* Stack::Impl::paramsForAccount(int accountId, bool video, LinphoneCall* call,
                                                  const QString& recordFile)
{
    // The call is null for one being placed; for one being answered the library starts from that
    // call. The caller owns the result and releases it.
    LinphoneCallParams* params = linphone_core_create_call_params(core, call);
    linphone_call_params_enable_video(params, video ? TRUE : FALSE);
    linphone_call_params_enable_early_media_sending(params, TRUE);
    // The audio stream gets its recorder only when a file is named before it starts, and
    // keeps that name: each call records into a file of its own, which takes the name the
    // program gives when the recording stops.
    if (!recordFile.isEmpty())
        linphone_call_params_set_record_file(params, recordFile.toUtf8().constData());
    if (accountId >= 0 && accountId < kMaxAccounts && accounts[accountId].account) {
        const AccountConfig& acc = accounts[accountId].config;
        // A mode other than Disabled offers SRTP, but only Mandatory makes it a condition. Without
        // a valid account the call is set up without encryption.
        linphone_call_params_set_media_encryption(
            params, acc.srtp == SrtpMode::Disabled ? LinphoneMediaEncryptionNone : LinphoneMediaEncryptionSRTP);
        linphone_call_params_enable_mandatory_media_encryption(params, acc.srtp == SrtpMode::Mandatory);
    } else {
        linphone_call_params_set_media_encryption(params, LinphoneMediaEncryptionNone);
    }
    return params;
}

int Stack::makeCall(int accountId, const QString& uri, const CallOptions& options, int* callId)
{
    // Set first, so that each failure below leaves -1 with the caller.
    if (callId)
        *callId = -1;
    if (!d->running)
        return ErrNotInitialized;
    if (accountId < 0 || accountId >= kMaxAccounts || !d->accounts[accountId].account)
        return ErrAccountNotFound;
    // The limit counts UTF-8 bytes, not characters: 900 bytes pass and 901 do not. A URI with
    // non-ASCII letters reaches the limit sooner.
    if (uri.toUtf8().size() > 900)
        return ErrUriTooLong;
    if (!isSipUri(uri))
        return ErrInvalidUri;
    int used = 0;
    for (const CallSlot& s : d->calls)
        used += s.call ? 1 : 0;
    // The smaller of the configured limit and the table's size applies, so a higher setting cannot
    // ask for more slots than there are.
    if (used >= std::min(d->config.maxCalls, kMaxCalls))
        return ErrTooMany;

    LinphoneAddress* to = linphone_factory_create_address(linphone_factory_get(), uri.toUtf8().constData());
    if (!to)
        return ErrInvalidUri;
    // The name is made before the call exists, because the parameters must carry it; the slot
    // learns it once the call has been found.
    const QString scratch = d->newRecordScratch();
    LinphoneCallParams* params = d->paramsForAccount(accountId, options.video, nullptr, scratch);
    // The account's own identity and route.
    if (LinphoneProxyConfig* pc = proxyConfigOf(d.get(), accountId))
        linphone_call_params_set_proxy_config(params, pc);
    if (options.hideCallerId)
        linphone_call_params_set_privacy(params, LinphonePrivacyId);
    for (const auto& [name, value] : options.headers)
        linphone_call_params_add_custom_header(params, name.toUtf8().constData(), value.toUtf8().constData());

    // The library reports the new call from inside the invite, before the pointer is returned.
    // allocateCall picks these values up then, so the program's first callback already has its
    // user data and account.
    d->pendingOutgoing = true;
    d->pendingUserData = options.userData;
    d->pendingAccountId = accountId;
    LinphoneCall* call = linphone_core_invite_address_with_params(d->core, to, params);
    // Cleared here as well, in case the library refused before a slot was made. Otherwise the next
    // outgoing call, perhaps one made for a transfer, would inherit the user data.
    d->pendingOutgoing = false;
    d->pendingUserData = nullptr;
    linphone_call_params_unref(params);
    linphone_address_unref(to);
    if (!call)
        return ErrUnknown;
    // The slot was made in the callback during the invite. There is none when the table was full
    // or the call has already ended, and the caller then gets ErrUnknown.
    const int id = d->findCall(call);
    if (callId)
        *callId = id;
    if (id >= 0) {
        // The dialled text is kept with its port. transferReplaces builds its target from it, and
        // a failed call takes the host for the lookup test from it.
        d->calls[id].dialled = uri;
        d->calls[id].recordScratch = scratch;
    }
    return id >= 0 ? Success : ErrUnknown;
}

int Stack::answer(int callId, int code, bool video)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    LinphoneCall* call = s->call;
    // Codes of 300 and more refuse, 200 to 299 accept, 183 starts early media, and any other code
    // signals ringing. All of them need a call that still rings.
    if (!isRingingIncoming(linphone_call_get_state(call)))
        return ErrInvalidOp;
    if (code >= 300) {
        // A final refusal while liblinphone is still inside its own call creation aborts
        // the process: refuse once it has returned.
        s->terminating = true;
        // The slot may be gone when the deferred step runs, so the step works on the call alone,
        // kept alive by this reference. It refuses only if the call still rings.
        linphone_call_ref(call);
        d->defer([call, code] {
            if (isRingingIncoming(linphone_call_get_state(call))) {
                LinphoneErrorInfo* ei = errorInfo(code, {}, true);
                linphone_call_decline_with_error_info(call, ei);
                linphone_error_info_unref(ei);
            }
            linphone_call_unref(call);
        });
        return Success;
    }
    // An answer may take two steps, 183 and then 200. The name from the first is kept, because the
    // recorder stays with the file it was given when the stream began.
    if (s->recordScratch.isEmpty())
        s->recordScratch = d->newRecordScratch();
    if (code >= 200) {
        LinphoneCallParams* params = d->paramsForAccount(s->accountId, video, call, s->recordScratch);
        const int rc = linphone_call_accept_with_params(call, params);
        linphone_call_params_unref(params);
        return rc == 0 ? Success : ErrInvalidOp;
    }
    // The Early state is not reported here: the library goes to its early-media state, and
    // onCallState reports from there.
    if (code == 183) {
        LinphoneCallParams* params = d->paramsForAccount(s->accountId, video, call, s->recordScratch);
        const int rc = linphone_call_accept_early_media_with_params(call, params);
        linphone_call_params_unref(params);
        return rc == 0 ? Success : ErrInvalidOp;
    }
    linphone_call_notify_ringing(call);
    // Ringing is reported by hand, and just once: a second 180, or one after early media, changes
    // nothing for the program.
    if (s->reported != CallState::Early) {
        s->lastStatus = 180;
        s->lastStatusText = QStringLiteral("Ringing");
        d->reportState(callId, CallState::Early);
    }
    return Success;
}

int Stack::hangup(int callId, int code, const QString& reason)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // The end is already on its way, so asking again is no error and sends nothing more.
    if (s->terminating)
        return Success;
    LinphoneCall* call = s->call;
    const LinphoneCallState state = linphone_call_get_state(call);
    if (isEnded(state))
        return ErrInvalidOp;
    // Set before anything is sent. Held wishes for this call are skipped from now on, and an
    // incoming call refused in its first callback is not announced as Incoming afterwards.
    s->terminating = true;
    const bool ringing = isRingingIncoming(state);
    linphone_call_ref(call);
    // Works on copies and its own reference to the call, never on the slot, since it may run after
    // the slot has been released.
    auto finish = [call, code, reason, ringing] {
        if (!isEnded(linphone_call_get_state(call))) {
            if (ringing) {
                // A ringing call needs a final refusal, so a code below 300 becomes 603: hanging
                // up with code 0 declines the call. An established call is ended without a code,
                // or with the one given; a reason without a code goes out with 200.
                LinphoneErrorInfo* ei = errorInfo(code >= 300 ? code : 603, reason, true);
                linphone_call_decline_with_error_info(call, ei);
                linphone_error_info_unref(ei);
            } else if (code > 0 || !reason.isEmpty()) {
                LinphoneErrorInfo* ei = errorInfo(code > 0 ? code : 200, reason, false);
                linphone_call_terminate_with_error_info(call, ei);
                linphone_error_info_unref(ei);
            } else {
                linphone_call_terminate(call);
            }
        }
        linphone_call_unref(call);
    };
    // From inside a callback the library is still busy with the call, so the ending waits until it
    // has returned. Otherwise it happens before this method returns.
    if (d->callbackDepth > 0)
        d->defer(finish);
    else
        finish();
    return Success;
}

void Stack::hangupAll()
{
    // The slot is looked up in each round, because ending one call can release others.
    for (int i = 0; i < kMaxCalls; ++i)
        if (d->slot(i))
            hangup(i);
}

int Stack::redirect(int callId, const QString& uri)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    if (!isRingingIncoming(linphone_call_get_state(s->call)))
        return ErrInvalidOp;
    if (!isSipUri(uri))
        return ErrInvalidUri;
    // Held for the deferred step, which redirects only if the call still rings. Success means that
    // the redirect is queued.
    LinphoneCall* call = linphone_call_ref(s->call);
    d->defer([call, target = uri.toUtf8()] {
        if (isRingingIncoming(linphone_call_get_state(call)))
            linphone_call_redirect(call, target.constData());
        linphone_call_unref(call);
    });
    return Success;
}

// ---- hold, re-INVITE, transfer ----------------------------------------------------------

int Stack::hold(int callId)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // A pause now would collide with the transaction under way. The wish is noted, and
    // applyPendingHolds carries it out when a call settles.
    if (ReinviteUnderWay(linphone_call_get_state(s->call))) {
        s->pending = CallSlot::Pending::Hold;
        return Success;
    }
    // An older wish must not undo what is asked for now.
    s->pending = CallSlot::Pending::None;
    return linphone_call_pause(s->call) == 0 ? Success : ErrInvalidOp;
}

int Stack::resume(int callId)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // The latest wish wins over a hold kept for after the re-INVITE under way.
    if (ReinviteUnderWay(linphone_call_get_state(s->call))) {
        s->pending = CallSlot::Pending::Resume;
        return Success;
    }
    // As in hold, a direct request replaces what was noted before, so a kept hold cannot pause the
    // call again later.
    s->pending = CallSlot::Pending::None;
    return linphone_call_resume(s->call) == 0 ? Success : ErrInvalidOp;
}

int Stack::reinvite(int callId, bool unhold)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // Three cases follow: a re-INVITE under way, a paused call to be taken off hold, and a call
    // with media that gets a plain update. A paused call without unhold fits none of them and
    // gives ErrInvalidOp.
    const LinphoneCallState state = linphone_call_get_state(s->call);
    if (ReinviteUnderWay(state)) {
        if (!unhold)
            return ErrBusy;
        // Taking a call off hold while the library still holds it (leaving the conference
        // does that): resume it once that re-INVITE is answered.
        s->pending = CallSlot::Pending::Resume;
        return Success;
    }
    s->pending = CallSlot::Pending::None;
    if (state == LinphoneCallStatePaused && unhold) {
        if (linphone_call_resume(s->call) == 0)
            return Success;
        // Another call still holds the sound while its own hold is under way: resumed once
        // that is answered. Held by a call that rings, the refusal stands.
        if (OtherReinviteUnderWay(d->calls, *s))
            s->pending = CallSlot::Pending::Resume;
        return ErrBusy;
    }
    if (state != LinphoneCallStateStreamsRunning && state != LinphoneCallStatePausedByRemote)
        return ErrInvalidOp;
    // The parameters are made from the call itself, so the update starts from its present
    // settings.
    LinphoneCallParams* params = linphone_core_create_call_params(d->core, s->call);
    const int rc = linphone_call_update(s->call, params);
    linphone_call_params_unref(params);
    return rc == 0 ? Success : ErrInvalidOp;
}

int Stack::transfer(int callId, const QString& uri)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // Success means that the library took the request. How the transfer goes comes later, through
    // onTransferState.
    return linphone_call_transfer(s->call, uri.toUtf8().constData()) == 0 ? Success : ErrInvalidOp;
}

int Stack::transferReplaces(int callId, int destCallId)
{
    if (!d->running)
        return ErrNotInitialized;
    // Both calls must exist and must differ, since a party cannot be transferred to itself.
    CallSlot* s = d->slot(callId);
    CallSlot* dest = d->slot(destCallId);
    if (!s || !dest || callId == destCallId)
        return ErrNotFound;
    // Refer-To: the other party, with Replaces naming the dialog we have with it. The
    // library's own attended transfer loses the port of a direct call (it takes the To
    // header, which it writes without port), so build it here when the tags are known.
    // They are in the last response or request the other party sent on the dialog.
    LinphoneCallLog* log = linphone_call_get_call_log(dest->call);
    const char* callIdText = log ? linphone_call_log_get_call_id(log) : nullptr;
    const LinphoneCallParams* remoteParams = linphone_call_get_remote_params(dest->call);
    auto tagIn = [&](const char* header) -> QString {
        // The tag is the text after "tag=" up to a semicolon, a closing bracket or a space: a
        // header ending in ";tag=abc;x=1" gives "abc". A header without a tag gives an empty
        // string, which selects the library's own transfer below.
        const char* value = remoteParams ? linphone_call_params_get_custom_header(remoteParams, header) : nullptr;
        static const QRegularExpression tag(QStringLiteral(";\\s*tag=([^;>\\s]+)"));
        const QRegularExpressionMatch m = tag.match(fromUtf8(value));
        return m.hasMatch() ? m.captured(1) : QString();
    };
    const bool outgoing = linphone_call_get_dir(dest->call) == LinphoneCallOutgoing;
    // Our From and the peer's To in what it answered (outgoing); reversed in what it sent.
    const QString localTag = tagIn(outgoing ? "From" : "To");
    // For a call we placed, with our tag L in From and the peer's tag R in To, the text becomes
    // "id;to-tag=R;from-tag=L". For a call we received the headers swap roles and the result has
    // the same form.
    const QString remoteTag = tagIn(outgoing ? "To" : "From");
    if (!callIdText || localTag.isEmpty() || remoteTag.isEmpty())
        return linphone_call_transfer_to_another(s->call, dest->call) == 0 ? Success : ErrInvalidOp;
    // At the receiver the to-tag names its own side of the dialog, the from-tag ours.
    const QString replaces = QStringLiteral("%1;to-tag=%2;from-tag=%3").arg(fromUtf8(callIdText), remoteTag, localTag);
    // The party as we dialled it (request URI), with its port; for a call it placed, its
    // address with the port of its Contact.
    QString target = dest->dialled;
    // Needed only for a call that was not dialled here; the dialled text already has its port.
    const LinphoneAddress* remote = target.isEmpty() ? linphone_call_get_remote_address(dest->call) : nullptr;
    if (remote) {
        // A copy, because the port may be changed and the original belongs to the call.
        LinphoneAddress* t = linphone_address_clone(remote);
        if (const char* contact = linphone_call_get_remote_contact(dest->call)) {
            // A direct call reaches the party where its Contact says.
            if (LinphoneAddress* c = linphone_factory_create_address(linphone_factory_get(), contact)) {
                // The port is borrowed only if the address has none, the Contact has one and both
                // name the same host. A Contact on another host says nothing about a port on this
                // one.
                if (linphone_address_get_port(t) <= 0 && linphone_address_get_port(c) > 0
                    && QByteArray(linphone_address_get_domain(c) ? linphone_address_get_domain(c) : "")
                           == QByteArray(linphone_address_get_domain(t) ? linphone_address_get_domain(t) : ""))
                    linphone_address_set_port(t, linphone_address_get_port(c));
                linphone_address_unref(c);
            }
        }
        target = addressUri(t);
        linphone_address_unref(t);
    }
    // Semicolons and equals signs would be read as part of the outer URI, so the value is escaped:
    // "id;to-tag=R" becomes "id%3Bto-tag%3DR".
    target += QStringLiteral("?Replaces=")
              + QString::fromLatin1(QUrl::toPercentEncoding(replaces, QByteArray(), QByteArray()));
    return linphone_call_transfer(s->call, target.toUtf8().constData()) == 0 ? Success : ErrInvalidOp;
}

// ---- DTMF and INFO ----------------------------------------------------------------------

int Stack::sendDtmf(int callId, const QString& digits, DtmfMethod method)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    if (digits.isEmpty())
        return ErrInvalidArg;
    // The peer can be sent digits while it holds us, but not while we hold it or before there is
    // media.
    if (d->mediaStatusOf(callId) != MediaStatus::Active && d->mediaStatusOf(callId) != MediaStatus::RemoteHold)
        return ErrInvalidOp;
    if (method == DtmfMethod::SipInfo) {
        // Each digit travels in an INFO of its own: 5 gives a body with "Signal=5" and
        // "Duration=160". The first failure ends the loop, and the digits before it have been sent
        // by then.
        for (QChar c : digits) {
            const int rc = sendInfo(callId, QStringLiteral("application/dtmf-relay"),
                                    QStringLiteral("Signal=%1\r\nDuration=160").arg(c));
            if (rc != Success)
                return rc;
        }
        return Success;
    }
    // These switches belong to the core, not to the call, so both are set before each sending and
    // the method of an earlier call does not linger. With both off the library plays the tones in
    // the audio.
    linphone_core_set_use_info_for_dtmf(d->core, FALSE);
    linphone_core_set_use_rfc2833_for_dtmf(d->core, method == DtmfMethod::Rfc2833 ? TRUE : FALSE);
    const int rc = digits.size() == 1
                       ? linphone_call_send_dtmf(s->call, digits.at(0).toLatin1())
                       : linphone_call_send_dtmfs(s->call, digits.toLatin1().constData());
    // The library refuses a new sequence while one is still being sent, hence ErrBusy.
    return rc == 0 ? Success : ErrBusy;
}

int Stack::sendInfo(int callId, const QString& contentType, const QString& body)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // The type is split at the first slash: "application/dtmf-relay" has it at index 11 and gives
    // "application" and "dtmf-relay". No slash, or nothing before it, is refused.
    const int slash = contentType.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return ErrInvalidArg;
    LinphoneInfoMessage* info = linphone_core_create_info_message(d->core);
    LinphoneContent* content = linphone_factory_create_content(linphone_factory_get());
    linphone_content_set_type(content, contentType.left(slash).toUtf8().constData());
    linphone_content_set_subtype(content, contentType.mid(slash + 1).toUtf8().constData());
    // Kept in a variable so that the buffer outlives the call that reads it. The size counts
    // bytes, which can be more than the characters of the body.
    const QByteArray bytes = body.toUtf8();
    linphone_content_set_buffer(content, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                static_cast<size_t>(bytes.size()));
    linphone_info_message_set_content(info, content);
    const int rc = linphone_call_send_info_message(s->call, info);
    linphone_content_unref(content);
    linphone_info_message_unref(info);
    return rc == 0 ? Success : ErrInvalidOp;
}

// ---- queries ------------------------------------------------------------------------------

int Stack::callInfo(int callId, CallInfo* info) const
{
    if (!d->running)
        return ErrNotInitialized;
    if (!d->slot(callId))
        return ErrNotFound;
    d->fillCallInfo(callId, info);
    return Success;
}

bool Stack::isCallActive(int callId) const
{
    const CallSlot* s = d->slot(callId);
    // A slot can exist for a moment after the library has ended its call, so the library's state
    // is asked too.
    return s && !isEnded(linphone_call_get_state(s->call));
}

std::vector<int> Stack::enumCalls() const
{
    std::vector<int> ids;
    for (int i = 0; i < kMaxCalls; ++i)
        if (d->slot(i))
            ids.push_back(i);
    return ids;
}

int Stack::callCount() const
{
    return static_cast<int>(enumCalls().size());
}

void* Stack::callUserData(int callId) const
{
    const CallSlot* s = d->slot(callId);
    // Null means either an unknown call or one without user data.
    return s ? s->userData : nullptr;
}

int Stack::setCallUserData(int callId, void* data)
{
    CallSlot* s = d->slot(callId);
    if (!s)
        return ErrNotFound;
    // Only the pointer is kept. releaseCall forgets it without freeing anything, so the program
    // looks after what it points to.
    s->userData = data;
    return Success;
}

std::optional<QString> Stack::callHeader(int callId, const QString& name) const
{
    const CallSlot* s = d->slot(callId);
    if (!s)
        return std::nullopt;
    // The headers are those the other party sent. Having no call, no parameters or no such header
    // gives no value, which differs from a header that is there but empty.
    const LinphoneCallParams* remote = linphone_call_get_remote_params(s->call);
    if (!remote)
        return std::nullopt;
    const char* value = linphone_call_params_get_custom_header(remote, name.toUtf8().constData());
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

int Stack::callStats(int callId, CallStats* stats) const
{
    if (!d->running)
        return ErrNotInitialized;
    const CallSlot* s = d->slot(callId);
    if (!s)
        return ErrNotFound;
    *stats = CallStats();
    // The statistics have been reset by now, so a caller that ignores the error reads defaults and
    // not old numbers.
    if (d->mediaStatusOf(callId) == MediaStatus::None)
        return ErrInvalidOp;
    LinphoneCallStats* cs = linphone_call_get_audio_stats(s->call);
    if (!cs)
        return ErrInvalidOp;
    if (const rtp_stats_t* rtp = linphone_call_stats_get_rtp_stats(cs)) {
        stats->rxPackets = static_cast<quint32>(rtp->packet_recv);
        stats->txPackets = static_cast<quint32>(rtp->packet_sent);
        // The loss count is signed and can fall below zero when packets arrive twice, so -2 is
        // shown as 0 and not as a huge unsigned number.
        stats->rxLost = rtp->cum_packet_loss > 0 ? static_cast<quint32>(rtp->cum_packet_loss) : 0;
    }
    const float rtt = linphone_call_stats_get_round_trip_delay(cs);          // seconds
    const float jitter = linphone_call_stats_get_receiver_interarrival_jitter(cs);  // ms
    // Both become microseconds: a round trip of 0.05 seconds gives 50000, and a jitter of 2.5
    // milliseconds gives 2500. Values that are not positive become 0.
    stats->rttUs = rtt > 0 ? static_cast<quint32>(rtt * 1e6f) : 0;
    stats->jitterUs = jitter > 0 ? static_cast<quint32>(jitter * 1000.0f) : 0;
    linphone_call_stats_unref(cs);
    return Success;
}

// ---- recording ----------------------------------------------------------------------------

int Stack::startCallRecording(int callId, const QString& wavPath)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // The ending is compared in lower case, so "CALL.WAV" is accepted as well.
    const QString lower = wavPath.toLower();
    if (!lower.endsWith(QLatin1String(".wav")))
        return ErrNotSupported;
    if (s->recordScratch.isEmpty())
        return ErrNotSupported;     // a call the library placed itself (a transfer)
    if (d->mediaStatusOf(callId) == MediaStatus::None)
        return ErrInvalidOp;
    // Starting the same recording twice does no harm. A second file at the same time is refused,
    // because the call has one recorder.
    if (s->recording)
        return s->recordFile == wavPath ? Success : ErrBusy;
    // A second start on the same file goes on where the first stopped.
    if (QFile::exists(wavPath)) {
        // QFile::copy does not overwrite, so an older scratch file has to go first. The recorder
        // then adds to the copy, and the finished file holds both parts.
        QFile::remove(s->recordScratch);
        if (!QFile::copy(wavPath, s->recordScratch))
            return ErrFile;
    }
    // Set only after the copy has worked, so a failed start leaves no name for finishRecording to
    // act on.
    s->recordFile = wavPath;
    // Once connected the audio stream is only being set up, and the library drops a start
    // made then: it is made when the stream runs.
    if (linphone_call_get_state(s->call) == LinphoneCallStateConnected)
        s->recordWaiting = true;
    else
        linphone_call_start_recording(s->call);
    // True for a waiting start too: the program sees the recording as begun, and
    // startWaitingRecording relies on this flag when the streams run.
    s->recording = true;
    return Success;
}

int Stack::stopCallRecording(int callId)
{
    CallSlot* s = nullptr;
    if (const int status = d->liveSlot(callId, &s))
        return status;
    // A start that still waits never reached the library, so there is nothing to stop there;
    // clearing the two flags is enough to cancel it.
    if (s->recording && !s->recordWaiting)
        linphone_call_stop_recording(s->call);
    s->recording = false;
    s->recordWaiting = false;
    // Moves the file once the recorder has stopped. The scratch name stays in the slot, so the
    // same call can record again.
    d->finishRecording(*s);
    return Success;
}

} // namespace sip
