// The main window's commands that open the account and shortcuts windows: which account each
// one loads, one window of each kind at a time, nothing in hidden mode.
#include "main/CmainDlg.h"

#include "main/CommandIds.h"
#include "settings/AccountDlg.h"
#include "settings/Settings.h"
#include "settings/ShortcutsDlg.h"
#include "settings/Shortcut.h"
#include "tests/support/ProgramFolders.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test a fresh settings file with two complete accounts, user1 and user2, for the main
// window's commands to load. The settings and the shortcut list are global, so SetUp replaces
// both, and Init must come before SaveAccount so that the accounts go to the temporary folder.
class AccountWindowsMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        siptest::UseProgramFolders(root);
        shortcuts.clear();
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
        for (int n = 1; n <= 2; ++n) {
            SipAccount account;
            account.label = QStringLiteral("Account %1").arg(n);
            account.domain = QStringLiteral("example.test");
            account.username = QStringLiteral("user%1").arg(n);
            account.password = QStringLiteral("pw%1").arg(n);
            // The password has to be stored: with an empty one the caret test would pass with the
            // caret at 0.
            account.rememberPassword = true;
            ASSERT_TRUE(appSettings.SaveAccount(n, account));
        }
    }
    void TearDown() override { shortcuts.clear(); }

    // Gives null both when no window is open and when the open one is not an AccountDlg.
    AccountDlg* Opened(const CmainDlg& window) const { return qobject_cast<AccountDlg*>(window.accountDlg.data()); }

    QTemporaryDir root;
};

TEST_F(AccountWindowsMenu, EachCommandLoadsItsAccountIntoTheOneWindow)
{
    const struct {
        const char* what;
        int active;
        int command;
        int loaded;  // accountIndex afterwards
    } cases[] = {
        {"add", 1, ID_ACCOUNT_ADD, -1},
        {"edit: the active one", 2, ID_ACCOUNT_EDIT, 2},
        {"edit from the submenu, none active", 0, ID_ACCOUNT_EDIT_BASE + 2, 2},
        {"local account", 0, ID_ACCOUNT_EDIT_LOCAL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        appSettings.accountId = c.active;
        // A new main window for each case, so that no account window is left over from the case
        // before.
        CmainDlg window;
        window.OnCommand(c.command);
        AccountDlg* dialog = Opened(window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Account"));
        EXPECT_EQ(dialog->accountIndex, c.loaded);
        // Asked again, the same window loads the account afresh.
        window.OnCommand(ID_ACCOUNT_ADD);
        EXPECT_EQ(Opened(window), dialog);
        EXPECT_EQ(dialog->accountIndex, -1);
        EXPECT_EQ(window.findChildren<AccountDlg*>().size(), 1);
    }
}

TEST_F(AccountWindowsMenu, TheAccountPromptPutsTheCaretAtTheEndOfThePassword)
{
    appSettings.accountId = 1;
    // Setting accountId alone does not fill currentAccount, so the active account is loaded by
    // hand.
    appSettings.LoadAccount(1, appSettings.currentAccount);
    CmainDlg window;
    window.OnEditAccount(true);
    AccountDlg* dialog = Opened(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->accountIndex, 1);
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
    EXPECT_EQ(password->cursorPosition(), password->text().size());
    // focusWidget() also holds when the window is not the active one, so the check does not depend
    // on the desktop giving it focus.
    EXPECT_EQ(dialog->focusWidget(), password);
}

TEST_F(AccountWindowsMenu, ClosingForgetsTheWindowAndHiddenModeOpensNone)
{
    CmainDlg window;
    window.OnCommand(ID_SHORTCUTS);
    ASSERT_NE(window.shortcutsDlg.data(), nullptr);
    EXPECT_EQ(window.shortcutsDlg->windowTitle(), QStringLiteral("Shortcuts"));
    QWidget* first = window.shortcutsDlg;
    window.OnCommand(ID_SHORTCUTS);
    EXPECT_EQ(window.shortcutsDlg.data(), first);
    EXPECT_EQ(window.findChildren<ShortcutsDlg*>().size(), 1);

    window.OnCommand(ID_ACCOUNT_ADD);
    ASSERT_NE(Opened(window), nullptr);
    static_cast<QDialog*>(Opened(window))->reject();
    // Checked before any event is delivered: the pointer must be cleared by closing itself, so
    // that the next command opens a new window and not one about to be deleted.
    EXPECT_EQ(window.accountDlg.data(), nullptr) << "forgotten at once";
    static_cast<QDialog*>(window.shortcutsDlg.data())->reject();
    // No event loop runs here, so deletions put off with deleteLater() have to be delivered
    // explicitly before the windows can be seen to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.shortcutsDlg.data(), nullptr);
    EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty());

    // Set only after both windows are closed, so a pointer that is not null below can only come
    // from these commands.
    appSettings.hiddenMode = true;
    for (int command : {ID_ACCOUNT_ADD, ID_SHORTCUTS})
        window.OnCommand(command);
    EXPECT_EQ(window.accountDlg.data(), nullptr);
    EXPECT_EQ(window.shortcutsDlg.data(), nullptr);
}

} // namespace
