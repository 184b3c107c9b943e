// CmainDlg: opening the account and shortcuts windows, and the hooks through which they reach
// the SIP engine and the dialer.
#include "main/CmainDlg.h"

#include "engine/EngineState.h"
#include "main/WindowHooks.h"
#include "main/WindowPlacement.h"
#include "settings/AccountDlg.h"
#include "settings/AccountDlgHooks.h"
#include "settings/Settings.h"
#include "settings/ShortcutsDlg.h"
#include "sip/Sip.h"
#include "windows/Dialer.h"

// Keeps at most one account window and one shortcuts window open: each sits in a guarded pointer,
// and a second request raises the window that is there. The account window acts on the engine and
// the dialer through a shared hook table that InstallAccountDlgHooks fills. Its functions capture
// this window, so RemoveAccountDlgHooks has to empty the table before the window goes.
void CmainDlg::OpenAccountDlg(int index, bool focusPassword)
{
    auto* dialog = qobject_cast<AccountDlg*>(accountDlg.data());
    if (!dialog) {
        dialog = new AccountDlg(this);
        // Forgotten as soon as it is done, before the account it saved registers.
        connect(dialog, &AccountDlg::closing, this, [this, dialog] {
            // The comparison keeps a window that closes late from clearing the pointer to its
            // successor.
            if (accountDlg == dialog)
                accountDlg = nullptr;
        });
        accountDlg = dialog;
        PlaceOnScreen(dialog, this);
    }
    // Runs for a reused window too, which then switches to the requested account.
    dialog->LoadAccount(index);
    BringToFront(dialog);
    if (focusPassword)
        dialog->FocusPassword();
}

void CmainDlg::OpenShortcutsDlg()
{
    if (!shortcutsDlg) {
        shortcutsDlg = new ShortcutsDlg(this);
        PlaceOnScreen(shortcutsDlg, this);
    }
    BringToFront(shortcutsDlg);
}

void CmainDlg::InstallAccountDlgHooks()
{
    AccountDlgHooks& hooks = accountDlgHooks();
    hooks.unregisterAccount = [this] { UnregisterAccount(); };
    hooks.registerAccount = [this] { RegisterAccount(); };
    hooks.reAddLocalAccount = [this] {
        // The old entry goes first and its id falls back to -1, so a stopped engine leaves no
        // stale id behind.
        if (Stack().isAccountValid(pjLocalAccountId)) {
            Stack().deleteAccount(pjLocalAccountId);
            pjLocalAccountId = -1;
        }
        if (engineStarted)
            AddLocalAccount();
    };
    hooks.updateTrayTip = [this] { UpdateTrayTip(); };
    hooks.rebuildButtonBar = [] {
        if (dialerHooks().rebuildButtonBar)
            dialerHooks().rebuildButtonBar();
    };
    hooks.clearAccountStatus = [this] { ClearAccountStatus(); };
    hooks.createShortcutButtons = [this] {
        if (pageDialer)
            pageDialer->CreateShortcutButtons(false);
    };
    hooks.shortcutsEnabledAtStart = [this] { return shortcutsEnabledAtStart; };
    hooks.shortcutsBottomAtStart = [this] { return shortcutsBottomAtStart; };
}

void CmainDlg::RemoveAccountDlgHooks()
{
    accountDlgHooks() = AccountDlgHooks();
}
