// The dialer's shortcut buttons (placed at the side or at the bottom, running their actions,
// rebuilt when the list changes), the voicemail button and REC recording a real call.
#include "windows/Dialer.h"

#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "main/CmainDlg.h"
#include "main/CommandIds.h"
#include "main/WindowHooks.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "tests/support/ProgramFolders.h"
#include "tests/support/TraceFile.h"
#include "tests/support/SipRemotePeer.h"
#include "windows/CBitmapButton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace siptest;

namespace {

// Initialised with the program's other statics, normally ahead of main, so a process asked to
// serve as a peer finds that out before gtest runs a test.
const bool servingAsPeer = runPeerIfAsked();

// Tests look at one of two dialers: MainPage() gives the one inside a full main window, Page() a
// standalone one. The shortcuts list, the settings and the window hooks are globals, so SetUp and
// TearDown put them back around each test.
class DialerButtons : public ::testing::Test
{
protected:
    // The trace is switched on once for the suite. SetUp only empties it before each test, so
    // Sent() sees one test's lines.
    static void SetUpTestSuite()
    {
        siptest::TraceFile::use();
    }

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        siptest::TraceFile::clear();
        // The program folders are moved into the temporary directory before Init gets its path
        // there, so each test starts from default settings and its own empty folder.
        UseProgramFolders(root);
        shortcuts.clear();
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
        // The hook reads callId at the moment it is asked, so a test changes the active call by
        // assigning the field. It captures the fixture, which is why TearDown has to remove it.
        messagesWindowHooks().currentCallId = [this] { return callId; };
    }
    void TearDown() override
    {
        // The windows go first, while the shortcuts list and the call hook they may use are still
        // in place.
        page.reset();
        window.reset();
        shortcuts.clear();
        messagesWindowHooks().currentCallId = nullptr;
    }

    // The main window with shortcut buttons as given; its dialer page is the one looked at.
    Dialer& MainPage(bool bottom, int count)
    {
        // Settings and list must be complete before CmainDlg is constructed, because the buttons
        // and the window's extra size are settled there. With count 2 the list holds "Key 0"
        // sending 0 and "Key 1" sending 1.
        appSettings.enableShortcuts = true;
        appSettings.shortcutsBottom = bottom;
        for (int i = 0; i < count; ++i)
            shortcuts.append({QStringLiteral("Key %1").arg(i), QStringLiteral("%1").arg(i), QStringLiteral("dtmf")});
        window = std::make_unique<CmainDlg>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window->pageDialer;
    }
    // Built on first use and then kept, so repeated calls return the same page. A test that
    // changes settings resets page first, and the next call builds one from the new values.
    // OnInitDialog is called by hand because no main window does it here.
    Dialer& Page()
    {
        if (!page) {
            page = std::make_unique<Dialer>(nullptr);
            page->OnInitDialog();
            page->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        }
        return *page;
    }
    // Looks up shortcut0, shortcut1 and so on until a name is missing, so an index in the result
    // is also the index in the shortcuts list. Fetch the buttons again after a rebuild, since the
    // old pointers belong to the previous set.
    static std::vector<QPushButton*> Shortcuts(const Dialer& dialer)
    {
        std::vector<QPushButton*> found;
        for (int i = 0;; ++i) {
            auto* b = dialer.findChild<QPushButton*>(QStringLiteral("shortcut%1").arg(i));
            if (!b)
                return found;
            found.push_back(b);
        }
    }
    // The digits the main window sent (or played: call id -1), read from the test trace.
    QStringList Sent() const { return siptest::TraceFile::lines("dtmf "); }

    // Declared first and so destroyed last: the folder outlives the windows that may still use
    // files in it.
    QTemporaryDir root;
    std::unique_ptr<CmainDlg> window;
    std::unique_ptr<Dialer> page;
    // -1 means no active call; the trace then shows digits as "-1 12#".
    int callId = -1;
};

