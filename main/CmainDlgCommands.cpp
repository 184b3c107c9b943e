// CmainDlg: executing the command language (main/CommandLine.h parses it).
#include "main/CmainDlg.h"

#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "main/CommandLine.h"
#include "main/TestTrace.h"
#include "main/UserMessages.h"
#include "main/WindowHooks.h"
#include "platform/Log.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <QCoreApplication>

namespace {

using commandline::Action;

// Runs a handler that another window provides; logs while it has none.
void RunHook(const std::function<void()>& hook, const char* what)
{
    // The hook is tested at the moment of the command, so a window that sets its hooks later is
    // picked up without any registration here. An empty function ends in the log line instead of
    // the std::bad_function_call that calling it would throw.
    if (hook)
        hook();
    else
        Log::write(3, "mainDlg", QStringLiteral("Command \"%1\" is not available yet").arg(QLatin1String(what)));
}

} // namespace

// Works in two stages: an account number in the command is dealt with first, then the action runs
// under whatever account is current by then. Each path returns false, so the result does not tell
// whether the command had an effect.
bool CmainDlg::ExecuteCommand(const QString& text)
{
    const commandline::Command command = commandline::Parse(text);
    DialerHooks& dialer = dialerHooks();
    MessagesWindowHooks& tabs = messagesWindowHooks();

    // Numbers below 1 mean that the command names no account, and the action then uses the current
    // one.
    if (command.account >= 1) {
        SipAccount account;
        // An account that cannot be loaded drops the whole command, so its action never runs under
        // a different account.
        if (!appSettings.LoadAccount(command.account, account)) {
            Log::write(3, "mainDlg", QStringLiteral("No account %1; command ignored").arg(command.account));
            return false;
        }
        // A password command ends here: it updates the stored account and returns before the
        // switch, so an action in the same command is not run.
        if (command.hasAccountPassword) {
            account.password = command.accountPassword;
            account.rememberPassword = true;
            if (!appSettings.SaveAccount(command.account, account))
                Log::write(1, "mainDlg", QStringLiteral("Account %1 could not be saved").arg(command.account));
            // Only the current account is live in the stack. RegisterAccount does nothing while
            // the account id is valid, so the old one must be removed first, and currentAccount
            // re-read because AddAccount builds from it.
            if (command.account == appSettings.accountId) {
                UnregisterAccount();
                appSettings.LoadAccount(appSettings.accountId, appSettings.currentAccount);
                RefreshAccountControls();
                RegisterAccount();
            }
            TestTrace::note(QStringLiteral("account-password %1").arg(command.account));
            return false;
        }
        if (command.account != appSettings.accountId) {
            // The old account leaves the stack before accountId changes; with id 0 there is none
            // to remove. RegisterAccount then reads both accountId and currentAccount, so both are
            // set before it is called.
            if (appSettings.accountId != 0)
                UnregisterAccount();
            appSettings.accountId = command.account;
            appSettings.currentAccount = account;
            if (!appSettings.Save())
                Log::write(1, "mainDlg", QStringLiteral("The settings could not be saved"));
            RefreshAccountControls();
            RegisterAccount();
            TestTrace::note(QStringLiteral("account-switch %1").arg(command.account));
        }
    }

    switch (command.action) {
    case Action::None:
        break;
    case Action::Refused:
        Log::write(2, "mainDlg", QStringLiteral("A URL may not switch the account or set a password; ignored"));
        TestTrace::note(QStringLiteral("command-refused"));
        break;
    case Action::Minimize:
        hide();
        break;
    case Action::Answer:
        if (engineStarted)
            AnswerRingingCall();
        break;
    case Action::HangupAll:
        HangupAllCalls(false);
        break;
    case Action::HangupCalling:
        HangupCalling();
        break;
    case Action::Hold:
        RunHook(tabs.onHold, "hold");
        break;
    case Action::Transfer:
        // This hook takes arguments and cannot pass through RunHook; the empty function there
        // serves only to write the usual log line.
        if (tabs.callAction)
            tabs.callAction(0, command.argument, -1);
        else
            RunHook({}, "transfer");
        break;
    case Action::MicMute: RunHook(dialer.onMuteMicrophone, "micmute"); break;
    case Action::SpeakMute: RunHook(dialer.onMuteSpeaker, "speakmute"); break;
    case Action::MicUp: RunHook(dialer.onMicrophoneUp, "micup"); break;
    case Action::MicDown: RunHook(dialer.onMicrophoneDown, "micdown"); break;
    case Action::SpeakUp: RunHook(dialer.onSpeakerUp, "speakup"); break;
    case Action::SpeakDown: RunHook(dialer.onSpeakerDown, "speakdown"); break;
    case Action::Dtmf:
        if (dialer.sendDTMF)
            dialer.sendDTMF(command.argument, false);
        else
            SendDTMF(command.argument);
        break;
    case Action::Password:
        // Nothing is registered again here. The value waits until AddAccount next builds the
        // account's configuration.
        passwordOverride = command.argument;
        break;
    case Action::Dial: {
        if (!appSettings.silent && !appSettings.hiddenMode) {
            // The Phone tab and the window come forward, as a click on the tray icon does.
            SelectTab(0);
            // The posted event is handled from the event loop after this command returns, and Qt
            // takes ownership of it.
            QCoreApplication::postEvent(this, new TrayNotifyEvent);
        }
        bool ready;
        // Without a current account the local one has to carry the call. If it is switched off and
        // not valid, the number is dropped rather than kept, since waiting would not help.
        if (appSettings.accountId < 1) {
            ready = Stack().isAccountValid(pjLocalAccountId);
            if (!ready && !appSettings.enableLocalAccount) {
                TestTrace::note(QStringLiteral("dial-no-account"));
                break;
            }
        } else {
            sip::AccountInfo info;
            // An account without a server is ready once the stack knows it; one with a server also
            // needs status 200. Right after a switch from account 1 to 2, for example, the status
            // is not yet 200, so the number goes to pendingNumber.
            ready = Stack().isAccountValid(pjAccountId)
                && (appSettings.currentAccount.server.isEmpty()
                    || (Stack().accountInfo(pjAccountId, &info) == sip::Success && info.statusCode == 200));
        }
        TestTrace::note(ready ? QStringLiteral("dial") : QStringLiteral("dial-pending"));
        // One number can wait at a time: a second dial before the account is ready replaces the
        // first.
        if (ready)
            DialOrMessage(command.argument);
        else
            pendingNumber = command.argument;
        break;
    }
    }
    return false;
}
