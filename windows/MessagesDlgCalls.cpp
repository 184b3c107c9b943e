// MessagesDlg: placing a call from a tab, answering and ending it, the end-of-call handling
// (reason, clean-up, commands) and the call row's buttons.
#include "windows/MessagesDlg.h"

#include "contacts/CallLogHooks.h"
#include "engine/CallControl.h"
#include "engine/CallControlShared.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "engine/ErrorMessages.h"
#include "engine/SipUri.h"
#include "main/CmainDlg.h"
#include "main/UserMessages.h"
#include "main/WindowHooks.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/SipAddress.h"
#include "settings/Settings.h"
#include "settings/SystemHelpers.h"
#include "sip/Sip.h"
#include "windows/Transfer.h"

#include <QApplication>
#include <QPushButton>
#include <QTextEdit>
#include <QSystemTrayIcon>

#include <mutex>

namespace {

// Status of a sound system that refused the microphone, and of a missing default device.
constexpr int kSoundAccessDenied = 120087;
constexpr int kNoDefaultSoundDevice = 420006;

QString remoteNumber(const sip::CallInfo& info)
{
    SipAddressParts parts;
    ParseSipAddress(info.remoteInfo, parts);
    return parts.user.isEmpty() ? parts.domain : parts.user;
}

// The stack ends a call whose request could not be sent with a local "IO error" (no response
// came); for a host given by name that is the failed lookup.

// Without a call nothing is left to transfer: the open transfer dialog and any popup menu go.
void closePopups()
{
    if (Transfer* transfer = Transfer::current())
        transfer->OnCancel();
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace

// ---- placing calls -------------------------------------------------------------------------

int MessagesDlg::MakeCall(const QString& uri, bool video, int* status, std::unique_ptr<CallData> data)
{
    auto setStatus = [status](int value) {
        if (status)
            *status = value;
    };
    int accountId = -1;
    QString target;
    if (!SelectAccountForURI(uri, &accountId, &target)) {
        SipAccount scratch;
        setStatus(appSettings.LoadAccount(1, scratch) ? sip::ErrAccountDisabled : sip::ErrAccountNotFound);
        return -1;
    }
    if (!data)
        data = std::make_unique<CallData>(-1);
    bool joinsConference = false;
    {
        std::scoped_lock guard(*data);
        joinsConference = data->inConference;
    }
    if (appSettings.singleMode && !joinsConference)
        HangupAllCalls(false);
    if (video && mainDialog)
        mainDialog->ShowVideoPreview();

    int capture = 0;
    int playback = 0;
    if (Stack().soundDevices(&capture, &playback) != sip::Success || capture != audioInputDeviceId
        || playback != audioOutputDeviceId)
        Stack().setSoundDevices(audioInputDeviceId, audioOutputDeviceId);

    sip::CallOptions options;
    options.video = video;
    options.hideCallerId = (accountId == pjLocalAccountId && appSettings.localAccount.hideCID)
                           || (accountId == pjAccountId && appSettings.currentAccount.hideCID);
    options.userData = data.get();
    int callId = -1;
    const int result = Stack().makeCall(accountId, AddrSpec(target), options, &callId);
    setStatus(result);
    if (result != sip::Success) {
        // A call the stack made of it keeps the record and hands it on with its end.
        if (callId >= 0 && Stack().callUserData(callId) == data.get())
            data.release();
        return -1;
    }
    // From here the call holds the record; the call-state handling frees it at the end.
    CallData* lent = data.release();
    sip::CallInfo info;
    if (Stack().callInfo(callId, &info) == sip::Success) {
        if (MessagesTab* tab = AddTab(uri, appSettings.singleMode, &info, lent, true, false, QString()))
            CallLogHooks::AddCall(tab->enteredNumber, tab->name, 0, info.callId);
    }
    return callId;
}

void MessagesDlg::CallActiveTab(bool video, std::unique_ptr<CallData> data)
{
    MessagesTab* tab = GetTab();
    if (!tab)
        return;
    if (!data)
        data = std::make_unique<CallData>(-1);
    {
        std::scoped_lock guard(*data);
        data->postDialDigits = tab->postDialPart.mid(1);
    }
    CallData* record = data.get();   // valid while the call lives, only on success
    int status = 0;
    const int id = MakeCall(tab->number + tab->uriParams, video, &status, std::move(data));
    if (tabIndex(tab) < 0)
        return;

    // The redial number.
    const qsizetype at = tab->number.indexOf(u'@');
    const QString user = at >= 0 ? tab->number.left(at) : QString();
    const QString host = at >= 0 ? tab->number.mid(at + 1) : tab->number;
    QString redial = user.isEmpty() ? host : user;
    if (!user.isEmpty() && (host != GetAccountDomain() || !tab->uriParams.isEmpty()))
        redial += u'@' + host;
    appSettings.lastCallNumber = redial + tab->uriParams + tab->postDialPart;
    appSettings.lastCallHasVideo = video;

    if (id == -1) {
        QString text = GetErrorMessage(status);
        if (text.isEmpty() || status == kSoundAccessDenied)
            text = Translate(QStringLiteral("Allow access to the microphone in your antivirus settings."));
        else if (status == kNoDefaultSoundDevice)
            text = Translate(QStringLiteral("Speakers and microphone both are required. To make calls you must "
                                            "have input and output sound device in your system."));
        AddMessage(tab, text, StatusLine, false);
        if (appSettings.singleMode)
            MessageBox::show(text);
        return;
    }
    {
        std::scoped_lock guard(*record);
        record->callId = id;
    }
    tab->callId = id;
    if (tab == GetTab()) {
        callButton->hide();
        videoCallButton->hide();
        endCallButton->show();
        UpdateHoldButton(nullptr);
        UpdateRecordButton(nullptr);
    }
}

bool MessagesDlg::CanStartCall()
{
    if (appSettings.singleMode && GetCallsCount() > 0) {
        if (mainDialog)
            mainDialog->SelectTab(0);
        return false;
    }
    const MessagesTab* tab = GetTab();
    return !(tab && tab->callId != -1);
}

void MessagesDlg::StartCall(bool video)
{
    if (CanStartCall())
        CallActiveTab(video, nullptr);
}

void MessagesDlg::OnCall()
{
    const MessagesTab* tab = GetTab();
    if (!tab)
        return;
    if (tab->callId == -1)
        CallActiveTab(false, nullptr);
    else
        PostToMain(new AnswerCallEvent(tab->callId, 0));   // answers only a ringing call
}

void MessagesDlg::OnVideoCall()
{
    CallActiveTab(true, nullptr);
}

void MessagesDlg::OnEndCall()
{
    const MessagesTab* tab = GetTab();
    if (tab && tab->callId != -1)
        EndCall(tab->callId);
}

// ---- the call row --------------------------------------------------------------------------

void MessagesDlg::ShowCallButtons(bool hasCall, const sip::CallInfo* info, CallData* data)
{
    if (!hasCall) {
        callButton->setText(Translate(QStringLiteral("Call")));
        callButton->show();
    } else if (info && callcontrol::IsRingingIncoming(*info)) {
        callButton->setText(Translate(QStringLiteral("Answer")));
        callButton->show();
    } else {
        callButton->hide();
    }
    videoCallButton->setVisible(!appSettings.disableVideo && !hasCall);
    endCallButton->setVisible(hasCall);
    UpdateHoldButton(info);
    UpdateRecordButton(data);
    if (!hasCall)
        closePopups();
}

void MessagesDlg::ApplySettings()
{
    ShowCallButtons(false, nullptr, nullptr);
    inputBox->setEnabled(!appSettings.disableMessaging);
}

void MessagesDlg::UpdateHoldButton(const sip::CallInfo* info)
{
    const MessagesTab* tab = GetTab();
    if (!tab || (info && info->id != tab->callId))
        return;
    const bool live = tab->callId != -1 && info
                      && (info->state == sip::CallState::Early || info->state == sip::CallState::Connecting
                          || info->state == sip::CallState::Confirmed);
    transferButton->setVisible(live);
    conferenceButton->setVisible(live);
    const bool confirmed = tab->callId != -1 && info && info->state == sip::CallState::Confirmed;
    holdButton->setVisible(confirmed);
    const bool held = confirmed && info->hasMedia
                      && (info->mediaStatus == sip::MediaStatus::LocalHold
                          || info->mediaStatus == sip::MediaStatus::None);
    holdButton->setChecked(held);
    holdButton->setIcon(held ? heldIcon : holdIcon);
    if (dialerHooks().showCallState)
        dialerHooks().showCallState(live, confirmed, held);
}

void MessagesDlg::UpdateRecordButton(CallData* data)
{
    // The dialer's REC is checked exactly while the selected tab's call records.
    const MessagesTab* tab = GetTab();
    bool recording = false;
    if (tab && tab->callId != -1) {
        if (!data)
            data = GetCallData(tab->callId);
        if (data) {
            std::scoped_lock lock(*data);
            recording = data->recorderId != -1;
        }
    }
    if (dialerHooks().setRecordChecked)
        dialerHooks().setRecordChecked(recording);
}

// ---- the end of a call ---------------------------------------------------------------------

QString MessagesDlg::CallEndReason(const sip::CallInfo& info)
{
    if (info.state != sip::CallState::Disconnected || info.lastStatus == 200)
        return Translate(QStringLiteral("Call Ended"));
    if (info.lastStatus == 487)
        return Translate(QStringLiteral("Canceled"));
    if (info.hostNotFound)
        return Translate(QStringLiteral("Cannot get IP address of the called host."));
    const QString text = Translate(info.lastStatusText);
    // Through a server a 5xx is the server's failure rather than the peer's.
    if (info.accountId != pjLocalAccountId && info.lastStatus >= 500 && info.lastStatus <= 599)
        return QStringLiteral("Server Failure: %1 %2").arg(info.lastStatus).arg(text);
    return text;
}

void MessagesDlg::OnCallEnded(const sip::CallInfo& info, CallData* data)
{
    const QString number = remoteNumber(info);
    const QString reason = CallEndReason(info);

    MessagesTab* tab = nullptr;
    for (const auto& t : records)
        if (t->callId == info.id)
            tab = t.get();
    LogCallEnd(info, tab, number, reason);
    if (!tab)
        return;

    lastEndedTab = tab;
    tab->callId = -1;
    // A call that rang here and ended unanswered keeps the missed picture.
    UpdateTabIcon(tab, -1, info.state == sip::CallState::Disconnected ? &info : nullptr, nullptr);
    if (tab == GetTab()) {
        callButton->setText(Translate(QStringLiteral("Call")));
        callButton->show();
        videoCallButton->setVisible(!appSettings.disableVideo);
        endCallButton->hide();
        // The tab has no call any more: its hold, transfer and conference buttons go.
        UpdateHoldButton(nullptr);
        UpdateRecordButton(data);
        closePopups();
    }

    // The ended call waits no more for its automatic answer or forwarding; another ringing
    // call keeps waiting for its own.
    if (ringHooks().cancelAutoAnswerAndForward)
        ringHooks().cancelAutoAnswerAndForward(info.id);

    ConferenceDisconnect(info, data, false);
    if (data) {
        // The recording helper takes the locks it needs and calls the stack: not under ours.
        if (callControlHooks().stopRecording)
            callControlHooks().stopRecording(data, false);
        std::scoped_lock guard(*data);
        if (data->durationTimer.id != -1)
            data->durationTimer.cancel();
    }

    // A call that did not fail ends with the hang-up sound.
    const bool failed = info.state == sip::CallState::Disconnected && info.lastStatus != 200;
    if (appSettings.localDTMF && !failed && ringHooks().playEventSound)
        ringHooks().playEventSound(4);

    AddMessage(tab, reason, StatusLine, true);

    // The dialer's number box lets the call go; in single-call mode only while it shows it.
    if (dialerHooks().clearNumber) {
        const MessagesTab* shown = GetTab();
        if (!appSettings.singleMode)
            dialerHooks().clearNumber(-1);
        else if (!shown || shown->callId == -1 || shown->callId == info.id)
            dialerHooks().clearNumber(0);
    }

    // The preview goes with the last call.
    if (mainDialog && mainDialog->previewWin && GetCallsCount() == 0)
        QMetaObject::invokeMethod(mainDialog->previewWin.data(), &QWidget::close, Qt::QueuedConnection);

    if (mainDialog)
        mainDialog->UpdateStatus(QStringLiteral("-"), 160, false);

    const bool incoming = info.role == sip::CallRole::Uas;
    const int code = info.lastStatus;
    if (appSettings.singleMode && mainDialog && info.state == sip::CallState::Disconnected && code != 200
        && code != 487 && !(incoming && (code == 486 || code == 600 || code == 603)))
        mainDialog->ShowTrayBalloon(reason, tab->name, QSystemTrayIcon::Information);

    // Commands get the remote number as their one argument and never hold up the window.
    const bool busy = info.state == sip::CallState::Disconnected
                      && (info.lastStatus == 486 || info.lastStatus == 600 || info.lastStatus == 603);
    if (busy) {
        if (!appSettings.cmdCallBusy.isEmpty())
            RunCommand(appSettings.cmdCallBusy, number, true);
    } else if (!appSettings.cmdCallEnd.isEmpty()) {
        RunCommand(appSettings.cmdCallEnd, number, true);
    }

    if (appSettings.singleMode)
        OnLastCall();
}