// Side buttons fill the page's height in equal rows, flush with its right edge.
void ExpectSideColumn(const Dialer& dialer, const std::vector<QPushButton*>& buttons)
{
    ASSERT_FALSE(buttons.empty());
    const int h = buttons.front()->height();
    EXPECT_GT(h, 0);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const QRect r = buttons[i]->geometry();
        SCOPED_TRACE(i);
        EXPECT_TRUE(buttons[i]->isVisible());
        // QRect::right() is the last pixel inside the rectangle, so width - 5 leaves four free
        // pixels at the page's edge.
        EXPECT_EQ(r.right(), dialer.width() - 5);
        EXPECT_EQ(r.width(), 134);
        // A page height seldom divides evenly among the rows: 400 pixels for 12 rows give 33.3
        // each, so neighbours may differ by one pixel.
        EXPECT_NEAR(r.height(), h, 1);
        if (i > 0) {
            EXPECT_NEAR(r.top(), buttons[i - 1]->geometry().bottom() + 1, 1) << "rows follow without gap";
        }
    }
    // The height left over once the rows are taken from the first top to the last bottom. On a
    // page 600 pixels high it has to stay under 40.
    const int slack = dialer.height() - (buttons.back()->geometry().bottom() + 1 - buttons.front()->y());
    EXPECT_GE(slack, 0);
    EXPECT_LT(slack, dialer.height() / 15) << "the column spans the page";
}

TEST_F(DialerButtons, SideColumnSharesTheHeightAndFollowsTheWindow)
{
    Dialer& dialer = MainPage(false, 12);
    EXPECT_EQ(window->extraWidth, 140);
    EXPECT_EQ(window->extraHeight, 0);
    const auto buttons = Shortcuts(dialer);
    ASSERT_EQ(buttons.size(), 12u);
    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->text(), shortcuts[int(i)].label);
    ExpectSideColumn(dialer, buttons);
    // The keypad keeps its place left of the column.
    EXPECT_LT(dialer.findChild<QWidget*>(QStringLiteral("key3"))->geometry().right(), buttons.front()->x());

    // Sizes before the window grows; the keypad's growth is measured against them below.
    const int keyWidth = dialer.findChild<QWidget*>(QStringLiteral("key1"))->width();
    const int pageWidth = dialer.width();

    window->resize(window->width() + 100, window->height() + 240);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialer.height() > buttons.back()->geometry().bottom() - 40; }, 5000));
    ExpectSideColumn(dialer, buttons);
    // The keypad's three columns grow alike and stay side by side, left of the column.
    for (const char* row : {"1,2,3", "Star,0,Hash", "Redial,Plus,Clear"}) {
        SCOPED_TRACE(row);
        const QStringList names = QString::fromLatin1(row).split(u',');
        QRect previous;
        for (const QString& name : names) {
            const QRect r = dialer.findChild<QWidget*>(u"key"_qs + name)->geometry();
            EXPECT_GT(r.width(), keyWidth);
            // Each column takes a third of the page's added width: a page 100 pixels wider makes
            // every key about 33 wider. The tolerance of 4 absorbs rounding in the layout.
            EXPECT_NEAR(r.width(), keyWidth + (dialer.width() - pageWidth) / 3, 4) << dialer.width() << " " << pageWidth;
            // A default QRect is not valid, so the first key of a row has no neighbour to be
            // compared with.
            if (previous.isValid())
                EXPECT_NEAR(r.left(), previous.right() + 1, 2);
            previous = r;
        }
        // After the loop previous holds the row's last key, the one closest to the shortcut
        // column.
        EXPECT_LT(previous.right(), buttons.front()->x());
    }
}

TEST_F(DialerButtons, BottomRowsOf25PixelsStretchWithTheWidth)
{
    Dialer& dialer = MainPage(true, 3);
    EXPECT_EQ(window->extraWidth, 0);
    // Three rows of 25 and 10 more make 85 pixels; the width stays as it was because nothing
    // stands at the side.
    EXPECT_EQ(window->extraHeight, 3 * 25 + 10);
    const auto buttons = Shortcuts(dialer);
    ASSERT_EQ(buttons.size(), 3u);
    const QWidget* callRow = dialer.findChild<QWidget*>(QStringLiteral("buttonCall"));
    // Reads every position afresh, so the same rules can be checked before and after the resize.
    auto check = [&] {
        const int margin = buttons.front()->x();
        EXPECT_GT(margin, 0);
        EXPECT_GT(buttons.front()->y(), callRow->geometry().bottom()) << "rows stand below the keypad's layout";
        for (size_t i = 0; i < buttons.size(); ++i) {
            SCOPED_TRACE(i);
            const QRect r = buttons[i]->geometry();
            EXPECT_EQ(r.height(), 25);
            EXPECT_EQ(r.x(), margin);
            // Both sides are counted in pixels outside the button: width - 1 is the page's last
            // column and right() the button's, so equal values mean equal margins.
            EXPECT_EQ(dialer.width() - 1 - r.right(), margin);
            EXPECT_EQ(r.y(), buttons.front()->y() + 25 * int(i));
        }
        EXPECT_LE(buttons.back()->geometry().bottom(), dialer.height());
    };
    check();
    const int before = buttons.front()->width();
    window->resize(window->width() + 200, window->height() + 100);
    // The new layout arrives through events, so the test waits until a button is really wider and
    // does not rely on a fixed delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttons.front()->width() > before; }, 5000));
    check();
}

