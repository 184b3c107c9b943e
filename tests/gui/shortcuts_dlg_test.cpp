// The shortcuts window on its own: filled from the settings file, Save keeping the rows that
// make a button and closing them up, and the buttons rebuilt at once unless the change needs
// a restart, which the window then says.
#include "settings/ShortcutsDlg.h"

#include "platform/IniFile.h"
#include "settings/AccountDlgHooks.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "tests/support/ProgramFolders.h"
#include "tests/unit/Utf16File.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Compared whole with the recorded messages, so the window's wording has to match it to the
// letter.
const QString kRestart = QStringLiteral("You need to restart application for the changes to take effect.");

// Drives a real window against a settings file in a temporary folder. A test calls Start, then
// Open, edits the fields with Row, and ends with a click. What came of it is read from the file,
// the global shortcuts list, the recorded messages and the rebuild counter.
class ShortcutsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        siptest::UseProgramFolders(root);
        AccountDlgHooks& hooks = accountDlgHooks();
        // The three hooks stand in for the main window. They capture this and read the members
        // when called, so a test may still change enabledAtStart and bottomAtStart after SetUp.
        hooks.createShortcutButtons = [this] { ++rebuilds; };
        hooks.shortcutsEnabledAtStart = [this] { return enabledAtStart; };
        hooks.shortcutsBottomAtStart = [this] { return bottomAtStart; };
        MessageBox::setObserver([this](const QString& text) { messages << text; });
    }
    void TearDown() override
    {
        // The window goes first, while the hooks it may call are still set. Hooks and observer
        // capture this fixture and would outlive it, so they are emptied before the next test.
        dialog.reset();
        accountDlgHooks() = AccountDlgHooks();
        MessageBox::setObserver({});
        shortcuts.clear();
    }

    QString iniPath() const { return root.filePath(QStringLiteral("bin/veskara-phone.ini")); }
    // Puts the program into the state of a fresh start with this file. The global settings are
    // replaced before Init and the list is emptied before loading, so nothing of an earlier case
    // stays. Messages and rebuilds are reset last, so they count just what the window does
    // afterwards. A failed write leaves Start alone; the calling test runs on.
    void Start(const QString& ini)
    {
        ASSERT_TRUE(siptest::WriteProgramIni(root, Utf16File(ini)));
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
        shortcuts.clear();
        LoadShortcuts();
        messages.clear();
        rebuilds = 0;
    }
    ShortcutsDlg& Open()
    {
        // The new window is built before the one held so far is destroyed, since the assignment
        // comes after make_unique.
        dialog = std::make_unique<ShortcutsDlg>(nullptr);
        dialog->show();
        return *dialog;
    }
    // Finds a child at any depth by object name and type. A wrong name or a wrong type both give
    // null, reported with the name. Line edits are the default, so label and number fields need no
    // template argument.
    template <typename T = QLineEdit>
    T* Field(const QString& name) const
    {
        T* w = dialog->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // type is the position in the action list, not the stored word: 0 is stored as call, 3 as
    // dtmf, 4 as transfer and 5 as attendedTransfer.
    void Row(int k, const QString& label, const QString& number, int type)
    {
        Field(QStringLiteral("label%1").arg(k))->setText(label);
        Field(QStringLiteral("number%1").arg(k))->setText(number);
        Field<QComboBox>(QStringLiteral("type%1").arg(k))->setCurrentIndex(type);
    }
    void Save()
    {
        // The answer is set before the click, because a message box would open inside the click
        // and wait there.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(Field<QPushButton>(QStringLiteral("save")), Qt::LeftButton);
    }
    // Opens the file anew instead of looking at the global list, so it shows what was really
    // written, as key=value lines.
    QStringList Section() const
    {
        QStringList lines;
        IniFile ini(iniPath());
        for (const QString& key : ini.keys(QStringLiteral("Shortcuts")))
            lines << key + u'=' + ini.readString(QStringLiteral("Shortcuts"), key);
        return lines;
    }

    QTemporaryDir root;
    std::unique_ptr<ShortcutsDlg> dialog;
    QStringList messages;
    int rebuilds = 0;
    // Together with bottomAtStart the layout the program is said to have started with: by default
    // shortcuts on, in the side column.
    bool enabledAtStart = true;
    bool bottomAtStart = false;
};

TEST_F(ShortcutsWindow, RowsAndChecksShowTheStoredShortcuts)
{
    // Row 1 has an empty number, and row 2 a type that is no known action; it has to show as Call
    // and still keep its label and number.
    Start(QStringLiteral("[Settings]\r\nenableShortcuts=1\r\nshortcutsBottom=1\r\n"
                         "[Shortcuts]\r\n0=Reception;100;call\r\n1=Park;;transfer\r\n2=Odd;5;unknown\r\n"));
    ShortcutsDlg& dlg = Open();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Shortcuts"));
    EXPECT_TRUE(Field<QCheckBox>(QStringLiteral("enable"))->isChecked());
    EXPECT_TRUE(Field<QCheckBox>(QStringLiteral("bottom"))->isChecked());
    const struct {
        const char* label;
        const char* number;
        const char* type;
    } rows[] = {{"Reception", "100", "Call"}, {"Park", "", "Call Transfer"}, {"Odd", "5", "Call"}, {"", "", "Call"}};
    // The fourth pass looks at a row that has no stored shortcut: empty texts and the first
    // action.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Field(QStringLiteral("label%1").arg(k))->text(), QLatin1String(rows[k].label));
        EXPECT_EQ(Field(QStringLiteral("number%1").arg(k))->text(), QLatin1String(rows[k].number));
        EXPECT_EQ(Field<QComboBox>(QStringLiteral("type%1").arg(k))->currentText(), QLatin1String(rows[k].type));
    }
    // The last of the twelve rows, so the action list is checked on a row that was not filled from
    // the file.
    QComboBox* types = Field<QComboBox>(QStringLiteral("type11"));
    ASSERT_EQ(types->count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(types->itemText(i), shortcutActionLabels[size_t(i)]);
}

