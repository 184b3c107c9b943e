// The dialer page: typed and keyed digits, the keyboard rules, digits during a call and the
// "Send" confirmation, the dialled history in the settings file, and the feature toggles.
#include "windows/Dialer.h"

#include "main/CmainDlg.h"
#include "main/WindowHooks.h"
#include "platform/MediaKeys.h"
#include "settings/MessageBox.h"
#include "platform/IniFile.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "tests/support/ProgramFolders.h"
#include "tests/support/TraceFile.h"
#include "windows/CButtonDialer.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The page is built lazily by Page(), so a test can first change appSettings, languageRtl, callId
// or the settings file and then see a page that started from them. The call itself is faked
// through two window hooks that read callId, and the tones are read back from the trace file.
class DialerPage : public ::testing::Test
{
protected:
    // Tracing is switched on once for the suite; SetUp then only empties the file before each
    // test.
    static void SetUpTestSuite()
    {
        siptest::TraceFile::use();
    }

    void SetUp() override
    {
        // The settings file lies under this folder, so without it the assertion ends SetUp and the
        // test body is not run.
        ASSERT_TRUE(root.isValid());
        siptest::TraceFile::clear();
        siptest::UseProgramFolders(root);
        // appSettings is global. Assigning a new object drops what the previous test changed
        // before Init reads this test's own file.
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
        // The lambda reads callId through the fixture at each call, so a test can begin a call on
        // an existing page just by assigning the field.
        messagesWindowHooks().currentCallId = [this] { return callId; };
        // -1 means no call. Any other id counts as one call, 0 included, which the hold test
        // relies on.
        messagesWindowHooks().getCallsCount = [this] { return callId == -1 ? 0 : 1; };
    }
    void TearDown() override
    {
        // The page goes while the hooks are still set. The hooks capture the fixture, so they must
        // be cleared before it is destroyed.
        page.reset();
        messagesWindowHooks().currentCallId = nullptr;
        messagesWindowHooks().getCallsCount = nullptr;
        // Some tests set this hook to a lambda that refers to their local counters, which no
        // longer exist here.
        messagesWindowHooks().onHold = nullptr;
    }

