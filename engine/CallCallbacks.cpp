// The call callbacks of the engine. They run on the user-interface thread inside the stack's
// iteration; each posts its record to the main window, which frees it after handling.
#include "engine/CallCallbacks.h"

#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/Dtmf.h"
#include "engine/EngineEvents.h"
#include "engine/EngineState.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "settings/SipAddress.h"
#include "sip/Sip.h"

#include <mutex>

namespace engine {

namespace {

// The record attached to the call; a record left from another call is replaced by a fresh
// one (its owner keeps it), and a record of a call placed before its id was known takes it.
CallData* AttachedCallData(int callId)
{
    CallData* data = GetCallData(callId);
    if (data) {
        int owner;
        {
            std::scoped_lock lock(*data);
            if (data->callId == -1)
                data->callId = callId;
            owner = data->callId;
        }
        if (owner != callId) {
            Log::write(1, "mainDlg", QStringLiteral("Call %1 carried the data of call %2; replaced").arg(callId).arg(owner));
            Stack().setCallUserData(callId, nullptr);
            data = nullptr;
        }
    }
    return data ? data : GetOrAttachCallData(callId);
}

void OnCallState(const TargetWindow& target, int callId, const sip::CallInfo& info)
{
    if (!target() || info.state == sip::CallState::Null)
        return;
    // Every Disconnected state is posted, whatever its status (also 481): the main window
    // frees the call's record, its timer and its recording there.
    CallData* data = AttachedCallData(callId);
    if (!data)
        return;
    // The record's lock is taken only around its own fields: the helpers called here take
    // the locks they need and call the stack, which must never happen under a call's lock.
    CallDataOwner ended;
    switch (info.state) {
    case sip::CallState::Calling:
    case sip::CallState::Connecting:
        ActivateCall(&info);
        break;
    case sip::CallState::Confirmed:
        if (appSettings.autoRecording && callControlHooks().startRecording)
            callControlHooks().startRecording(data, &info);
        if (appSettings.autoHangUpTime > 0) {
            std::scoped_lock lock(*data);
            data->durationTimer.schedule(callId, appSettings.autoHangUpTime * 1000, OnCallDurationTimer);
        }
        break;
    case sip::CallState::Disconnected: {
        {
            std::scoped_lock lock(*data);
            data->durationTimer.cancel();
        }
        ended.reset(DetachCallData(callId).release());
        break;
    }
    default:
        break;
    }
    auto event = new CallEvent(UM_CALL_STATE, std::make_unique<sip::CallInfo>(info), data);
    event->ended = std::move(ended);
    PostToWindow(target, event);
}

void OnCallMediaState(const TargetWindow& target, int callId, const sip::CallInfo& info)
{
    if (!target() || info.state == sip::CallState::Null)
        return;
    CallData* data = AttachedCallData(callId);
    if (!data)
        return;
    // The layer joins the call's sound to the sound device and to its recorder by itself.
    if (info.mediaStatus == sip::MediaStatus::Active || info.mediaStatus == sip::MediaStatus::RemoteHold) {
        ConferenceConnect(info);
        // Media comes up after the call is confirmed: the automatic recording starts here
        // (it does nothing for a call that already records).
        if (appSettings.autoRecording && info.state == sip::CallState::Confirmed && callControlHooks().startRecording)
            callControlHooks().startRecording(data, &info);
        std::scoped_lock lock(*data);
        data->holdSeconds = -1;
    } else {
        ConferenceDisconnect(info, data, true);
        std::scoped_lock lock(*data);
        data->holdSeconds = int((info.connectDurationMs + 500) / 1000);
    }
    PostToWindow(target, new CallEvent(UM_CALL_MEDIA_STATE, std::make_unique<sip::CallInfo>(info), data));
}

void PostTransferStatus(const TargetWindow& target, int callId, int code, const QString& text, bool final)
{
    if (!target())
        return;
    sip::CallInfo info;
    if (Stack().callInfo(callId, &info) != sip::Success || info.state == sip::CallState::Null)
        return;
    CallData* data = AttachedCallData(callId);
    if (!data)
        return;
    PostToWindow(target, new TransferStatusEvent(std::make_unique<sip::CallInfo>(info), data, code,
                                         TransferStatusText(text, final)));
}

void OnTransferRequest(const TargetWindow& target, int callId, const QString& uri)
{
    const QString shown = TransferTargetText(uri, appSettings.accountId, appSettings.currentAccount.domain);
    PostTransferStatus(target, callId, 0, shown, false);
    // The stack has accepted the REFER (202) and follows it before the program hears of it;
    // it cannot be declined here any more.
    Log::write(3, "mainDlg", QStringLiteral("Call %1 is transferred by the peer").arg(callId));
}

} // namespace

QString TransferTargetText(const QString& target, int accountId, const QString& accountDomain)
{
    SipAddressParts parts;
    ParseSipAddress(target, parts);
    if (parts.user.isEmpty())
        return parts.domain;
    if (accountId == 0 || parts.domain != accountDomain)
        return parts.user + u'@' + parts.domain;
    return parts.user;
}

QString TransferStatusText(const QString& text, bool final)
{
    QString line = QStringLiteral("%1: %2").arg(Translate(QStringLiteral("Call Transfer")), text);
    if (final)
        line += QStringLiteral(" [%1]").arg(Translate(QStringLiteral("Final")));
    return line;
}

void OnCallDurationTimer(CallTimer& entry)
{
    if (entry.id == -1) {
        Log::write(1, "mainDlg", QStringLiteral("Invalid call ID in timer callback"));
        return;
    }
    const int callId = entry.id;
    Log::write(3, "mainDlg", QStringLiteral("Duration (%1 seconds) has been exceeded for call %2, disconnecting the call")
                                 .arg(appSettings.autoHangUpTime).arg(callId));
    entry.id = -1;
    // The stack puts no header of ours on a BYE; the reason travels in its Reason header.
    Stack().hangup(callId, 200, QString::fromLatin1(kDurationExceededReason));
}

void AddCallCallbacks(sip::Callbacks& callbacks, TargetWindow target)
{
    callbacks.onCallState = [target](int callId, const sip::CallInfo& info) { OnCallState(target, callId, info); };
    callbacks.onCallMediaState = [target](int callId, const sip::CallInfo& info) {
        OnCallMediaState(target, callId, info);
    };
    callbacks.onDtmfDigit = [](int callId, char digit) {
        // A received digit is heard as a local key tone, under the key tones' own setting.
        Log::write(3, "mainDlg", QStringLiteral("DTMF %1 received on call %2").arg(QLatin1Char(digit)).arg(callId));
        if (!appSettings.localDTMF)
            return;
        SetPlaybackDevice(audioOutputDeviceId, false);
        PlayTones(-1, QString(QLatin1Char(digit)), 160);
    };
    callbacks.onInfo = [](const sip::InfoMessage& info) {
        // The stack has answered the INFO with 200 and reports a dtmf-relay digit through
        // onDtmfDigit; other bodies are only logged.
        Log::write(5, "mainDlg", QStringLiteral("INFO on call %1: %2").arg(info.callId).arg(info.contentType));
    };
    callbacks.onTransferRequest = [target](int callId, const QString& uri) { OnTransferRequest(target, callId, uri); };
    callbacks.onTransferStatus = [target](int callId, int code, const QString& text, bool final) {
        PostTransferStatus(target, callId, code, text, final);
    };
    callbacks.onCallReplaced = [target](int oldCallId, int newCallId) {
        sip::CallInfo info;
        if (Stack().callInfo(newCallId, &info) == sip::Success)
            PostTransferStatus(target, oldCallId, 0,
                               TransferTargetText(info.remoteInfo, appSettings.accountId,
                                                  appSettings.currentAccount.domain),
                               false);
    };
}

} // namespace engine
