// The main window on the offscreen platform: tabs, keyboard, main menu, caption and tray tip,
// the delayed saving of its geometry.
#include "main/CmainDlg.h"

#include "BuildConfig.h"

#include "contacts/Calls.h"
#include "contacts/Contacts.h"
#include "engine/EngineState.h"
#include "engine/EventSounds.h"
#include "main/StatusBar.h"
#include "main/TimerIds.h"
#include "main/TrayIcon.h"
#include "main/WindowHooks.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "tests/support/ProgramFolders.h"
#include "tests/support/RecordingMainDlg.h"
#include "windows/Dialer.h"
#include "windows/RinginDlg.h"
#include "windows/Transfer.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using siptest::RecordingMainDlg;

// A plain copy of a menu entry, so that a whole menu can be compared with an expected list in one
// check.
struct MenuItem {
    QString text;
    int command;  // -1 for a separator, -2 for a submenu
    bool operator==(const MenuItem&) const = default;
};

// Flattens one level of a menu; a submenu appears as one entry and has to be read separately. An
// entry without data, such as the version line, gives the command 0.
std::vector<MenuItem> Items(const QMenu& menu)
{
    std::vector<MenuItem> items;
    for (const QAction* action : menu.actions())
        items.push_back({action->text(), action->isSeparator() ? -1 : action->menu() ? -2 : action->data().toInt()});
    return items;
}

// The test framework uses this operator to print the entries when two menus differ.
std::ostream& operator<<(std::ostream& os, const MenuItem& item)
{
    return os << '"' << item.text.toStdString() << "\" " << item.command;
}

SipAccount Account(const QString& label, const QString& user)
{
    SipAccount account;
    account.label = label;
    account.username = user;
    account.domain = QStringLiteral("example.test");
    account.server = QStringLiteral("example.test");
    account.rememberPassword = true;  // the user name is stored only then
    return account;
}

