// What the account and shortcuts windows ask of the main window and the SIP engine. The main
// window fills the table at start-up; until then (and in tests that leave them empty) each
// step is skipped.
#pragma once

#include <functional>

struct AccountDlgHooks {
    /// Removes the current account from the SIP stack (which unregisters it).
    std::function<void()> unregisterAccount;
    /// Adds the current account to the stack again (it registers when it has a server).
    std::function<void()> registerAccount;
    /// Replaces the stack's local account by appSettings.localAccount.
    std::function<void()> reAddLocalAccount;
    /// The tray tip after the current account changed.
    std::function<void()> updateTrayTip;
    /// Rebuilds the dialer's feature buttons for the current account.
    std::function<void()> rebuildButtonBar;
    /// Resets the account display (caption, status, voicemail indicator).
    std::function<void()> clearAccountStatus;

    /// Rebuilds the dialer's shortcut buttons from `shortcuts`.
    std::function<void()> createShortcutButtons;
    /// The shortcut settings the main window was laid out with at start.
    std::function<bool()> shortcutsEnabledAtStart;
    std::function<bool()> shortcutsBottomAtStart;
};

AccountDlgHooks& accountDlgHooks();
