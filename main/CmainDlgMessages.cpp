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

void CmainDlg::customEvent(QEvent* event)
{
    if (event->type() == UM_REMOTE_COMMAND)
        OnRemoteCommand(static_cast<RemoteCommandEvent*>(event)->text);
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
