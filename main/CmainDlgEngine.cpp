// CmainDlg: the SIP engine's life cycle. Stand-ins until the engine's start, stop and
// registration land here: stopping stops the stack, the rest only logs.
#include "main/CmainDlg.h"

#include "engine/EngineState.h"
#include "main/TimerIds.h"
#include "platform/Log.h"
#include "sip/Sip.h"

void CmainDlg::StartSipEngine()
{
    Log::write(3, "mainDlg", QStringLiteral("The SIP engine start is not available yet"));
}

void CmainDlg::StopSipEngine()
{
    for (int id : {IDT_IDLE, IDT_RINGBACK, IDT_CALL_CLOCK})
        KillTimer(id);
    Stack().stop();
    engineStarted = false;
    pjAccountId = -1;
    pjLocalAccountId = -1;
}

void CmainDlg::RegisterAccount()
{
    Log::write(3, "mainDlg", QStringLiteral("Account registration is not available yet"));
}

void CmainDlg::UnregisterAccount()
{
    if (Stack().isAccountValid(pjAccountId))
        Stack().deleteAccount(pjAccountId);
    pjAccountId = -1;
}
