// CmainDlg: the tray icon, the main menu and the handlers of its commands.
#include "main/CmainDlg.h"

#include "BuildConfig.h"
#include "contacts/Calls.h"
#include "main/Icons.h"
#include "main/StatusBar.h"
#include "main/TimerIds.h"
#include "main/TrayIcon.h"
#include "main/WindowHooks.h"
#include "platform/DesktopNotification.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "settings/SystemHelpers.h"
#include "windows/RinginDlg.h"

#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QUrl>

namespace {

// Highest account number the menu lists (its command range holds 100).
constexpr int MaxMenuAccounts = ID_ACCOUNT_EDIT - ID_ACCOUNT_SELECT - 1;

// The command travels in the action's data, from which ShowMainMenu hands it to OnCommand. The
// hint after the tab is only text in the shortcut column; it binds no key.
QAction* AddItem(QMenu* menu, const QString& text, int command, const char* hint = nullptr)
{
    QString label = Translate(text);
    if (hint)
        label += QLatin1Char('\t') + QLatin1String(hint);
    QAction* action = menu->addAction(label);
    action->setData(command);
    return action;
}

// An account without a label shows its user name and domain joined by @.
QString AccountMenuText(const SipAccount& account)
{
    return account.label.isEmpty() ? QStringLiteral("%1@%2").arg(account.username, account.domain) : account.label;
}

} // namespace

void CmainDlg::AddTrayIcon()
{
    // Without a tray the program icon is not decoded here (the window's waits for the start).
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !trayIcon->Add(AppIcon(127)))
        Log::write(3, "mainDlg", QStringLiteral("No system tray: running without a tray icon"));
}

// Reads the current account from appSettings, so it has to run after a change there. An account
// labelled Office with display name Ann gives three lines: the product, Office and Ann. Without an
// active account only the product name is left.
void CmainDlg::UpdateTrayTip()
{
    QString tip = QStringLiteral(VESKARA_PRODUCT_NAME);
    if (appSettings.accountId > 0) {
        const SipAccount& account = appSettings.currentAccount;
        const QString name = account.label.isEmpty() ? account.username : account.label;
        if (!name.isEmpty())
            tip += QStringLiteral("\r\n") + name;
        if (!account.displayName.isEmpty())
            tip += QStringLiteral("\r\n") + account.displayName;
    }
    trayIcon->SetTip(tip);
}

// Without a tray icon the text goes out as a desktop notification, which gets no icon and shows
// the product name in place of an empty title.
void CmainDlg::ShowTrayBalloon(const QString& title, const QString& text, int icon)
{
    if (trayIcon->IsShown())
        trayIcon->ShowBalloon(title, text, icon);
    else
        DesktopNotification::Show(title.isEmpty() ? QStringLiteral(VESKARA_PRODUCT_NAME) : title, text);
}

// Also called by OnAnswerCall to bring the window up. On a left click with the window visible, id
// 0 raises it and another id hides it; a hidden or minimized window is shown in both cases, except
// in hidden mode.
int CmainDlg::OnTrayNotify(int id, int mouseMessage)
{
    // A click on the balloon becomes a left click with id 0, so it brings the window up and never
    // hides it.
    if (mouseMessage == TrayBalloonClick) {
        id = 0;
        mouseMessage = TrayLeftUp;
    }
    if (mouseMessage == TrayLeftUp) {
        if (isVisible() && !isMinimized()) {
            if (id == 0) {
                raise();
                activateWindow();
            } else {
                hide();
            }
        } else if (!appSettings.hiddenMode) {
            ShowAndRaise();
            // The missed call is announced once: opening the calls page clears the notice and its
            // status text.
            if (missedCallNotice) {
                SelectTabOfPage(pageCalls);
                missedCallNotice = false;
                UpdateStatus(QString(), 160, false);
            }
            for (RinginDlg* dlg : ringinDlgs)
                dlg->showNormal();
            const bool callsWaiting = !appSettings.singleMode && CallsCount() > 0;
            // In silent mode the messages window opens only here, for calls in it or for a message
            // that MessageTab marked as unseen.
            if (appSettings.silent && messagesDlg && (callsWaiting || unseenMessage)) {
                unseenMessage = false;
                messagesDlg->show();
            }
            FocusCurrentTab();
        }
    } else if (mouseMessage == TrayRightUp) {
        ShowMainMenu(false);
    }
    return 1;
}