    // Builds the page at the first call and returns the same one afterwards. After page.reset()
    // the next call builds a new page from the settings as they are then, which the table tests
    // use to start each row afresh.
    Dialer& Page()
    {
        if (!page) {
            page = std::make_unique<Dialer>(nullptr);
            page->OnInitDialog();
            page->show();
            // Focus and visibility checks need a window that is really on screen, so the wait
            // belongs to building the page.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        }
        return *page;
    }
    template <typename T = QWidget>
    T* Child(const char* name)
    {
        // The search goes by object name and type through Page(), so it also builds the page if
        // there is none yet. A missing child is reported by its name, but EXPECT does not stop the
        // test and null is returned.
        T* w = Page().findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Number() { return Child<QComboBox>("numberBox")->currentText(); }
    // What follows the prefix is the call id and the digits: "3 5" is the digit 5 sent in call 3,
    // "-1 5" the same digit without a call.
    QStringList Sent() const { return siptest::TraceFile::lines("dialer-dtmf "); }
    QStringList Section(const QString& name) const
    {
        // A new IniFile is opened on the settings file, so the result shows what was written there
        // and not what the page holds in memory. Entries have the form "0=109".
        const IniFile ini(appSettings.iniFile);
        QStringList values;
        for (const QString& key : ini.keys(name))
            values.append(key + u'=' + ini.readString(name, key));
        return values;
    }

    QTemporaryDir root;
    std::unique_ptr<Dialer> page;
    // The test framework makes a new fixture object for each test, so every test begins without a
    // call.
    int callId = -1;
};

// Inside the box the text stays as typed, and "/" is only sent as "#". Outside the box the page
// handles the key itself, and "/" also appears as "#". Characters without a tone, such as "+" or
// ".", reach the box but send nothing.
TEST_F(DialerPage, KeyboardRulesInsideAndOutsideTheNumberBox)
{
    // A call is needed for the expected lines to start with its id; without one they would start
    // with -1.
    callId = 3;
    const struct {
        bool inBox;
        const char* typed;
        const char* boxAfter;
        QStringList sent;
    } cases[] = {
        {false, "5", "5", {"3 5"}},
        {true, "5", "5", {"3 5"}},
        {true, "/", "/", {"3 #"}},
        {false, "/", "#", {"3 #"}},
        {false, "*", "*", {"3 *"}},
        {false, ".", ".", {}},
        {false, "+", "+", {}},
        {true, "x", "x", {}},
        {false, "12-", "1", {"3 1", "3 2"}},
        {true, "12-", "12-", {"3 1", "3 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.inBox ? " in the box" : " outside"));
        // A new page has an empty box, and the trace is emptied before it is built, so a row sees
        // only its own text and tones.
        page.reset();
        siptest::TraceFile::clear();
        Page();
        // The keypad button stands for "focus anywhere but the box". Its own digit differs from
        // the typed ones, so a "5" in the box must come from the key and not from pressing the
        // button.
        QWidget* target = c.inBox ? static_cast<QWidget*>(Child<QComboBox>("numberBox")->lineEdit())
                                  : Child<QWidget>("key9");
        target->setFocus();
        // Focus may arrive only after events are processed. Typing earlier could send the keys to
        // another widget.
        ASSERT_TRUE(QTest::qWaitFor([&] { return target->hasFocus(); }, 5000));
        // The focus widget is looked up once, before the first character, so the whole string goes
        // to that widget even if the page moves the focus meanwhile.
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
        EXPECT_EQ(Number(), QString::fromLatin1(c.boxAfter));
        EXPECT_EQ(Sent(), c.sent);
    }
}

// A right-to-left language mirrors the windows but not the keypad; the number box and the
// level sliders follow the language.
TEST_F(DialerPage, KeypadStaysLeftToRightInARightToLeftLanguage)
{
    // The flag is read while the page is built, so it is set just around the first Page() call. It
    // is global and must be back to false for the tests that follow; the later calls return the
    // page already built.
    languageRtl = true;
    Page();
    languageRtl = false;
    EXPECT_EQ(Page().layoutDirection(), Qt::LeftToRight);
    // A mirrored layout would reverse these positions: key3 would lie left of key1, and keyHash
    // left of keyStar.
    EXPECT_LT(Child<QWidget>("key1")->x(), Child<QWidget>("key3")->x());
    EXPECT_LT(Child<QWidget>("keyStar")->x(), Child<QWidget>("keyHash")->x());
    EXPECT_EQ(Child<QWidget>("numberBox")->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(Child<QWidget>("speakerLevel")->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(Child<QWidget>("microphoneLevel")->layoutDirection(), Qt::RightToLeft);
}

// Follows one text through the keypad: five tones, a "+" without a tone, one backspace, then
// clear. The backspace and redial buttons take turns, the first shown while the box has text and
// the second while it is empty.
TEST_F(DialerPage, KeypadButtonsAndEditKeys)
{
    for (const char* key : {"key1", "key2", "keyStar", "key0", "keyHash"})
        QTest::mouseClick(Child<QPushButton>(key), Qt::LeftButton);
    EXPECT_EQ(Number(), u"12*0#"_qs);
    // Without a call the digits are only played locally (call id -1).
    EXPECT_EQ(Sent(), (QStringList{u"-1 1"_qs, u"-1 2"_qs, u"-1 *"_qs, u"-1 0"_qs, u"-1 #"_qs}));
    QTest::mouseClick(Child<QPushButton>("keyPlus"), Qt::LeftButton);
    EXPECT_EQ(Sent().size(), 5);  // "+" has no tone
    ASSERT_TRUE(Child<QWidget>("keyBackspace")->isVisible());
    EXPECT_FALSE(Child<QWidget>("keyRedial")->isVisible());
    EXPECT_TRUE(Child<QWidget>("buttonCall")->isEnabled());
    // The box held "12*0#+", so one backspace takes away just the "+".
    QTest::mouseClick(Child<QPushButton>("keyBackspace"), Qt::LeftButton);
    EXPECT_EQ(Number(), u"12*0#"_qs);
    QTest::mouseClick(Child<QPushButton>("keyClear"), Qt::LeftButton);
    EXPECT_EQ(Number(), QString());
    EXPECT_FALSE(Child<QWidget>("buttonCall")->isEnabled());
    EXPECT_TRUE(Child<QWidget>("keyRedial")->isVisible());
    EXPECT_FALSE(Child<QWidget>("keyBackspace")->isVisible());
}

// Escape works in three steps: from a key it moves the focus to the box, in a filled box it
// empties the text, and in an empty box it closes the surrounding window. The page gets a parent
// here so that the last step can be observed.
TEST_F(DialerPage, EscapeFocusesTheBoxThenEmptiesIt)
{
    QWidget parent;
    // Filling the fixture's pointer by hand makes Page() and Child() use this page instead of
    // building one without a parent. OnInitDialog must then be called here too.
    page = std::make_unique<Dialer>(&parent);
    page->OnInitDialog();
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QLineEdit* edit = Child<QComboBox>("numberBox")->lineEdit();
    Child<QWidget>("key5")->setFocus();
    QTest::keyClick(Child<QWidget>("key5"), Qt::Key_Escape);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(parent.isVisible());
    QTest::keyClicks(edit, u"42"_qs);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(Number(), QString());
    EXPECT_TRUE(parent.isVisible());
    QTest::keyClick(edit, Qt::Key_Escape);  // nothing left to do: the window goes away
    EXPECT_FALSE(parent.isVisible());
    // The parent is a local and deletes its children when it goes. The page must be gone by then,
    // or the fixture's pointer would delete it a second time.
    page.reset();
}

// A trailing "?" asks for confirmation: the digits go into the box without the mark and wait for
// the Send button. Until then keypad clicks extend the text instead of sending tones.
TEST_F(DialerPage, DigitsWaitingForSend)
{
    Page().SendDTMF(u"123?"_qs, false);  // no call: nothing at all
    EXPECT_EQ(Number(), QString());
    EXPECT_FALSE(Child<QWidget>("buttonSend")->isVisible());

    // The same page is kept; it learns of the call through the hooks the next time it asks.
    callId = 2;
    // Taken before Send appears: the box must become narrower to make room for the button and
    // regain this width afterwards.
    const int boxWidth = Child<QWidget>("numberBox")->width();
    Page().SendDTMF(u"123?"_qs, false);
    EXPECT_EQ(Number(), u"123"_qs);
    EXPECT_TRUE(Child<QWidget>("buttonSend")->isVisible());
    EXPECT_LT(Child<QWidget>("numberBox")->width(), boxWidth);
    EXPECT_TRUE(Sent().isEmpty());
    QTest::mouseClick(Child<QPushButton>("key4"), Qt::LeftButton);  // composed, not sent
    EXPECT_EQ(Number(), u"1234"_qs);
    EXPECT_TRUE(Sent().isEmpty());
    QTest::mouseClick(Child<QPushButton>("buttonSend"), Qt::LeftButton);
    // The composed digits leave as one string in a single line, unlike keypad clicks, which give a
    // line per digit.
    EXPECT_EQ(Sent(), QStringList{u"2 1234"_qs});
    EXPECT_FALSE(Child<QWidget>("buttonSend")->isVisible());
    EXPECT_EQ(Number(), QString());
    EXPECT_EQ(Child<QWidget>("numberBox")->width(), boxWidth);
}

// The list holds at most ten entries, a repeated number moves to the top instead of appearing
// twice, and the file section repeats the list with the keys 0 to 9, newest first.
TEST_F(DialerPage, HistoryNewestFirstAtMostTenMirroredInTheFile)
{
    // Eleven numbers are added, "100" to "109" and then "1010". The first one, "100", falls out,
    // which is why the expected list below stops at i = 1.
    for (int i = 0; i < 11; ++i)
        Page().AddToHistory(QStringLiteral("10%1").arg(i));
    QStringList expected;
    for (int i = 10; i >= 1; --i)
        expected.append(QStringLiteral("10%1").arg(i));
    EXPECT_EQ(Page().History(), expected);

    Page().AddToHistory(u"109"_qs);  // the second entry moves to the top, once
    expected.move(1, 0);
    EXPECT_EQ(Page().History(), expected);
    // The line breaks and the control character are removed while the brackets stay. On a single
    // line of the file "[Settings]" is part of the value and cannot begin a section.
    Page().AddToHistory(u"sip:Bob\r\n[Settings]\x01@example.test"_qs);  // as a URL could bring it
    expected.prepend(u"sip:Bob[Settings]@example.test"_qs);
    // The list was full, so the new entry pushes out the oldest one, "101".
    expected.removeLast();
    EXPECT_EQ(Page().History(), expected);

    QStringList file;
    for (int i = 0; i < expected.size(); ++i)
        file.append(QStringLiteral("%1=%2").arg(i).arg(expected[i]));
    EXPECT_EQ(Section(u"Dialed"_qs), file);

    // Destroying the page drops its list in memory, so the next one can come only from the file.
    page.reset();  // a new page reads the same list back
    EXPECT_EQ(Page().History(), expected);
}

// Reading starts at key 0 and ends at the first missing number. Key 2 is absent, so the entries
// under 3 and 4 are not reached.
TEST_F(DialerPage, HistoryStopsAtAGap)
{
    // The entries must be in the file before the first Page() call, since a page reads its history
    // when it is built.
    IniFile ini(appSettings.iniFile);
    ini.writeString(u"Dialed"_qs, u"0"_qs, u"200"_qs);
    ini.writeString(u"Dialed"_qs, u"1"_qs, u"201"_qs);
    ini.writeString(u"Dialed"_qs, u"3"_qs, u"203"_qs);
    ini.writeString(u"Dialed"_qs, u"4"_qs, QString(300, u'7'));
    EXPECT_EQ(Page().History(), (QStringList{u"200"_qs, u"201"_qs}));
}

// A number dialled elsewhere (command line, URL) lands in the box, and the call row follows.
TEST_F(DialerPage, NumberDialledElsewhereEnablesTheCallRow)
{
    // This first lookup also builds the page, which has to exist before the hook below can put a
    // number into its box.
    EXPECT_FALSE(Child<QPushButton>("buttonCall")->isEnabled());
    EXPECT_TRUE(Child<QWidget>("keyRedial")->isVisibleTo(&Page()));
    dialerHooks().addToHistory(u"sip:200@example.test"_qs);
    EXPECT_EQ(Number(), u"sip:200@example.test"_qs);
    EXPECT_TRUE(Child<QPushButton>("buttonCall")->isEnabled());
    EXPECT_TRUE(Child<QWidget>("keyBackspace")->isVisibleTo(&Page()));
    EXPECT_FALSE(Child<QWidget>("keyRedial")->isVisibleTo(&Page()));
}

// Each button is clicked on and off again, and the file is read straight after each click. The
// value must be there without any timer or event loop in between.
TEST_F(DialerPage, TogglesWriteTheirSettingsAtOnce)
{
    // The value "button" puts a feature on the dialer as a button. It must be set before the first
    // Child() call builds the page.
    appSettings.autoAnswer = u"button"_qs;
    appSettings.forwarding = u"button"_qs;
    appSettings.forwardingNumber = u"500"_qs;
    appSettings.denyIncoming = u"button"_qs;
    appSettings.recordingButton = true;
    const struct {
        const char* button;
        const char* key;
    } cases[] = {{"buttonAA", "AA"}, {"buttonAC", "AC"}, {"buttonFWD", "FWD"}, {"buttonDND", "DND"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto* button = Child<QPushButton>(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isChecked());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(button->isChecked());
        // A new IniFile is used for each check, so the value comes from the file and not from
        // appSettings.
        EXPECT_EQ(IniFile(appSettings.iniFile).readString(u"Settings"_qs, QLatin1String(c.key)), u"1"_qs);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(button->isChecked());
        EXPECT_EQ(IniFile(appSettings.iniFile).readString(u"Settings"_qs, QLatin1String(c.key)), u"0"_qs);
    }
    // Recording being configured makes the button visible, but it stays disabled until the hook
    // reports that recording is possible.
    EXPECT_FALSE(Child<QWidget>("buttonREC")->isEnabled());
    dialerHooks().enableRecordButton(true);
    EXPECT_TRUE(Child<QWidget>("buttonREC")->isEnabled());
    EXPECT_FALSE(Child<QWidget>("buttonCONF")->isEnabled());
}

// The row of feature buttons depends on the settings: recording adds buttonREC, single-call mode
// removes buttonAC, and forwarding with the number 500 adds buttonFWD.
TEST_F(DialerPage, FeatureButtonsShownAsConfigured)
{
    const struct {
        bool recording, single;
        const char* forwardingNumber;
        QStringList names;  // right to left
    } cases[] = {
        {false, false, "", {u"buttonCONF"_qs, u"buttonAC"_qs}},
        {true, false, "", {u"buttonREC"_qs, u"buttonCONF"_qs, u"buttonAC"_qs}},
        {true, true, "", {u"buttonREC"_qs, u"buttonCONF"_qs}},
        {false, true, "500", {u"buttonCONF"_qs, u"buttonFWD"_qs}},
    };
    for (const auto& c : cases) {
        // The buttons are chosen when a page is built, so the old page has to go before the
        // settings of the next row count.
        page.reset();
        appSettings.recordingButton = c.recording;
        appSettings.singleMode = c.single;
        appSettings.forwarding = u"button"_qs;
        appSettings.forwardingNumber = QLatin1String(c.forwardingNumber);
        appSettings.autoAnswer = u"disabled"_qs;
        appSettings.denyIncoming = QString();
        QList<QPushButton*> shown;
        // findChildren does not return the buttons in screen order, so they are filtered by name
        // and visibility first and sorted by position afterwards.
        for (QPushButton* b : Page().findChildren<QPushButton*>())
            if (QStringList{u"buttonREC"_qs, u"buttonCONF"_qs, u"buttonAA"_qs, u"buttonAC"_qs, u"buttonFWD"_qs,
                            u"buttonDND"_qs}
                    .contains(b->objectName()) && b->isVisible())
                shown.append(b);
        // The largest x comes first, which gives the right-to-left order of the table.
        std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) { return a->x() > b->x(); });
        QStringList names;
        for (QPushButton* b : shown)
            names.append(b->objectName());
        EXPECT_EQ(names, c.names) << c.recording << c.single;
    }
}

// In single-call mode the call row's Hold shows the call's hold state as reported, not the
// click: a hold that is refused or still under way leaves it as it was.
TEST_F(DialerPage, HoldShowsTheCallsStateNotTheClick)
{
    // Set before the page is built, because the Hold button belongs to the single-call row.
    appSettings.singleMode = true;
    callId = 0;
    Dialer& page = Page();
    page.UpdateCallButtons(false, -1);
    int asked = 0;
    // The hook counts the request but changes no state, just like a hold that is refused.
    messagesWindowHooks().onHold = [&] { ++asked; };
    auto* hold = Child<QPushButton>("buttonHold");
    ASSERT_TRUE(hold && hold->isVisible());
    // Both reported states are tried. A checkable button flips when clicked, so in each round the
    // page has to undo the flip to match the reported value.
    for (const bool held : {false, true}) {
        page.ShowCallState(true, true, held);
        ASSERT_TRUE(hold->isEnabled());
        QTest::mouseClick(hold, Qt::LeftButton);
        EXPECT_EQ(hold->isChecked(), held);
    }
    // Two clicks, two requests: putting the button back must not swallow the request itself.
    EXPECT_EQ(asked, 2);
}

// Uses the dialer inside a main window instead of the fixture's page, because the refusal comes
// from the window's call path. A refused call must leave the typed text, blanks included, and must
// not add a history entry.
TEST_F(DialerPage, AFailedDialKeepsTheNumberAndLeavesTheHistory)
{
    CmainDlg window;  // its stack is not running, so every call is refused with a message
    QStringList said;
    // The observer refers to a local list, so it is removed again before the test ends.
    MessageBox::setObserver([&](const QString& text) { said.append(text); });
    // The answer is set in advance, so the message box does not wait for a user.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QLineEdit* edit = window.pageDialer->findChild<QComboBox*>(u"numberBox"_qs)->lineEdit();
    QTest::keyClicks(edit, u"  200 "_qs);
    QTest::keyClick(edit, Qt::Key_Return);
    MessageBox::setObserver({});
    EXPECT_EQ(said.size(), 1);
    EXPECT_EQ(edit->text(), u"  200 "_qs);
    EXPECT_TRUE(window.pageDialer->History().isEmpty());
    // The file is checked as well as the list, since both are written when a number is added.
    EXPECT_FALSE(IniFile(appSettings.iniFile).sectionExists(u"Dialed"_qs));
}

// The media key follows the Call button: while it is enabled the typed number is called, otherwise
// the key asks for hold. Play and PlayPause are each used once, and the number typed in between
// makes the difference.
TEST_F(DialerPage, PlayKeyCallsATypedNumberElseTogglesHold)
{
    CmainDlg window;  // its stack is not running, so a call is refused with a message
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int holds = 0;
    messagesWindowHooks().onHold = [&] { ++holds; };
    QStringList said;
    MessageBox::setObserver([&](const QString& text) { said.append(text); });
    MessageBox::setNextAnswer(QMessageBox::Ok);

    window.OnMediaKey(MediaKeys::Play);
    EXPECT_EQ(holds, 1) << "an empty number box leaves Call disabled: hold is toggled";
    EXPECT_TRUE(said.isEmpty());

    QTest::keyClicks(window.pageDialer->findChild<QComboBox*>(u"numberBox"_qs)->lineEdit(), u"200"_qs);
    ASSERT_TRUE(window.pageDialer->findChild<QPushButton*>(u"buttonCall"_qs)->isEnabled());
    window.OnMediaKey(MediaKeys::PlayPause);
    MessageBox::setObserver({});
    EXPECT_EQ(holds, 1) << "a typed number is called instead";
    EXPECT_EQ(said.size(), 1) << "the call was tried";
}

} // namespace