TEST_F(DialerButtons, ClickRunsTheShortcutAndAChangedListRebuildsTheButtons)
{
    Dialer& dialer = MainPage(false, 4);
    // Only the list entry changes and no rebuild follows. The click still sends 12#, so a button
    // carries its index and the action is looked up when it is pressed.
    shortcuts[2] = {QStringLiteral("Tones"), QStringLiteral("12#"), QStringLiteral("dtmf")};
    QTest::mouseClick(Shortcuts(dialer)[2], Qt::LeftButton);
    EXPECT_EQ(Sent(), QStringList{u"-1 12#"_qs});
    // Commands are the base plus the index. Four shortcuts use offsets 0 to 3, so 4 is the first
    // one without an entry.
    dialer.OnShortcutButton(Dialer::kShortcutCommand + 4);  // past the list: ignored
    EXPECT_EQ(Sent().size(), 1);

    // Four buttons become two, so the count must drop by 2. Anchors left behind by the old buttons
    // would make it rise instead.
    const size_t anchors = dialer.anchors().size();
    shortcuts = {{QStringLiteral("One"), QStringLiteral("1"), QStringLiteral("dtmf")},
                 {QStringLiteral("Two"), QStringLiteral("2"), QStringLiteral("dtmf")}};
    dialer.CreateShortcutButtons(false);
    const auto buttons = Shortcuts(dialer);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), u"One"_qs);
    EXPECT_EQ(buttons[1]->text(), u"Two"_qs);
    EXPECT_EQ(dialer.anchors().size(), anchors - 2) << "the old buttons' anchors are gone";
    ExpectSideColumn(dialer, buttons);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(Sent().last(), u"-1 2"_qs);

    shortcuts.clear();
    dialer.CreateShortcutButtons(false);
    EXPECT_TRUE(Shortcuts(dialer).empty());
}

TEST_F(DialerButtons, NoShortcutButtonsWhenTurnedOff)
{
    // The list is not empty, so the missing buttons can only come from enableShortcuts, which
    // keeps its default here.
    shortcuts.append({QStringLiteral("One"), QStringLiteral("1"), QStringLiteral("dtmf")});
    window = std::make_unique<CmainDlg>();
    EXPECT_TRUE(Shortcuts(*window->pageDialer).empty());
    EXPECT_EQ(window->extraWidth, 0);
    EXPECT_EQ(window->extraHeight, 0);
}