// Built anew for each opening, so its texts, ticks and accounts follow the current settings. The
// caller owns the menu; deleting it also takes it off its parent window.
std::unique_ptr<QMenu> CmainDlg::BuildMainMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("mainMenu"));
    if (!appSettings.hiddenMode) {
        std::vector<std::pair<int, QString>> accounts;
        // Accounts are numbered from 1 without gaps: the first that does not load ends the list.
        // The highest index gives the command ID_ACCOUNT_EDIT - 1, the last one OnCommand still
        // takes as a selection.
        for (int index = 1; index <= MaxMenuAccounts; ++index) {
            SipAccount account;
            if (!appSettings.LoadAccount(index, account))
                break;
            accounts.emplace_back(index, AccountMenuText(account));
        }
        const bool single = accounts.size() == 1;
        for (const auto& [index, text] : accounts) {
            QAction* item = single ? AddItem(menu.get(), QStringLiteral("Make Active"), ID_ACCOUNT_SELECT + index)
                                   : AddItem(menu.get(), QString(), ID_ACCOUNT_SELECT + index);
            // The name is set after the item is made, so that a label the user typed does not go
            // through Translate.
            if (!single)
                item->setText(text);
            item->setCheckable(true);
            item->setChecked(appSettings.accountId == index);
        }
        if (single) {
            AddItem(menu.get(), QStringLiteral("Edit Account"), ID_ACCOUNT_EDIT, "Ctrl+M");
        } else if (accounts.size() > 1) {
            menu->addSeparator();
            // With an active account one item is enough, as it edits that account; otherwise the
            // submenu lets the user pick.
            if (appSettings.accountId > 0) {
                AddItem(menu.get(), QStringLiteral("Edit Account"), ID_ACCOUNT_EDIT, "Ctrl+M");
            } else {
                QMenu* edit = menu->addMenu(Translate(QStringLiteral("Edit Account")));
                edit->setObjectName(QStringLiteral("editAccountMenu"));
                for (const auto& [index, text] : accounts)
                    edit->addAction(text)->setData(ID_ACCOUNT_EDIT_BASE + index);
            }
        }
        AddItem(menu.get(), QStringLiteral("Add Account..."), ID_ACCOUNT_ADD);
        if (appSettings.enableLocalAccount)
            AddItem(menu.get(), QStringLiteral("Edit Local Account"), ID_ACCOUNT_EDIT_LOCAL, "Ctrl+L");
        AddItem(menu.get(), QStringLiteral("Settings"), ID_SETTINGS, "Ctrl+P");
        menu->addSeparator();
        AddItem(menu.get(), QStringLiteral("Shortcuts"), ID_SHORTCUTS, "Ctrl+S");
        menu->addSeparator();
        QAction* onTop = AddItem(menu.get(), QStringLiteral("Always on Top"), ID_ALWAYS_ON_TOP);
        onTop->setCheckable(true);
        onTop->setChecked(appSettings.alwaysOnTop);
    }
    menu->addSeparator();
    AddItem(menu.get(), QStringLiteral("View Log File"), ID_VIEW_LOG)->setEnabled(appSettings.enableLog);
    menu->addSeparator();
    AddItem(menu.get(), QStringLiteral("Visit Website"), ID_WEBSITE, "Ctrl+W");
    menu->addSeparator();
    // Command 0 marks a line that is only read: ShowMainMenu does not pass it on.
    AddItem(menu.get(), QStringLiteral("%1 %2").arg(Translate(QStringLiteral("Version")), QStringLiteral(VESKARA_VERSION)), 0);
    menu->addSeparator();
    AddItem(menu.get(), QStringLiteral("Exit"), ID_EXIT, "Ctrl+Q");
    // A menu never starts with a separator.
    if (!menu->actions().isEmpty() && menu->actions().first()->isSeparator())
        menu->removeAction(menu->actions().first());
    return menu;
}

void CmainDlg::ShowMainMenu(bool atMenuButton)
{
    std::unique_ptr<QMenu> menu = BuildMainMenu();
    const QPoint at = atMenuButton ? menuButton->mapToGlobal(QPoint(0, menuButton->height())) : QCursor::pos();
    activateWindow();
    // Blocks until the menu closes and gives null when nothing was chosen. The menu lives until
    // OnCommand has returned.
    QAction* chosen = menu->exec(at);
    if (chosen && chosen->data().toInt() != 0)
        OnCommand(chosen->data().toInt());
}

