// CmainDlg: posted events and requests handed over by another instance.
#include "main/CmainDlg.h"

#include "engine/EngineState.h"
#include "engine/HttpRequest.h"
#include "main/CommandLine.h"
#include "main/TestTrace.h"
#include "main/UserMessages.h"
#include "platform/Log.h"

#include <QCoreApplication>

namespace {

// Each log and trace line in this file that carries handed-over text passes it through here first.
QString Loggable(const QString& text)
{
    return commandline::Loggable(text);
}

} // namespace

// The posted events of the main window. Each event owns its record; Qt deletes the event
// after this returns, whatever the handler did.
void CmainDlg::customEvent(QEvent* event)
{
    // The number alone picks the cast. Most cases use static_cast, so an event posted under one of
    // these numbers must be of the class its case names; a mismatch would read foreign memory.
    switch (int(event->type())) {
    case UM_REMOTE_COMMAND:
        OnRemoteCommand(static_cast<TextEvent*>(event)->text);
        break;
    case UM_TRAY_NOTIFY: {
        const auto* tray = static_cast<TrayNotifyEvent*>(event);
        OnTrayNotify(tray->iconId, tray->mouseMessage);
        break;
    }
    case UM_REG_STARTED:
        OnRegStarted();
        break;
    case UM_REG_STATE: {
        const auto* e = static_cast<RegStateEvent*>(event);
        OnRegState(e->code, e->registrarError);
        break;
    }
    case UM_EDIT_ACCOUNT:
        OnEditAccount(static_cast<EditAccountEvent*>(event)->focusPassword);
        break;
    case UM_MWI:
        OnMessageWaiting(static_cast<MwiEvent*>(event)->waiting);
        break;
    case UM_BUDDY_STATE: {
        const auto* e = static_cast<BuddyStateEvent*>(event);
        OnBuddyState(e->contactId, e->presenceState, e->ringing, e->info);
        break;
    }
    case UM_PAGER: {
        const auto* e = static_cast<PagerEvent*>(event);
        OnPager(e->address, e->text);
        break;
    }
    case UM_PAGER_STATUS: {
        const auto* e = static_cast<PagerEvent*>(event);
        OnPagerStatus(e->address, e->text);
        break;
    }
    // The call handlers get the event itself by reference, valid only until they return. What they
    // need later they have to copy.
    case UM_CALL_STATE:
        OnCallState(*static_cast<CallEvent*>(event));
        break;
    case UM_CALL_MEDIA_STATE:
        OnCallMediaState(*static_cast<CallEvent*>(event));
        break;
    case UM_TRANSFER_STATUS:
        OnTransferStatus(*static_cast<TransferStatusEvent*>(event));
        break;
    case UM_STATUS_TEXT:
        OnStatusText(static_cast<TextEvent*>(event)->text);
        break;
    case UM_INCOMING_CALL:
        OnIncomingCall(*static_cast<CallEvent*>(event));
        break;
    case UM_SHOW_RINGIN:
        OnShowRingin(static_cast<CallIdEvent*>(event)->callId);
        break;
    case UM_ANSWER_CALL: {
        const auto* e = static_cast<AnswerCallEvent*>(event);
        OnAnswerCall(e->callId, e->mode);
        break;
    }
    case UM_NETWORK_CHANGE:
        OnNetworkChange();
        break;
    case UM_PLAYER_STOP: {
        // An event of another class under this number yields 0, a generation PostPlayerStop never
        // posts.
        const auto* stop = dynamic_cast<PlayerStopEvent*>(event);
        OnPlayerStop(stop ? stop->generation : 0);
        break;
    }
    case UM_LEVELS_REFRESH:
        OnLevelsRefresh();
        break;
    case UM_DIRECTORY_LOADED:
        if (auto* done = dynamic_cast<HttpRequestEvent*>(event))
            OnDirectoryLoaded(*done->request);
        break;
    case UM_UPDATE_CHECK_DONE:
        if (auto* done = dynamic_cast<HttpRequestEvent*>(event))
            OnUpdateCheckDone(*done->request);
        break;
    default:
        CBaseDialog::customEvent(event);
        break;
    }
}

// Returns 0 when the text was taken and 1 when it was refused: engine not started, no data, or a
// kind other than 1 and 2. For example, kind 2 before the engine has started answers 1 and queues
// nothing.
int CmainDlg::OnCopyData(quint32 kind, bool hasData, const QString& text)
{
    int answer = 1;
    if (engineStarted && hasData) {
        if (kind == 1) {
            // The text is stored now but run from the event loop, so the caller has its answer
            // before the command starts. If two texts arrive first, the first run takes both and
            // the second finds the queue empty.
            handedOverCommands.push_back(text);
            QMetaObject::invokeMethod(this, &CmainDlg::RunHandedOverCommands, Qt::QueuedConnection);
            answer = 0;
        } else if (kind == 2) {
            // postEvent takes ownership of the event, hence the plain new without a delete.
            QCoreApplication::postEvent(this, new RemoteCommandEvent(text));
            answer = 0;
        }
    }
    TestTrace::note(QStringLiteral("copydata kind=%1 answer=%2 text=%3").arg(kind).arg(answer).arg(Loggable(text)));
    return answer;
}

// Runs the text at once unless a command is already running; then it waits behind those queued
// before it.
void CmainDlg::OnRemoteCommand(const QString& text)
{
    handedOverCommands.push_back(text);
    RunHandedOverCommands();
}

// Works the queue off in order, one command at a time. If command A opens a box and B arrives
// meanwhile, the nested call returns at the flag and this loop takes B once A has finished.
void CmainDlg::RunHandedOverCommands()
{
    // Called again from inside a box's event loop, it leaves the new command to the outer run.
    if (runningHandedOver)
        return;
    runningHandedOver = true;
    // The flag is read before each command, because the previous one may have begun to close the
    // window. Texts still queued then are not run.
    while (!handedOverCommands.empty() && !destroying) {
        // Taken off the queue before it runs, so that texts added during the command join only
        // those still to be run.
        const QString text = std::move(handedOverCommands.front());
        handedOverCommands.pop_front();
        OnCommandLine(text);
    }
    runningHandedOver = false;
}

// Only the log and the trace get the Loggable form; ExecuteCommand receives the text unchanged.
void CmainDlg::OnCommandLine(const QString& text)
{
    Log::write(3, "mainDlg", QStringLiteral("Command line: ") + Loggable(text));
    TestTrace::note(QStringLiteral("command-line ") + Loggable(text));
    ExecuteCommand(text);
}