TEST_F(ShortcutsWindow, SaveKeepsTheRowsThatMakeAButtonWithoutGaps)
{
    // There is no Shortcuts section at all, so every key found later was written by Save.
    Start(QStringLiteral("[Settings]\r\nenableShortcuts=1\r\n"));
    Open();
    Row(0, QStringLiteral("Reception"), QStringLiteral("100"), 0);
    // row 1 empty
    Row(2, QStringLiteral("Park"), QString(), 4);                // a transfer needs no number
    Row(3, QStringLiteral("Nothing"), QString(), 0);             // a call does
    Row(4, QStringLiteral(" "), QStringLiteral(" 7 "), 3);       // blanks are a label, kept as typed
    Row(5, QString(), QStringLiteral("200"), 0);                 // no label: dropped
    // Row 6 becomes key 3: rows 1, 3 and 5 are dropped and the keys count the kept rows 0, 2, 4
    // and 6.
    Row(6, QStringLiteral("Consult"), QString(), 5);
    Save();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    EXPECT_EQ(Section(), (QStringList{QStringLiteral("0=Reception;100;call"), QStringLiteral("1=Park;;transfer"),
                                      QStringLiteral("2= ; 7 ;dtmf"), QStringLiteral("3=Consult;;attendedTransfer")}));
    // The list in memory must follow the same renumbering as the file, since the buttons are
    // rebuilt without a new start.
    ASSERT_EQ(shortcuts.size(), 4);
    EXPECT_EQ(shortcuts[1].type, QStringLiteral("transfer"));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ShortcutsWindow, ButtonsAreRebuiltAtOnceUnlessTheLayoutMustChange)
{
    // A restart is due when the saved layout differs from the one at start, or when the bottom
    // rows get more buttons than before. With bottom set, 2 to 3 rows needs one and 2 to 1 does
    // not; in the side column 2 to 3 is rebuilt at once.
    const struct {
        const char* what;
        bool enabledAtStart, bottomAtStart;
        bool enable, bottom;
        int before, after;  // rows filled
        bool restart;
    } cases[] = {
        {"side column, one more", true, false, true, false, 2, 3, false},
        {"bottom rows, one more", true, true, true, true, 2, 3, true},
        {"bottom rows, one fewer", true, true, true, true, 2, 1, false},
        {"enabled when started off", false, false, true, false, 1, 1, true},
        {"off again in the same run", false, false, false, false, 1, 1, false},
        {"moved to the bottom", true, false, true, true, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString ini = QStringLiteral("[Settings]\r\nenableShortcuts=%1\r\nshortcutsBottom=%2\r\n[Shortcuts]\r\n")
                          .arg(int(c.enabledAtStart))
                          .arg(int(c.bottomAtStart));
        // arg replaces each %1 in the text, so k = 1 gives "1=Key 1;1;call".
        for (int k = 0; k < c.before; ++k)
            ini += QStringLiteral("%1=Key %1;%1;call\r\n").arg(k);
        Start(ini);
        enabledAtStart = c.enabledAtStart;
        bottomAtStart = c.bottomAtStart;
        // This case is picked by its name. Only the setting in memory is turned on, while the
        // start hook still says off; switching it off again returns to the layout at start, so no
        // restart is needed.
        if (QString::fromLatin1(c.what).contains(u"same run"))
            appSettings.enableShortcuts = true; // stored as on earlier in this run
        Open();
        // All twelve rows are overwritten. Those from c.after on keep a number but lose their
        // label, which is enough to drop them.
        for (int k = 0; k < 12; ++k)
            Row(k, k < c.after ? QStringLiteral("Key %1").arg(k) : QString(), QString::number(k), 0);
        Field<QCheckBox>(QStringLiteral("enable"))->setChecked(c.enable);
        Field<QCheckBox>(QStringLiteral("bottom"))->setChecked(c.bottom);
        Save();
        // Message and rebuild exclude each other: a case gives either the one text and no rebuild,
        // or no text and one rebuild.
        EXPECT_EQ(messages, c.restart ? QStringList{kRestart} : QStringList{});
        EXPECT_EQ(rebuilds, c.restart ? 0 : 1);
        // The choices are stored in both outcomes, otherwise the announced restart would not bring
        // the new layout.
        IniFile stored(iniPath());
        EXPECT_EQ(stored.readString(QStringLiteral("Settings"), QStringLiteral("enableShortcuts")),
                  QString::number(int(c.enable)));
        EXPECT_EQ(stored.readString(QStringLiteral("Settings"), QStringLiteral("shortcutsBottom")),
                  QString::number(int(c.bottom)));
        EXPECT_EQ(Section().size(), c.after);
    }
}

TEST_F(ShortcutsWindow, CancelStoresNothing)
{
    Start(QStringLiteral("[Shortcuts]\r\n0=Reception;100;call\r\n"));
    Open();
    Row(0, QStringLiteral("Changed"), QStringLiteral("1"), 0);
    QTest::mouseClick(Field<QPushButton>(QStringLiteral("cancel")), Qt::LeftButton);
    // File, list and buttons are checked apart, as an edit could leak into one of them alone.
    EXPECT_EQ(Section(), QStringList{QStringLiteral("0=Reception;100;call")});
    EXPECT_EQ(shortcuts.size(), 1);
    EXPECT_EQ(rebuilds, 0);
}

} // namespace