TEST_F(DialerButtons, VoicemailButtonShowsForAnAccountWithANumber)
{
    // The first two rows each lack one condition: no active account, then an account without a
    // number even though messages wait. The last row turns recording off, which leaves CONF as the
    // last feature button.
    const struct {
        int accountId;
        const char* number;
        bool waiting, recording;
        const char* shown;      // the voicemail button shown, "" none
        const char* rightmost;  // the feature button nearest the right edge
    } cases[] = {
        {0, "*97", false, true, "", "buttonREC"},
        {1, "", true, true, "", "buttonREC"},
        {1, "*97", false, true, "buttonVoicemail", "buttonREC"},
        {1, "*97", true, false, "buttonVoicemailWaiting", "buttonCONF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The page takes these settings when it is built, so the old one is dropped before they
        // change and Page() makes a new one.
        page.reset();
        appSettings.accountId = c.accountId;
        appSettings.currentAccount.voicemailNumber = QLatin1String(c.number);
        appSettings.recordingButton = c.recording;
        Page().SetVoicemailIndicator(c.waiting);
        auto* waiting = Page().findChild<CBitmapButton*>(u"buttonVoicemailWaiting"_qs);
        auto* none = Page().findChild<CBitmapButton*>(u"buttonVoicemail"_qs);
        // Both picture buttons exist in every case; an unwanted one is hidden, not left out.
        ASSERT_TRUE(waiting && none);
        EXPECT_EQ(waiting->isVisible(), QLatin1String(c.shown) == u"buttonVoicemailWaiting");
        EXPECT_EQ(none->isVisible(), QLatin1String(c.shown) == u"buttonVoicemail");
        EXPECT_FALSE(waiting->CurrentBitmap().isNull());
        EXPECT_EQ(waiting->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(none->cursor().shape(), Qt::PointingHandCursor);

        QPushButton* rightmost = nullptr;
        // Takes the button with the largest x among those named "button..." that lie lower than
        // the call button, which keeps the call row itself out.
        for (QPushButton* b : Page().findChildren<QPushButton*>())
            if (b->objectName().startsWith(u"button") && b->y() > Page().findChild<QWidget*>(u"buttonCall"_qs)->y()
                && (!rightmost || b->x() > rightmost->x()))
                rightmost = b;
        ASSERT_NE(rightmost, nullptr);
        EXPECT_EQ(rightmost->objectName(), QLatin1String(c.rightmost));
        if (*c.shown) {
            EXPECT_LT(rightmost->geometry().right(), none->x()) << "the voicemail button keeps the rightmost place";
        } else {
            // The hidden voicemail button still has its geometry, so it marks the place that the
            // feature button has moved into.
            EXPECT_EQ(rightmost->geometry().right(), none->geometry().right()) << "its place goes to the feature button";
        }
    }
    // The message-waiting indication swaps the pictures.
    dialerHooks().setVoicemailIndicator(false);
    // This is still the page from the last row, built with messages waiting, so the plain picture
    // appears without a rebuild.
    EXPECT_TRUE(Page().findChild<QWidget*>(u"buttonVoicemail"_qs)->isVisible());
    EXPECT_FALSE(Page().findChild<QWidget*>(u"buttonVoicemailWaiting"_qs)->isVisible());
}

// Making an account active from the menu rebuilds the buttons for it; making it inactive
// again leaves no voicemail button.
TEST_F(DialerButtons, ChoosingAnAccountRebuildsTheVoicemailButton)
{
    SipAccount account;
    account.label = u"Office"_qs;
    account.server = u"veskara.test"_qs;
    account.domain = u"veskara.test"_qs;
    account.username = u"alice"_qs;
    account.voicemailNumber = u"*97"_qs;
    // Saving stores the account under number 1 but does not make it active, so the window starts
    // without a voicemail button.
    ASSERT_TRUE(appSettings.SaveAccount(1, account));
    window = std::make_unique<CmainDlg>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // isVisibleTo asks whether the button would show if the page did, so the answer does not
    // depend on the page itself being on screen.
    auto shownTo = [this](const char* name) {
        return window->pageDialer->findChild<QWidget*>(QLatin1String(name))->isVisibleTo(window->pageDialer);
    };
    EXPECT_FALSE(shownTo("buttonVoicemail"));
    // The offset from ID_ACCOUNT_SELECT is the account's number. Sending the same command for the
    // account already active switches it off again.
    window->OnCommand(ID_ACCOUNT_SELECT + 1);
    ASSERT_EQ(appSettings.accountId, 1);
    EXPECT_TRUE(shownTo("buttonVoicemail"));
    window->OnCommand(ID_ACCOUNT_SELECT + 1);
    EXPECT_FALSE(shownTo("buttonVoicemail"));
    EXPECT_FALSE(shownTo("buttonVoicemailWaiting"));
}

TEST_F(DialerButtons, VoicemailButtonCallsTheVoicemailNumber)
{
    appSettings.accountId = 1;
    appSettings.currentAccount.voicemailNumber = u"*97"_qs;
    window = std::make_unique<CmainDlg>();
    // The window is never shown in this test, so the bar is rebuilt by a direct call and the
    // button is checked with isVisibleTo.
    window->pageDialer->RebuildButtonBar(false);
    auto* button = window->pageDialer->findChild<CBitmapButton*>(u"buttonVoicemail"_qs);
    ASSERT_TRUE(button->isVisibleTo(window->pageDialer));
    // The stack does not run here, so the call is refused, and said so: the call was asked for.
    QStringList said;
    // The observer writes to a local list, so it is removed before the test ends. The answer is
    // set in advance because nobody is there to press OK.
    MessageBox::setObserver([&](const QString& text) { said.append(text); });
    MessageBox::setNextAnswer(QMessageBox::Ok);
    window->pageDialer->OnVoicemail();
    appSettings.currentAccount.voicemailNumber.clear();
    window->pageDialer->OnVoicemail();  // no number: nothing
    MessageBox::setObserver({});
    EXPECT_EQ(said.size(), 1);
}

TEST_F(DialerButtons, RecStartsAndStopsTheRecordingOfTheActiveCall)
{
    const QString folder = root.filePath(QStringLiteral("recordings"));
    appSettings.recordingButton = true;
    appSettings.recordingPath = folder;
    appSettings.recordingFormat = u"wav"_qs;
    const QString tone = root.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeToneWav(tone, 700, 4000));
    // Alice runs on the program's own Stack(), so her call is one that the dialer's REC button can
    // find and record.
    auto alice = std::make_unique<Peer>(QStringLiteral("alice"), tone, QString(), sip::SrtpMode::Disabled, &Stack());
    ASSERT_EQ(alice->accountStatus, sip::Success);
    RemotePeer bob(QStringLiteral("bob"), tone);
    ASSERT_GT(bob.port, 0);

    int id = -1;
    ASSERT_EQ(Stack().makeCall(alice->account, bob.uri(), {}, &id), sip::Success);
    const QString incoming = bob.waitFor(QStringLiteral("incoming "));
    ASSERT_FALSE(incoming.isEmpty());
    // section() drops the first word and keeps the rest: "incoming 3" is answered with "answer 3
    // 200".
    bob.send(QStringLiteral("answer %1 200").arg(incoming.section(u' ', 1)));
    // Recording needs running media, not just an answered call, so the test waits for the call's
    // sound to be active.
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(id) == sip::MediaStatus::Active; }));
    CallData* data = GetOrAttachCallData(id);
    ASSERT_NE(data, nullptr);

    auto* rec = Page().findChild<QPushButton*>(u"buttonREC"_qs);
    ASSERT_NE(rec, nullptr);
    QTest::mouseClick(rec, Qt::LeftButton);  // disabled while no call is up
    EXPECT_EQ(data->recorderId, -1);
    dialerHooks().enableRecordButton(true);

    QTest::mouseClick(rec, Qt::LeftButton);  // no active tab's call: nothing records
    EXPECT_EQ(data->recorderId, -1);
    EXPECT_FALSE(rec->isChecked());

    // From here the hook reports the real call, so the same click that did nothing before now
    // starts a recorder.
    callId = id;
    QTest::mouseClick(rec, Qt::LeftButton);
    EXPECT_NE(data->recorderId, -1);
    EXPECT_TRUE(rec->isChecked());
    // A second of the call on the stack's own clock goes into the recording.
    auto connectedMs = [&] {
        sip::CallInfo info;
        return Stack().callInfo(id, &info) == sip::Success && info.recording ? info.connectDurationMs : -1;
    };
    const qint64 startedAt = connectedMs();
    ASSERT_GE(startedAt, 0) << "the stack records the call";
    ASSERT_TRUE(waitUntil([&] { return connectedMs() >= startedAt + 1500; }));

    QTest::mouseClick(rec, Qt::LeftButton);
    EXPECT_EQ(data->recorderId, -1);
    EXPECT_FALSE(rec->isChecked());
    const QStringList found = QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
    ASSERT_EQ(found.size(), 1) << "one recording in the folder";
    // The file's name is the program's choice, so it is taken from the folder listing instead of
    // being assumed.
    const QString file = QDir(folder).filePath(found.front());
    EXPECT_GT(wavEnergy(file), 100) << "the recording holds the call's sound";
    const qint64 size = QFileInfo(file).size();
    spin(300);
    EXPECT_EQ(QFileInfo(file).size(), size) << "stopped: the file grows no more";

    callId = -1;
    // The call's data is detached while its id still belongs to this call. Then the call is hung
    // up, and the page and alice go only after the stack has no calls left.
    EXPECT_NE(DetachCallData(id), nullptr);
    Stack().hangup(id);
    ASSERT_TRUE(waitUntil([&] { return Stack().enumCalls().empty(); }));
    page.reset();
    alice.reset();
}

} // namespace
