// Shortcut buttons in the settings file: values as older versions wrote them, the loader's
// stopping rules, and round trips of fields holding separators, escapes, quotes and blanks.
#include "Utf16File.h"
#include "platform/IniFile.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace
// next to QString and not in the unnamed one below. Without it a failed comparison would list
// single characters.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// SaveShortcuts and LoadShortcuts work on the globals shortcuts and appSettings.iniFile. Each test
// therefore gets a fresh folder and an empty list, and must not run in parallel with another in
// the same process.
class ShortcutFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        appSettings.iniFile = dir.filePath(u"veskara-phone.ini"_qs);
        shortcuts.clear();
    }
    void TearDown() override { shortcuts.clear(); }

    void putIni(const QString& text)
    {
        QFile f(appSettings.iniFile);
        // Truncating makes each call replace the whole file, which lets a loop reuse it for case
        // after case. The file is closed on return, before the loader opens it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Utf16File(text));
    }

    QTemporaryDir dir;
};

void expectRecord(const Shortcut& s, const QString& label, const QString& number,
                  const QString& type)
{
    EXPECT_EQ(s.label, label);
    EXPECT_EQ(s.number, number);
    EXPECT_EQ(s.type, type);
}

TEST(Shortcut, ReadsValuesAsOlderVersionsWroteThem)
{
    struct Case {
        QString value;
        Shortcut expected;
    };
    // The number and type are taken only when a second separator exists: "Boss;100" loses its
    // number and gets the type dtmf, while "Boss;100;" keeps 100 and has an empty type. Without
    // any separator even the label is empty. Types 0 to 4 are old codes for names, 5 is passed
    // through as text, and whatever follows a third separator is dropped.
    const std::vector<Case> cases = {
        {u"Boss;100;call"_qs, {u"Boss"_qs, u"100"_qs, u"call"_qs}},
        {u"Boss;100"_qs, {u"Boss"_qs, {}, u"dtmf"_qs}},
        {u"Boss;"_qs, {u"Boss"_qs, {}, u"dtmf"_qs}},
        {u"Boss;100;"_qs, {u"Boss"_qs, u"100"_qs, {}}},
        {u"Boss;100;0"_qs, {u"Boss"_qs, u"100"_qs, u"call"_qs}},
        {u"Boss;100;1"_qs, {u"Boss"_qs, u"100"_qs, u"video"_qs}},
        {u"Boss;100;2"_qs, {u"Boss"_qs, u"100"_qs, u"message"_qs}},
        {u"Boss;100;3"_qs, {u"Boss"_qs, u"100"_qs, u"dtmf"_qs}},
        {u"Boss;100;4"_qs, {u"Boss"_qs, u"100"_qs, u"transfer"_qs}},
        {u"Boss;100;5"_qs, {u"Boss"_qs, u"100"_qs, u"5"_qs}},
        {u"Boss;100;video;more;text"_qs, {u"Boss"_qs, u"100"_qs, u"video"_qs}},
        {u"Boss"_qs, {{}, {}, u"dtmf"_qs}},
        {{}, {{}, {}, u"dtmf"_qs}},
        {u";;"_qs, {{}, {}, {}}},
        // Backslashes of unmarked values are text, not escapes.
        {uR"(C:\dir\;\\srv\x.bat;runBatch)"_qs, {uR"(C:\dir\)"_qs, uR"(\\srv\x.bat)"_qs, u"runBatch"_qs}},
        {uR"(a\;b;c)"_qs, {uR"(a\)"_qs, u"b"_qs, u"c"_qs}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // The fields start out filled so that one the parser forgets to clear shows up as x, y or
        // z.
        Shortcut s{u"x"_qs, u"y"_qs, u"z"_qs};
        ParseShortcut(c.value, s);
        expectRecord(s, c.expected.label, c.expected.number, c.expected.type);
    }
}

TEST_F(ShortcutFile, KeepsEveryFieldThroughSaveAndLoad)
{
    // Each record attacks the joined line in its own way. A backslash at the end of a field stands
    // right before a separator, outer blanks would be trimmed, and the quotes in the first and
    // last field would together look like a quoted value and be stripped. The record of three
    // empty fields must not be stored as an empty value, because that stops loading. Ten records
    // stay below the loader's limit of twelve.
    const QList<Shortcut> records = {
        {u"Boss"_qs, u"100"_qs, u"call"_qs},
        {u"a;b"_qs, u"1;2;3"_qs, u"x;y"_qs},
        {u";"_qs, u"\\"_qs, u"\\"_qs},
        {uR"(end\)"_qs, uR"(\;)"_qs, u"dtmf;"_qs},
        {u"x"_qs, u"y"_qs, uR"(\)"_qs},
        {uR"(C:\dir\)"_qs, uR"(\\srv\share\run.bat)"_qs, u"runBatch"_qs},
        {u" padded "_qs, u" 1 "_qs, u"call"_qs},
        {u"\"quoted"_qs, u"2"_qs, u"dtmf\""_qs},
        {{}, {}, {}},
        {u"Ünïcødé ☎"_qs, u"+49 (30) 123-45"_qs, u"popURL"_qs},
    };
    shortcuts = records;
    ASSERT_TRUE(SaveShortcuts());
    // A value without separators inside its fields is written as older versions wrote it.
    EXPECT_EQ(IniFile(appSettings.iniFile).readString(u"Shortcuts"_qs, u"0"_qs),
              u"Boss;100;call"_qs);

    // Loading appends, so without this the list would hold every record twice.
    shortcuts.clear();
    LoadShortcuts();
    ASSERT_EQ(shortcuts.size(), records.size());
    for (qsizetype k = 0; k < records.size(); ++k) {
        SCOPED_TRACE(k);
        expectRecord(shortcuts[k], records[k].label, records[k].number, records[k].type);
    }
}

TEST_F(ShortcutFile, LoadingStopsAtTheFirstGapAndAtTwelve)
{
    struct Case {
        QString section;
        qsizetype loaded;
    };
    QString thirteen;
    // The arg call fills all three places, so k = 3 gives "3=b3;3;call". Counting from 0 to 12
    // makes thirteen lines, one more than the loader takes.
    for (int k = 0; k <= 12; ++k)
        thirteen += u"%1=b%1;%1;call\r\n"_qs.arg(k);
    // In the first case key 2 is missing, so 0 and 1 are loaded and 3 is never reached. An empty
    // value ends loading just like a missing key.
    const std::vector<Case> cases = {
        {u"0=a;1;call\r\n1=b;2;video\r\n3=d;4;dtmf\r\n"_qs, 2},
        {u"0=\r\n1=b;2;video\r\n"_qs, 0},
        {u"1=b;2;video\r\n"_qs, 0},
        {thirteen, 12},
        {{}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section.toStdString());
        putIni(u"[Settings]\r\n[Shortcuts]\r\n"_qs + c.section);
        shortcuts.clear();
        LoadShortcuts();
        EXPECT_EQ(shortcuts.size(), c.loaded);
    }

    // Loading appends to what is there.
    putIni(u"[Shortcuts]\r\n0=a;1;call\r\n"_qs);
    shortcuts = {{u"old"_qs, u"9"_qs, u"dtmf"_qs}};
    LoadShortcuts();
    ASSERT_EQ(shortcuts.size(), 2);
    expectRecord(shortcuts[1], u"a"_qs, u"1"_qs, u"call"_qs);
}

TEST_F(ShortcutFile, SavingReplacesTheWholeSection)
{
    // Key 5 lies behind a gap where the loader can't see it. Saving must remove it too, or it
    // could reappear once the list grew up to it.
    putIni(u"[Settings]\r\nDND=1\r\n[Shortcuts]\r\n0=a;1;call\r\n1=b;2;call\r\n5=z;9;call\r\n"_qs);
    shortcuts = {{u"new"_qs, u"7"_qs, u"video"_qs}};
    ASSERT_TRUE(SaveShortcuts());
    IniFile ini(appSettings.iniFile);
    EXPECT_EQ(ini.keys(u"Shortcuts"_qs), QStringList{u"0"_qs});
    EXPECT_EQ(ini.readString(u"Shortcuts"_qs, u"0"_qs), u"new;7;video"_qs);

    shortcuts.clear();
    ASSERT_TRUE(SaveShortcuts());
    // An empty list takes the section header away as well, while the [Settings] section keeps its
    // values.
    EXPECT_FALSE(IniFile(appSettings.iniFile).sections().contains(u"Shortcuts"_qs));
    EXPECT_EQ(IniFile(appSettings.iniFile).readString(u"Settings"_qs, u"DND"_qs), u"1"_qs);
}

TEST_F(ShortcutFile, ReportsAFailedSave)
{
    // The folder is not created on the way; the caller learns of the failure only through the
    // returned false.
    appSettings.iniFile = dir.filePath(u"missing-folder/veskara-phone.ini"_qs);
    shortcuts = {{u"a"_qs, u"1"_qs, u"call"_qs}};
    EXPECT_FALSE(SaveShortcuts());
}

} // namespace
