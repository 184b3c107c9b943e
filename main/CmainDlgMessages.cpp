// CmainDlg: posted events and requests handed over by another instance.
#include "main/CmainDlg.h"

#include "engine/EngineState.h"
#include "main/TestTrace.h"
#include "main/UserMessages.h"
#include "platform/Log.h"

#include <QCoreApplication>

namespace {

// A command line as it may be logged: the value of "/password:" (the rest of the text) is
// replaced by asterisks.
QString Loggable(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1String("/password:"));
    return at < 0 ? text : text.left(at + 10) + QStringLiteral("***");
}

} // namespace

// The posted events of the main window. Each event owns its record; Qt deletes the event
// after this returns, whatever the handler did.
void CmainDlg::customEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == UM_REMOTE_COMMAND)
        OnRemoteCommand(static_cast<TextEvent*>(event)->text);
    else if (type == UM_REG_STARTED)
        OnRegStarted();
    else if (type == UM_REG_STATE) {
        const auto* e = static_cast<RegStateEvent*>(event);
        OnRegState(e->code, e->registrarError);
    } else if (type == UM_EDIT_ACCOUNT)
        OnEditAccount(static_cast<EditAccountEvent*>(event)->focusPassword);
    else if (type == UM_MWI)
        OnMessageWaiting(static_cast<MwiEvent*>(event)->waiting);
    else if (type == UM_STATUS_TEXT)
        OnStatusText(static_cast<TextEvent*>(event)->text);
    else if (type == UM_INCOMING_CALL)
        OnIncomingCall(*static_cast<CallEvent*>(event));
    else if (type == UM_SHOW_RINGIN)
        OnShowRingin(static_cast<CallIdEvent*>(event)->callId);
    else if (type == UM_ANSWER_CALL) {
        const auto* e = static_cast<AnswerCallEvent*>(event);
        OnAnswerCall(e->callId, e->mode);
    }
    else
        QWidget::customEvent(event);
}

int CmainDlg::OnCopyData(quint32 kind, bool hasData, const QString& text)
{
    int answer = 1;
    if (engineStarted && hasData) {
        if (kind == 1) {
            OnCommandLine(text);
            answer = 0;
        } else if (kind == 2) {
            QCoreApplication::postEvent(this, new RemoteCommandEvent(text));
            answer = 0;
        }
    }
    TestTrace::note(QStringLiteral("copydata kind=%1 answer=%2 text=%3").arg(kind).arg(answer).arg(Loggable(text)));
    return answer;
}

void CmainDlg::OnRemoteCommand(const QString& text)
{
    OnCommandLine(text);
}

void CmainDlg::OnCommandLine(const QString& text)
{
    Log::write(3, "mainDlg", QStringLiteral("Command line: ") + Loggable(text));
    TestTrace::note(QStringLiteral("command-line ") + Loggable(text));
}