// The account ranges are tested before the switch because their ids carry an index. The tests of
// hiddenMode are repeated here for callers other than the menu, which leaves those items out
// itself.
void CmainDlg::OnCommand(int id)
{
    // The lower bound is exclusive, as accounts start at 1: ID_ACCOUNT_SELECT + 3 selects account
    // 3.
    if (id > ID_ACCOUNT_SELECT && id < ID_ACCOUNT_EDIT) {
        SelectAccount(id - ID_ACCOUNT_SELECT);
        return;
    }
    if (id >= ID_ACCOUNT_EDIT && id <= ID_ACCOUNT_LAST) {
        // The active account, or the one chosen from the submenu when none is active.
        OpenAccountDlg(appSettings.accountId > 0 ? appSettings.accountId : id - ID_ACCOUNT_EDIT_BASE);
        return;
    }
    switch (id) {
    case ID_ACCOUNT_ADD:
        if (!appSettings.hiddenMode)
            OpenAccountDlg(-1);
        break;
    case ID_ACCOUNT_EDIT_LOCAL:
        // Account 0 is the local one. It can be edited when enabled, or when no other account is
        // active.
        if (appSettings.enableLocalAccount || appSettings.accountId == 0)
            OpenAccountDlg(0);
        break;
    case ID_SETTINGS:
        if (!appSettings.hiddenMode)
            OpenSettingsDlg();
        break;
    case ID_SHORTCUTS:
        if (!appSettings.hiddenMode)
            OpenShortcutsDlg();
        break;
    case ID_ALWAYS_ON_TOP:
        ToggleAlwaysOnTop();
        break;
    case ID_VIEW_LOG:
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(appSettings.logFile)))
            Log::write(1, "mainDlg", QStringLiteral("The log file could not be opened: ") + appSettings.logFile);
        break;
    case ID_WEBSITE:
        OpenURL(QStringLiteral(VESKARA_WEBSITE));
        break;
    case ID_MUTE_MIC:
        if (dialerHooks().onMuteMicrophone)
            dialerHooks().onMuteMicrophone();
        break;
    case ID_MUTE_SPEAKER:
        if (dialerHooks().onMuteSpeaker)
            dialerHooks().onMuteSpeaker();
        break;
    case ID_EXIT:
        DestroyWindow();
        break;
    default:
        break;
    }
}

void CmainDlg::SelectAccount(int index)
{
    // Has to come first, while accountId and currentAccount still describe the account being left.
    if (appSettings.accountId > 0)
        UnregisterAccount();
    // Choosing the active account switches it off: with account 2 active, choosing 2 gives 0 and
    // choosing 3 gives 3.
    if (index == appSettings.accountId) {
        appSettings.accountId = 0;
        ClearAccountStatus();
    } else {
        SipAccount account;
        if (!appSettings.LoadAccount(index, account)) {
            Log::write(1, "mainDlg", QStringLiteral("Account %1 cannot be loaded").arg(index));
            return;
        }
        appSettings.accountId = index;
        appSettings.currentAccount = account;
    }
    RefreshAccountControls();
    // A failed save is only logged; the new choice still holds for this run.
    if (!appSettings.Save())
        Log::write(1, "mainDlg", QStringLiteral("The settings could not be saved to ") + appSettings.iniFile);
    RegisterAccount();
}

void CmainDlg::RefreshAccountControls()
{
    UpdateTrayTip();
    if (dialerHooks().rebuildButtonBar)
        dialerHooks().rebuildButtonBar();
}

void CmainDlg::ToggleAlwaysOnTop()
{
    appSettings.alwaysOnTop = !appSettings.alwaysOnTop;
    // The write is left to the timer instead of being done on the click.
    SetTimer(IDT_SAVE_SETTINGS, SaveSettingsDelayMs, true);
    // Both are read before the flag changes, since afterwards the window is hidden and may have
    // lost its place.
    const bool visible = isVisible();
    const QPoint position = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, appSettings.alwaysOnTop);
    // Changing the flag hides the window; it comes back where it was.
    if (visible) {
        move(position);
        show();
    }
}

// Takes the indicator, account pane, title and status back to what they show without an account.
void CmainDlg::ClearAccountStatus()
{
    if (dialerHooks().setVoicemailIndicator)
        dialerHooks().setVoicemailIndicator(false);
    SetAccountPane(QString());
    setWindowTitle(QStringLiteral(VESKARA_PRODUCT_NAME));
    UpdateStatus(QString(), 160, false);
}

void CmainDlg::SetAccountPane(const QString& text)
{
    statusBar->SetAccountPane(text);
}

void ToggleDoNotDisturb()
{
    appSettings.DND = !appSettings.DND;
    // Without a main window the setting still flips and is saved; only the presence is not
    // published.
    if (mainDialog)
        mainDialog->PublishPresence(true, false);
    if (!appSettings.Save())
        Log::write(1, "mainDlg", QStringLiteral("The settings could not be saved to ") + appSettings.iniFile);
}