// Each test has its own program folder and settings file. The windows read settings, shortcuts and
// language pack from globals, so a test prepares these first and creates its window afterwards.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        siptest::UseProgramFolders(root);
        // The shortcuts are global too and would otherwise carry over from an earlier test.
        shortcuts.clear();
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
    }

    // A pack loaded by a window stays in global state and would translate the texts of the next
    // test.
    void TearDown() override { FreeLangPack(); }

    // The value of a key as a fresh read of the settings file gives it.
    Settings Stored() const
    {
        // A second Settings object is filled from the file, so it shows what was really saved,
        // whatever appSettings holds at the moment.
        Settings stored;
        stored.Init(siptest::ProgramFile(root));
        return stored;
    }

    // Writes a pack next to the program, headed by the line "Language Pack". The body pairs an
    // English text in brackets with its translation on the next line. It has to be written before
    // the window is created.
    void PutLangPack(const QByteArray& body) const
    {
        QFile file(root.filePath(QStringLiteral("bin/langpack_xx.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Language Pack\n" + body);
    }

    QTemporaryDir root;
};

// The order of the tabs, the page behind each and the tip are checked together, because code
// elsewhere selects tabs by index.
TEST_F(MainWindow, ThreeTabsInOrderWithTheSavedOneSelected)
{
    // Set before the window exists, since the saved tab is selected while it is built.
    appSettings.activeTab = 2;
    RecordingMainDlg window;
    QTabBar* tabs = window.findChild<QTabBar*>(QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    const QWidget* pages[] = {window.pageDialer, window.pageCalls, window.pageContacts};
    const char* names[] = {"Phone", "Logs", "Contacts"};
    for (int i = 0; i < 3; ++i) {
        // Each tab carries a pointer to its page, so a tab can be matched to its page without
        // relying on the index.
        EXPECT_EQ(tabs->tabData(i).value<QObject*>(), pages[i]) << i;
        EXPECT_EQ(tabs->tabToolTip(i), QLatin1String(names[i])) << i;
        EXPECT_TRUE(tabs->tabText(i).isEmpty()) << "tabs show pictures only";
    }
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(window.CurrentPage(), window.pageContacts);
}

// The tabs form a ring in both directions. Each key is sent to the page that is current at that
// moment, because the page changes with every step.
TEST_F(MainWindow, KeyboardSwitchesTabsAndMovesTheFocus)
{
    RecordingMainDlg window;
    window.CompleteStartUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTabBar* tabs = window.findChild<QTabBar*>(QStringLiteral("tabs"));
    auto* menuButton = window.findChild<QToolButton*>(QStringLiteral("menuButton"));
    ASSERT_EQ(tabs->currentIndex(), 0);

    QWidget* page = window.CurrentPage();
    QTest::keyClick(page, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    // Two more steps from tab 1: first to 2, then round to 0.
    QTest::keyClick(window.CurrentPage(), Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(window.CurrentPage(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0) << "after the last comes the first";
    // With Shift held the Tab key arrives as Backtab, so this is Ctrl+Shift+Tab.
    QTest::keyClick(window.CurrentPage(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 2) << "before the first comes the last";
    EXPECT_TRUE(window.pageContacts->isVisible());
    EXPECT_FALSE(window.pageDialer->isVisible());

    // F10 focuses the menu button, a second F10 (or Esc) the page again.
    QTest::keyClick(window.CurrentPage(), Qt::Key_F10);
    EXPECT_TRUE(menuButton->hasFocus());
    QTest::keyClick(menuButton, Qt::Key_F10);
    // The focus returns to the page that is current, here the contacts, and not to the first tab.
    EXPECT_TRUE(window.pageContacts->hasFocus());
    QTest::keyClick(window.CurrentPage(), Qt::Key_F10);
    QTest::keyClick(menuButton, Qt::Key_Escape);
    EXPECT_TRUE(window.pageContacts->hasFocus());
}

// Each shortcut is tried from a page of the main window and from a separate dialog. In both cases
// the command must reach the main window, exactly once.
TEST_F(MainWindow, CtrlKeysPostTheirCommandsFromEveryDialog)
{
    RecordingMainDlg window;
    window.CompleteStartUp();
    CBaseDialog other;  // a window of its own, like the messages window
    other.show();
    const struct {
        Qt::Key key;
        int command;
    } cases[] = {{Qt::Key_QuoteLeft, ID_MUTE_MIC}, {Qt::Key_I, ID_MUTE_MIC},    {Qt::Key_O, ID_MUTE_SPEAKER},
                 {Qt::Key_S, ID_SHORTCUTS},        {Qt::Key_P, ID_SETTINGS},    {Qt::Key_L, ID_ACCOUNT_EDIT_LOCAL},
                 {Qt::Key_M, ID_ACCOUNT_EDIT},     {Qt::Key_W, ID_WEBSITE},     {Qt::Key_Q, ID_EXIT}};
    for (QWidget* target : {static_cast<QWidget*>(window.pageDialer), static_cast<QWidget*>(&other)})
        for (const auto& c : cases) {
            // Emptied for each key, so the comparison below also catches a command that is sent
            // twice.
            window.commands.clear();
            QTest::keyClick(target, c.key, Qt::ControlModifier);
            // The commands are posted and not called directly, so they arrive only when events are
            // processed.
            QCoreApplication::processEvents();
            EXPECT_EQ(window.commands, std::vector<int>{c.command}) << c.key << " in " << target->metaObject()->className();
        }
    // Ctrl+Tab outside the main window leaves its tabs alone.
    QTabBar* tabs = window.findChild<QTabBar*>(QStringLiteral("tabs"));
    QTest::keyClick(&other, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
}

// The head of the menu depends on the number of accounts and on the active one; the rest is the
// same in each row. One account gives "Make Active", three give one entry each, and editing
// becomes a submenu while none of the three is active.
TEST_F(MainWindow, MenuItemsFollowTheAccounts)
{
    const std::vector<MenuItem> tail = {
        {QStringLiteral("Add Account..."), ID_ACCOUNT_ADD},
        {QStringLiteral("Settings\tCtrl+P"), ID_SETTINGS},
        {QString(), -1},
        {QStringLiteral("Shortcuts\tCtrl+S"), ID_SHORTCUTS},
        {QString(), -1},
        {QStringLiteral("Always on Top"), ID_ALWAYS_ON_TOP},
        {QString(), -1},
        {QStringLiteral("View Log File"), ID_VIEW_LOG},
        {QString(), -1},
        {QStringLiteral("Visit Website\tCtrl+W"), ID_WEBSITE},
        {QString(), -1},
        {QStringLiteral("Version " VESKARA_VERSION), 0},
        {QString(), -1},
        {QStringLiteral("Exit\tCtrl+Q"), ID_EXIT},
    };
    // The head is taken by value, so the common tail is added to a copy for each row.
    auto with = [&](std::vector<MenuItem> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        const char* name;
        int accounts;
        // Accounts are numbered from 1, and 0 means that none is active.
        int active;
        std::vector<MenuItem> items;
    } cases[] = {
        {"none", 0, 0, with({})},
        {"one", 1, 0, with({{QStringLiteral("Make Active"), 40000}, {QStringLiteral("Edit Account\tCtrl+M"), 40100}})},
        {"three, none active", 3, 0,
         with({{QStringLiteral("Work"), 40000},
               {QStringLiteral("bob@example.test"), 40001},
               {QStringLiteral("Home"), 40002},
               {QString(), -1},
               {QStringLiteral("Edit Account"), -2}})},
        {"three, second active", 3, 2,
         with({{QStringLiteral("Work"), 40000},
               {QStringLiteral("bob@example.test"), 40001},
               {QStringLiteral("Home"), 40002},
               {QString(), -1},
               {QStringLiteral("Edit Account\tCtrl+M"), 40100}})},
    };
    const SipAccount accounts[] = {Account(QStringLiteral("Work"), QStringLiteral("alice")),
                                   Account(QString(), QStringLiteral("bob")),
                                   Account(QStringLiteral("Home"), QStringLiteral("carol"))};
    for (const auto& c : cases) {
        // The rows share one settings file, so accounts left by the previous row are deleted
        // first.
        for (int i = 1; i <= 3; ++i)
            appSettings.DeleteAccount(i);
        // The array counts from 0 and the stored accounts from 1, hence i + 1.
        for (int i = 0; i < c.accounts; ++i)
            ASSERT_TRUE(appSettings.SaveAccount(i + 1, accounts[i]));
        appSettings.accountId = c.active;
        RecordingMainDlg window;
        const std::unique_ptr<QMenu> menu = window.BuildMainMenu();
        EXPECT_EQ(Items(*menu), c.items) << c.name;
        for (const QAction* action : menu->actions()) {
            const int command = action->data().toInt();
            // Looks only at the entries that select an account. The distance from
            // ID_ACCOUNT_SELECT is the account's number, so the active account alone may be
            // checked.
            if (command > ID_ACCOUNT_SELECT && command < ID_ACCOUNT_EDIT) {
                EXPECT_EQ(action->isChecked(), command - ID_ACCOUNT_SELECT == c.active) << c.name;
            }
        }
        if (c.accounts == 3 && c.active == 0) {
            // With several accounts and none active there is no single account to edit, so the
            // user picks one here. That is also why the entry has no Ctrl+M hint in this row.
            const QMenu* edit = menu->findChild<QMenu*>(QStringLiteral("editAccountMenu"));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(Items(*edit), (std::vector<MenuItem>{{QStringLiteral("Work"), 40100},
                                                           {QStringLiteral("bob@example.test"), 40101},
                                                           {QStringLiteral("Home"), 40102}}));
        }
    }
}

// Hidden mode leaves just the log, the website, the version and Exit. The second half turns to the
// normal menu with the local account and always-on-top switched on.
TEST_F(MainWindow, MenuInHiddenModeAndWithLocalAccountAndLog)
{
    appSettings.hiddenMode = true;
    appSettings.enableLog = false;
    {
        // The block ends the life of this window before the second one is created with other
        // settings.
        RecordingMainDlg window;
        const std::unique_ptr<QMenu> menu = window.BuildMainMenu();
        const std::vector<MenuItem> expected = {{QStringLiteral("View Log File"), ID_VIEW_LOG},
                                                {QString(), -1},
                                                {QStringLiteral("Visit Website\tCtrl+W"), ID_WEBSITE},
                                                {QString(), -1},
                                                {QStringLiteral("Version " VESKARA_VERSION), 0},
                                                {QString(), -1},
                                                {QStringLiteral("Exit\tCtrl+Q"), ID_EXIT}};
        EXPECT_EQ(Items(*menu), expected);
        EXPECT_FALSE(menu->actions().first()->isEnabled()) << "no log, no log file entry";
    }
    appSettings.hiddenMode = false;
    appSettings.enableLocalAccount = true;
    appSettings.alwaysOnTop = true;
    RecordingMainDlg window;
    const std::unique_ptr<QMenu> menu = window.BuildMainMenu();
    const std::vector<MenuItem> items = Items(*menu);
    // Checked before items[1] is used, since a shorter list would be read past its end.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[1], (MenuItem{QStringLiteral("Edit Local Account\tCtrl+L"), ID_ACCOUNT_EDIT_LOCAL}));
    for (const QAction* action : menu->actions()) {
        if (action->data().toInt() == ID_ALWAYS_ON_TOP) {
            EXPECT_TRUE(action->isChecked());
        }
    }
}

// The pack is searched with the English text alone, and the part after the tab is added
// afterwards. "[Settings]" therefore matches the entry "Settings" with its hint Ctrl+P, and the
// version number follows the translated word.
TEST_F(MainWindow, MenuTextsAreTranslatedBeforeTheirHint)
{
    PutLangPack("[Exit]\nQuitter\n[Settings]\nParam\xC3\xA8tres\n[Version]\nVersion FR\n[Add Account...]\nAjouter...\n");
    RecordingMainDlg window;
    // The temporary menu lives until the end of this statement, and Items copies the texts out of
    // it.
    const std::vector<MenuItem> items = Items(*window.BuildMainMenu());
    EXPECT_EQ(items.front(), (MenuItem{QStringLiteral("Ajouter..."), ID_ACCOUNT_ADD}));
    EXPECT_EQ(items[1], (MenuItem{QString::fromUtf8("Param\xC3\xA8tres\tCtrl+P"), ID_SETTINGS}));
    EXPECT_EQ(items.back(), (MenuItem{QStringLiteral("Quitter\tCtrl+Q"), ID_EXIT}));
    // Counted from the end: Exit, a separator, then the version.
    EXPECT_EQ(items[items.size() - 3], (MenuItem{QStringLiteral("Version FR " VESKARA_VERSION), 0}));
}

// Follows one window through no account, the first, the second and none again. At each step the
// settings, the file and the visible texts have to agree.
TEST_F(MainWindow, CaptionTipAndAccountPaneFollowTheAccount)
{
    SipAccount work = Account(QStringLiteral("Work"), QStringLiteral("alice"));
    work.displayName = QStringLiteral("Alice Smith");
    ASSERT_TRUE(appSettings.SaveAccount(1, work));
    // A label of 200 characters, far longer than the tip may be.
    ASSERT_TRUE(appSettings.SaveAccount(2, Account(QString(QChar(u'x')).repeated(200), QStringLiteral("bob"))));
    appSettings.enableLocalAccount = true;  // else a stored 0 reads back as account 1
    CmainDlg window;
    TrayIcon* tray = window.trayIcon;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Veskara phone"));
    EXPECT_EQ(tray->Tip(), QStringLiteral("Veskara phone"));

    window.OnCommand(ID_ACCOUNT_SELECT + 1);
    EXPECT_EQ(appSettings.accountId, 1);
    EXPECT_EQ(Stored().accountId, 1) << "the choice is saved at once";
    // The tip has one line each for the program, the label and the display name.
    EXPECT_EQ(tray->Tip(), QStringLiteral("Veskara phone\r\nWork\r\nAlice Smith"));

    window.OnCommand(ID_ACCOUNT_SELECT + 2);
    // Uncut, the tip would have 13 + 2 + 200 = 215 characters: the program name, the line break
    // and the label.
    EXPECT_EQ(tray->Tip().size(), 127) << "a long label is cut";

    // Fills the pane first, so that the check for an empty one after deactivating proves it was
    // cleared.
    window.SetAccountPane(QStringLiteral("alice"));
    EXPECT_EQ(window.statusBar->AccountPane(), QStringLiteral("alice"));
    // Choosing the active account again deactivates it.
    window.OnCommand(ID_ACCOUNT_SELECT + 2);
    EXPECT_EQ(appSettings.accountId, 0);
    EXPECT_EQ(Stored().accountId, 0);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Veskara phone"));
    EXPECT_TRUE(window.statusBar->AccountPane().isEmpty());
    EXPECT_EQ(tray->Tip(), QStringLiteral("Veskara phone"));
}

// Moving or resizing updates appSettings but only arms a timer for the file, so dragging the
// window does not write at each step. The test calls the timer's handler itself instead of waiting
// five seconds.
TEST_F(MainWindow, GeometryIsSavedFiveSecondsAfterTheLastChange)
{
    RecordingMainDlg window;
    window.CompleteStartUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.OnTimer(IDT_SAVE_SETTINGS);  // whatever showing it armed
    ASSERT_EQ(window.Timer(IDT_SAVE_SETTINGS), nullptr);

    window.move(123, 45);
    // The move is reported by an event, so the timer may appear a little later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Timer(IDT_SAVE_SETTINGS) != nullptr; }, 2000));
    const QTimer* timer = window.Timer(IDT_SAVE_SETTINGS);
    EXPECT_EQ(timer->interval(), 5000);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_NE(Stored().mainX, 123) << "not saved before the timer fires";

    window.resize(window.width() + 40, window.height() + 30);
    // The new size shows up in appSettings as soon as the resize event is handled, while the file
    // waits for the timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return appSettings.mainW == window.width(); }, 2000));
    // One call of the handler must save both changes, the move and the resize, and remove the
    // timer.
    window.OnTimer(IDT_SAVE_SETTINGS);
    EXPECT_EQ(window.Timer(IDT_SAVE_SETTINGS), nullptr) << "one-shot";
    const Settings stored = Stored();
    EXPECT_EQ(stored.mainX, 123);
    EXPECT_EQ(stored.mainY, 45);
    EXPECT_EQ(stored.mainW, window.width());
    EXPECT_EQ(stored.mainH, window.height());

    // A tab change and always-on-top arm the same timer.
    window.SelectTab(2);
    ASSERT_NE(window.Timer(IDT_SAVE_SETTINGS), nullptr);
    window.OnTimer(IDT_SAVE_SETTINGS);
    EXPECT_EQ(Stored().activeTab, 2);
}

// The starting size is also the minimum, and the positions are compared with those taken at the
// start, so the checks do not depend on the platform's font or scale.
TEST_F(MainWindow, MinimumSizeAndAnchorsOnResize)
{
    RecordingMainDlg window;
    window.CompleteStartUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize start = window.size();
    EXPECT_EQ(window.minimumSize(), start);
    auto* menuButton = window.findChild<QToolButton*>(QStringLiteral("menuButton"));
    // The distance to the right edge has to stay the same when the window grows.
    const int buttonGap = window.width() - menuButton->geometry().right();
    const QRect dialer = window.pageDialer->geometry();

    window.resize(start.width() + 100, start.height() + 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == start.width() + 100; }, 2000));
    EXPECT_EQ(window.width() - menuButton->geometry().right(), buttonGap) << "the menu button keeps to the right edge";
    // QRect's bottom is the last row inside it, so touching the lower edge means height() - 1.
    EXPECT_EQ(window.statusBar->geometry().bottom(), window.height() - 1) << "the status bar stays at the bottom";
    EXPECT_EQ(window.statusBar->width(), window.width());
    EXPECT_EQ(window.pageCalls->width(), window.width()) << "the call log stretches fully";
    // For a change of 100 by 50 the page moves by 40 and 20 and grows by 20 and 10.
    EXPECT_EQ(window.pageDialer->geometry(), dialer.translated(40, 20).adjusted(0, 0, 20, 10))
        << "the dialer moves by 40 % and grows by 20 % of the change";
}

// Three places remember a call id for later: the auto-answer timer, the forward timer and the
// answer tone. Stopping the engine has to set all three back to -1.
TEST_F(MainWindow, StoppingTheEngineForgetsTheCallsWaitingForTheirTimers)
{
    RecordingMainDlg window;
    window.CompleteStartUp();
    // A minute is long enough that neither timer fires during the test, so only StopSipEngine can
    // clear the ids.
    window.StartAutoAnswerTimer(0, 60000);
    window.StartForwardTimer(1, 60000);
    window.toneAnswerCallId = 2;
    window.StopSipEngine();
    // Call ids start again with the next stack: a timer left running would act on a new call.
    EXPECT_EQ(window.AutoAnswerCallId(), -1);
    EXPECT_EQ(window.ForwardCallId(), -1);
    EXPECT_EQ(window.toneAnswerCallId, -1);
}

// The offscreen platform has no tray, as some desktops have none: the close box minimises,
// since nothing would bring a hidden window back. (With a tray it hides.)
TEST_F(MainWindow, CloseBoxWithoutATrayMinimises)
{
    RecordingMainDlg window;
    window.CompleteStartUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.close();
    // A minimised window still counts as visible in Qt; a hidden one would fail here.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    // The window must not have been destroyed by the close either.
    EXPECT_NE(mainDialog, nullptr);

    // The pages' Cancel (Escape with nothing left to clear) does the same.
    window.showNormal();
    auto* numberBox = window.pageDialer->findChild<QComboBox*>(QStringLiteral("numberBox"));
    ASSERT_NE(numberBox, nullptr);
    // The box is empty and already has the focus, so a single Escape reaches the closing step.
    numberBox->setFocus();
    QTest::keyClick(numberBox->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
}

// A click on the tray icon must bring up more than the main window: ringing windows that stayed
// hidden with it, and in silent mode a message that has not been seen.
TEST_F(MainWindow, TrayClickBringsBackRingingWindowsAndUnseenMessages)
{
    appSettings.bringToFrontOnIncoming = false;  // ringing windows stay hidden with the main window
    appSettings.silent = true;
    RecordingMainDlg window;
    window.CompleteStartUp();
    window.hide();

    // Created and listed by hand, since there is no real incoming call. The list holds plain
    // pointers.
    auto* ringing = new RinginDlg(window);
    ringing->callId = 7;
    window.RinginDlgs().push_back(ringing);
    ASSERT_FALSE(ringing->isVisible());
    window.unseenMessage = true;

    window.OnTrayNotify(1, TrayLeftUp);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(ringing->isVisible()) << "every open incoming-call window comes up";
    ASSERT_NE(window.messagesDlg, nullptr);
    EXPECT_TRUE(window.messagesDlg->isVisible()) << "silent mode: the unseen message is shown";
    // Cleared by showing the messages, so the next click does not bring them up again.
    EXPECT_FALSE(window.unseenMessage);

    // The window is taken off the list before it is deleted, so that the list keeps no pointer to
    // a deleted object.
    window.RinginDlgs().clear();
    delete ringing;
}

} // namespace

namespace {

// A stack whose players always start and never end by themselves.
class SoundStack : public sip::Stack {
public:
    bool isRunning() const override { return true; }
    // Notes the sound, its device and its level and hands out ids from 1 upwards. Only the file
    // name is kept, because the folder is a temporary one that differs in each run.
    int playerCreate(const QString& path, sip::PlayTarget target, int, bool, float level, int* id) override
    {
        played << QFileInfo(path).fileName();
        targets.push_back(target);
        levels.push_back(level);
        *id = next++;
        return sip::Success;
    }
    int playerDestroy(int) override { return sip::Success; }
    QStringList played;
    std::vector<sip::PlayTarget> targets;
    std::vector<float> levels;
    int next = 1;
};

} // namespace

// The answer to call 7 waits for its tone to finish. Starting the tone cuts the message sound, and
// that sound's end must not be mistaken for the end of the tone.
TEST_F(MainWindow, AutoAnswerToneThatCutsAnotherSoundWaitsForItsOwnEnd)
{
    appSettings.localDTMF = true;
    CmainDlg window;
    SoundStack sounds;
    // The player must be replaced before the first sound, so that every sound reaches the
    // recording stack.
    window.UseSoundPlayer(std::make_unique<EventSoundPlayer>(sounds));
    // The flag is global; the old value is kept and put back at the end.
    const bool wasStarted = std::exchange(engineStarted, true);
    window.PlayEventSound(2);  // a message sound still plays
    // Starts the tone for call 7 and remembers the call; the list below shows the tone following
    // the message sound.
    EXPECT_TRUE(window.AutoAnswer(7, false));
    EXPECT_EQ(sounds.played, QStringList({QStringLiteral("msgin.wav"), QStringLiteral("ringing2.wav")}));
    EXPECT_EQ(window.toneAnswerCallId, 7) << "the cut message sound answers nothing";
    // The recording stack does not report an end by itself, so the test reports it.
    window.OnPlayerStop(0);  // the tone ends
    EXPECT_EQ(window.toneAnswerCallId, -1) << "the tone's own end answers its call";
    engineStarted = wasStarted;
}

// Without a call the sounds go to the ring device, with one they go to the speaker device of the
// call. The level is the ring volume in both cases.
TEST_F(MainWindow, RingAndMessageSoundsGoToTheCallsDeviceWhileACallIsUp)
{
    appSettings.volumeRing = 50;
    CmainDlg window;
    SoundStack sounds;
    window.UseSoundPlayer(std::make_unique<EventSoundPlayer>(sounds));
    const bool wasStarted = std::exchange(engineStarted, true);
    MessagesWindowHooks& tabs = messagesWindowHooks();
    // The hook is global and is replaced in the loop, so the earlier one is kept to be put back.
    const auto countBefore = tabs.getCallsCount;
    for (const int calls : {0, 1}) {
        SCOPED_TRACE(calls);
        tabs.getCallsCount = [calls] { return calls; };
        // The same stack serves both rounds, so the notes of the first are removed before the
        // second.
        sounds.targets.clear();
        sounds.levels.clear();
        window.PlayEventSound(2);  // a message
        window.PlayEventSound(5);  // the ring tone
        const sip::PlayTarget expected = calls ? sip::PlayTarget::Speaker : sip::PlayTarget::RingDevice;
        EXPECT_EQ(sounds.targets, std::vector<sip::PlayTarget>({expected, expected}));
        // A ring volume of 50 becomes 0.5, which a float holds exactly, so comparing with == is
        // fine here.
        EXPECT_EQ(sounds.levels, std::vector<float>({0.5f, 0.5f})) << "at the ring volume";
    }
    tabs.getCallsCount = countBefore;
    // Ends the ring tone while the engine still counts as started, before the flag gets its old
    // value back.
    window.StopSound();
    engineStarted = wasStarted;
}

// The dialer's tips pass through the language pack like every other text.
TEST_F(MainWindow, DialerTipsAreTranslated)
{
    // The headings are the English tips. The pack must be there before the window, because the
    // dialer sets its tips while it is built.
    PutLangPack("[Redial]\nRappel\n[Backspace]\nEffacer\n[Clear]\nVider\n[Visit Website]\nSite web\n"
                "[Video Call]\nVisio\n[Message]\nMessage FR\n[Hold]\nAttente\n[Call Transfer]\nTransfert\n"
                "[Mute Speaker]\nCouper HP\n[Mute Microphone]\nCouper micro\n");
    CmainDlg window;
    const struct {
        const char* name;
        const char* tip;
    } cases[] = {
        {"keyRedial", "Rappel"},          {"keyBackspace", "Effacer"},   {"keyClear", "Vider"},
        {"logo", "Site web"},             {"buttonVideoCall", "Visio"},  {"buttonMessage", "Message FR"},
        {"buttonHold", "Attente"},        {"buttonTransfer", "Transfert"}, {"muteSpeaker", "Couper HP"},
        {"muteMicrophone", "Couper micro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QWidget* w = window.pageDialer->findChild<QWidget*>(QLatin1String(c.name));
        // Asserted for each row, since the next line uses the pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.tip));
    }
}

// The dialer's "Call Transfer" and a "transfer" shortcut without a number open the dialog
// over the main window, in the language's direction.
TEST_F(MainWindow, TransferDialogFromTheDialerBelongsToTheMainWindow)
{
    // The line "RTL: 1" makes this a right-to-left language, which sets a global flag; the last
    // line of the test resets it.
    PutLangPack("RTL: 1\n[Call Transfer]\nTransfert\n");
    appSettings.singleMode = true;
    CmainDlg window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* button = window.pageDialer->findChild<QPushButton*>(QStringLiteral("buttonTransfer"));
    ASSERT_NE(button, nullptr);
    button->setEnabled(true);  // as while a call is up
    button->click();
    // A QPointer becomes null when its dialog is deleted, which lets the test see below that the
    // first dialog is gone.
    QPointer<Transfer> dialog = Transfer::current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Transfert"));

    // The shortcut has no number, so the dialog must open and ask for one.
    ExecuteShortcut({QStringLiteral("T"), QString(), QStringLiteral("transfer")});
    EXPECT_TRUE(dialog.isNull()) << "a new dialog replaces the open one";
    ASSERT_NE(Transfer::current(), nullptr);
    EXPECT_EQ(Transfer::current()->parentWidget(), &window);
    EXPECT_EQ(Transfer::current()->mode, 0);
    delete Transfer::current();
    languageRtl = false;
}

// Only a right click on the bottom strip opens the main menu; elsewhere in the window the
// click goes to its default handling.
TEST_F(MainWindow, RightClickOpensTheMenuOnlyOnTheBottomStrip)
{
    CmainDlg window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The strip is 16 pixels high at 96 dpi and grows with the scale, for example to 24 at 144
    // dpi. The rows below test just above it and inside it.
    const int strip = 16 * window.logicalDpiY() / 96;
    const struct {
        QPoint at;
        bool menu;
    } cases[] = {
        {QPoint(window.width() / 2, window.height() / 2), false},
        {QPoint(window.width() / 2, 20), false},
        {QPoint(window.width() / 2, window.height() - strip - 2), false},
        {QPoint(window.width() / 2, window.height() - strip / 2), true},
        {QPoint(5, window.height() - 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.y());
        bool opened = false;
        // The timer is set before the click, because an open menu may run its own event loop and
        // keep sendEvent from returning. It then fires inside that loop, notes the menu and closes
        // it.
        QTimer::singleShot(0, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                opened = true;
                popup->close();
            }
        });
        // A real click goes to the child under the pointer. childAt returns null where no child
        // lies, and then the window itself gets the event.
        QWidget* target = window.childAt(c.at);
        if (!target)
            target = &window;
        QContextMenuEvent event(QContextMenuEvent::Mouse, target->mapFrom(&window, c.at), window.mapToGlobal(c.at));
        QApplication::sendEvent(target, &event);
        // If no menu opened, the timer is still waiting. It must run now, while the flag it refers
        // to exists.
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, c.menu);
    }
}

// "/account:" from a command refreshes the tray tip and the dialer's voicemail button, as
// the menu's account switch does.
TEST_F(MainWindow, AccountSwitchByCommandRefreshesTipAndButtons)
{
    SipAccount work = Account(QStringLiteral("Work"), QStringLiteral("alice"));
    // Only the first account has a voicemail number, so the button has to appear with account 1
    // and vanish with account 2.
    work.voicemailNumber = QStringLiteral("*97");
    ASSERT_TRUE(appSettings.SaveAccount(1, work));
    ASSERT_TRUE(appSettings.SaveAccount(2, Account(QStringLiteral("Home"), QStringLiteral("bob"))));
    appSettings.enableLocalAccount = true;
    CmainDlg window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* voicemail = window.pageDialer->findChild<QWidget*>(QStringLiteral("buttonVoicemail"));
    ASSERT_NE(voicemail, nullptr);
    // No account is active at the start, so the button is hidden.
    EXPECT_FALSE(voicemail->isVisible());

    window.ExecuteCommand(QStringLiteral("/account:1"));
    EXPECT_EQ(appSettings.accountId, 1);
    EXPECT_EQ(window.trayIcon->Tip(), QStringLiteral("Veskara phone\r\nWork"));
    EXPECT_TRUE(voicemail->isVisible());

    // Switches straight from one account to the other; the tip must change and the first account's
    // button must not remain.
    window.ExecuteCommand(QStringLiteral("/account:2"));
    EXPECT_EQ(window.trayIcon->Tip(), QStringLiteral("Veskara phone\r\nHome"));
    EXPECT_FALSE(voicemail->isVisible());
}
