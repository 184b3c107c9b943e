// Settings::Init and Settings::Save seen through the files they find, create and write.
#include "SettingsFixture.h"

#include "platform/Autostart.h"
#include "platform/IniFile.h"
#include "settings/SettingsKeys.h"

#include <QFileInfo>

#include <climits>
#include <functional>

namespace {

using SettingsTest = SettingsFixture;

// Runs Init in a folder without a settings file and pins both results: the bare file it leaves on
// disk and the values the program holds until something is stored. The defaults are in memory only
// at this point, since the file contains no keys yet, so a changed default has to be changed here
// too.
TEST_F(SettingsTest, FreshFolderGetsTheEmptyFileAndDefaults)
{
    const auto s = init();
    EXPECT_TRUE(iniCreated);
    EXPECT_EQ(s->iniFile, portableIni());
    EXPECT_EQ(fileBytes(portableIni()), Utf16File(u"[Settings]"_qs));
    // Two bytes of byte order mark and ten characters of two bytes each give 22, so no line end
    // follows the header.
    EXPECT_EQ(fileBytes(portableIni()).size(), 22);
    // Id 0 without a local account makes Init look for account 1; there is none here, so 0
    // remains.
    EXPECT_EQ(s->accountId, 0);
    EXPECT_EQ(s->localAccount.label, u"Local (call by IP address)"_qs);
    EXPECT_EQ(s->localAccount.transport, u"udp"_qs);
    EXPECT_EQ(s->audioCodecs, u"PCMA/8000/1 PCMU/8000/1"_qs);
    EXPECT_TRUE(s->EC && s->recordingButton && s->localDTMF && s->bringToFrontOnIncoming && s->callWaiting);
    EXPECT_TRUE(s->videoH264 && s->videoH263 && s->videoVP8 && s->rport);
    EXPECT_FALSE(s->singleMode || s->VAD || s->disableVideo || s->enableLocalAccount);
    EXPECT_EQ(s->volumeRing, 100);
    EXPECT_EQ(s->volumeOutput, 100);
    EXPECT_EQ(s->autoAnswer, u"button"_qs);
    EXPECT_EQ(s->denyIncoming, u"button"_qs);
    EXPECT_FALSE(s->hiddenMode);
    EXPECT_GT(startTime, 0);
}

TEST_F(SettingsTest, ZeroByteFileIsCreatedAnew)
{
    // An existing file of no bytes counts as missing. One byte is enough to change that: the "["
    // case further down must leave the file alone.
    putFile(portableIni(), {});
    init();
    EXPECT_TRUE(iniCreated);
    EXPECT_EQ(fileBytes(portableIni()), Utf16File(u"[Settings]"_qs));
}

TEST_F(SettingsTest, OldFilesAreConvertedToUtf16)
{
    // The é tells the encodings apart: a single byte E9 in the 8-bit file, C3 A9 in UTF-8 and one
    // 16-bit unit in UTF-16. A wrong guess about the encoding would show up in ringingSound.
    const QString text = u"[Settings]\r\nringingSound=caf\u00e9.wav\r\naccountId=0\r\nenableLocalAccount=1\r\n"_qs;
    const struct { const char* name; QByteArray bytes; } cases[] = {
        {"8-bit", QByteArray("[Settings]\r\nringingSound=caf\xE9.wav\r\naccountId=0\r\nenableLocalAccount=1\r\n")},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 without mark", Utf16File(text).mid(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putFile(portableIni(), c.bytes);
        const auto s = init();
        EXPECT_FALSE(iniCreated);
        // Save is not called, so Init itself rewrote the file. The text must match to the last
        // line end, with the encoding and the mark as the sole changes.
        EXPECT_EQ(fileBytes(portableIni()), Utf16File(text));
        EXPECT_EQ(s->ringingSound, u"caf\u00e9.wav"_qs);
    }
}

TEST_F(SettingsTest, BadFilesGiveDefaultsAndAreNotOverwritten)
{
    QByteArray truncated = Utf16File(u"[Settings]\r\naccountId=0\r\nsingleMode=1\r\nringingSo"_qs);
    // Cutting one byte leaves half of a UTF-16 unit at the end. The complete line singleMode=1
    // before it must still be read, which is why this case expects true.
    truncated.chop(1);
    QByteArray garbage;
    // A repeatable pattern instead of random data, starting 13, 252, 235. Because 7919 is odd,
    // each run of 256 bytes holds every byte value once, zero and line ends included.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919 + 13) % 256));
    const struct { const char* name; QByteArray bytes; bool singleMode; } cases[] = {
        {"truncated", truncated, true},
        {"garbage", garbage, false},
        {"one byte", QByteArray("["), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putFile(portableIni(), c.bytes);
        const auto s = init();
        EXPECT_FALSE(iniCreated);
        EXPECT_EQ(s->singleMode, c.singleMode);
        EXPECT_EQ(s->audioCodecs, u"PCMA/8000/1 PCMU/8000/1"_qs);
        // Init must not convert or repair a file it can't read in full, or the user would lose
        // what is still in it.
        EXPECT_EQ(fileBytes(portableIni()), c.bytes);
    }

    // Larger than the engine reads: defaults, untouched.
    {
        // The file starts with a valid singleMode=1 and is then stretched one byte past the limit.
        // Reading just the first part would turn singleMode on, so the default false shows that
        // nothing was taken from it. The inner block closes the file before Init opens it.
        QFile big(portableIni());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        big.write(Utf16File(u"[Settings]\r\nsingleMode=1\r\n"_qs));
        ASSERT_TRUE(big.resize(IniFile::kMaxFileSize + 1));
    }
    const auto s = init();
    EXPECT_FALSE(s->singleMode);
    EXPECT_EQ(QFileInfo(portableIni()).size(), IniFile::kMaxFileSize + 1);
}

TEST_F(SettingsTest, SaveWritesEveryKeyAccountIdFirst)
{
    auto s = init();
    ASSERT_TRUE(s->Save());
    const IniFile ini(portableIni());
    const QStringList keys = ini.keys(u"Settings"_qs);
    // A new entry in SettingsKeys() changes this count, so both have to be updated together.
    ASSERT_EQ(keys.size(), 101);
    EXPECT_EQ(keys.first(), u"accountId"_qs);
    QStringList expected;
    for (const SettingsKey& k : SettingsKeys())
        expected.append(k.name.toString());
    // Lists are compared in order, so the order of SettingsKeys() is also the order in which Save
    // writes to a fresh file, and accountId has to stay its first entry.
    EXPECT_EQ(keys, expected);

    const struct { const char16_t* key; const char16_t* text; } defaults[] = {
        {u"accountId", u"0"}, {u"singleMode", u"0"}, {u"volumeRing", u"100"},
        {u"audioCodecs", u"PCMA/8000/1 PCMU/8000/1"}, {u"EC", u"1"}, {u"videoH264", u"1"},
        {u"rport", u"1"}, {u"recordingPath", u"Recordings"}, {u"DTMFMethod", u"0"},
        {u"autoAnswer", u"button"}, {u"denyIncoming", u"button"}, {u"noResize", u"0"},
        {u"lastCallHasVideo", u"0"}, {u"ringingSound", u""},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(ini.readString(u"Settings"_qs, QString::fromUtf16(d.key)), QString::fromUtf16(d.text))
            << QString::fromUtf16(d.key).toStdString();
    // Device names are written between quotes; the quotes are not part of the value.
    EXPECT_NE(fileBytes(portableIni()).indexOf(Utf16File(u"audioRingDevice=\"\"\r\n"_qs).mid(2)), -1);
}

TEST_F(SettingsTest, StoredValuesReadByTheirKinds)
{
    const QString longCodecs(600, u'c');
    // Flags do not share one rule. With "2" stored, VAD and alwaysOnTop are on but disableVideo
    // and noResize are off, and videoH264 stays on even for "no". Numbers take the leading digits
    // after blanks, so " -12px" gives -12 and "abc" gives 0, while values out of range stop at
    // INT_MAX or INT_MIN. An empty volume means the default 100, but a stored 0 is a real 0.
    const struct { const char16_t* key; const char16_t* stored; std::function<bool(const Settings&)> check; } cases[] = {
        {u"videoH264", u"no", [](const Settings& s) { return s.videoH264; }},
        {u"videoH263", u"0", [](const Settings& s) { return !s.videoH263; }},
        {u"disableVideo", u"2", [](const Settings& s) { return !s.disableVideo; }},
        {u"disableMessaging", u"1", [](const Settings& s) { return s.disableMessaging; }},
        {u"VAD", u"2", [](const Settings& s) { return s.VAD; }},
        {u"EC", u"0", [](const Settings& s) { return !s.EC; }},
        {u"volumeRing", u"", [](const Settings& s) { return s.volumeRing == 100; }},
        {u"volumeInput", u"0", [](const Settings& s) { return s.volumeInput == 0; }},
        {u"alwaysOnTop", u"2", [](const Settings& s) { return s.alwaysOnTop; }},
        {u"noResize", u"2", [](const Settings& s) { return !s.noResize; }},
        {u"mainX", u" -12px", [](const Settings& s) { return s.mainX == -12; }},
        {u"mainY", u"abc", [](const Settings& s) { return s.mainY == 0; }},
        {u"mainW", u"99999999999", [](const Settings& s) { return s.mainW == INT_MAX; }},
        {u"mainH", u"-99999999999", [](const Settings& s) { return s.mainH == INT_MIN; }},
        {u"DTMFMethod", u"7", [](const Settings& s) { return s.DTMFMethod == 7; }},
        {u"audioInputDevice", u"\" Mic 1 \"", [](const Settings& s) { return s.audioInputDevice == u" Mic 1 "; }},
        {u"userAgent", u"'quoted'", [](const Settings& s) { return s.userAgent == u"quoted"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.key).toStdString());
        // The file holds this one key, so a result can't come from a neighbouring line or from the
        // case before.
        putIni(u"[Settings]\r\n"_qs + QString::fromUtf16(c.key) + u'=' + QString::fromUtf16(c.stored) + u"\r\n"_qs);
        EXPECT_TRUE(c.check(*init()));
    }

    // A reader with a shorter fixed buffer would return fewer than the 600 characters and fail the
    // comparison.
    putIni(u"[Settings]\r\naudioCodecs="_qs + longCodecs + u"\r\n"_qs);
    EXPECT_EQ(init()->audioCodecs, longCodecs) << "values are read whole";
}

TEST_F(SettingsTest, SavedValuesComeBack)
{
    auto s = init();
    // Loading accepts 7, as the test above shows, but saving does not keep it: the file gets 0,
    // and so does the next Init.
    s->DTMFMethod = 7;
    // The blanks at both ends survive because device names are written between quotes; bare values
    // lose them when read.
    s->audioRingDevice = u" Ring Dev "_qs;
    s->noResize = true;
    s->alwaysOnTop = true;
    // Zero must not be mistaken for an unset volume, which would come back as 100. In the same way
    // videoVP8 is on by default, so the stored false has to win.
    s->volumeOutput = 0;
    s->lastCallNumber = u"+49 30 1234"_qs;
    s->videoVP8 = false;
    ASSERT_TRUE(s->Save());
    EXPECT_EQ(IniFile(portableIni()).readString(u"Settings"_qs, u"DTMFMethod"_qs), u"0"_qs);

    const auto back = init();
    EXPECT_EQ(back->DTMFMethod, 0);
    EXPECT_EQ(back->audioRingDevice, u" Ring Dev "_qs);
    EXPECT_TRUE(back->noResize);
    EXPECT_TRUE(back->alwaysOnTop);
    EXPECT_EQ(back->volumeOutput, 0);
    EXPECT_EQ(back->lastCallNumber, u"+49 30 1234"_qs);
    EXPECT_FALSE(back->videoVP8);
}

TEST_F(SettingsTest, SaveKeepsOtherSectionsAndKeys)
{
    // Save has to update its own keys inside the existing file. Writing a new file from the key
    // table would drop the call history kept in [Calls].
    putIni(u"[Settings]\r\ncallsLastKey=17\r\n[Calls]\r\n0=123;Bob;1;0;0;\r\n"_qs);
    auto s = init();
    ASSERT_TRUE(s->Save());
    const IniFile ini(portableIni());
    EXPECT_EQ(ini.readString(u"Settings"_qs, u"callsLastKey"_qs), u"17"_qs);
    EXPECT_EQ(ini.readString(u"Calls"_qs, u"0"_qs), u"123;Bob;1;0;0;"_qs);
}

TEST_F(SettingsTest, InstalledAndPortablePlaces)
{
    QDir(path(u"home"_qs)).mkpath(u"Schreibtisch"_qs);
    // The desktop folder has a translated name and is given relative to $HOME, so the recordings
    // path below comes out right only if this file is read and the variable is replaced.
    putFile(path(u"config/user-dirs.dirs"_qs), "# generated\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");

    const auto portable = init();
    EXPECT_FALSE(portable->installed);
    EXPECT_EQ(portable->programDir, path(u"bin"_qs));
    // The data folders end in a slash and programDir does not; code that appends file names
    // depends on this difference.
    EXPECT_EQ(portable->dataDir, path(u"bin/"_qs));
    EXPECT_EQ(portable->localDataDir, path(u"bin/"_qs));
    EXPECT_EQ(portable->logFile, path(u"bin/veskara-phone_log.txt"_qs));
    EXPECT_EQ(portable->recordingPath, u"Recordings"_qs);
    EXPECT_EQ(portable->appDataDir, path(u"config/Veskara phone/"_qs));
    EXPECT_EQ(portable->localAppDataDir, path(u"state/Veskara phone/"_qs));

    // The same call with a program under prefix/bin selects the installed layout: settings go to
    // the config folder, the log to the state folder, and recordings get an absolute path on the
    // desktop instead of a relative one.
    const auto installed = init(path(u"prefix/bin/veskara-phone"_qs));
    EXPECT_TRUE(installed->installed);
    EXPECT_EQ(installed->iniFile, path(u"config/Veskara phone/veskara-phone.ini"_qs));
    EXPECT_EQ(installed->logFile, path(u"state/Veskara phone/veskara-phone_log.txt"_qs));
    EXPECT_EQ(installed->recordingPath, path(u"home/Schreibtisch/Recordings"_qs));
    EXPECT_EQ(fileBytes(installed->iniFile), Utf16File(u"[Settings]"_qs));
    EXPECT_TRUE(QFileInfo(path(u"state/Veskara phone"_qs)).isDir());

    // Just the last suffix is replaced, so my.phone.bin keeps "my.phone" as its base name.
    const auto dotted = init(path(u"bin/my.phone.bin"_qs));
    EXPECT_EQ(dotted->iniFile, path(u"bin/my.phone.ini"_qs));
    EXPECT_EQ(dotted->logFile, path(u"bin/my.phone_log.txt"_qs));
}

TEST_F(SettingsTest, InstallerRunAtStartupAppliedOnlyWhenTheFileIsCreated)
{
    QDir(root.path()).mkpath(u"prefix/share/veskara-phone"_qs);
    putFile(path(u"prefix/share/veskara-phone/RunAtSystemStartup"_qs), "1\n");
    const QString entry = path(u"config/autostart/veskara-phone.desktop"_qs);

    init();
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(IsRunAtStartup(program()));

    QFile::remove(entry);
    // The installer's file still says 1 here. A user who has switched autostart off must not find
    // it on again after the next start.
    init(); // the settings file exists now
    EXPECT_FALSE(QFileInfo::exists(entry));

    // Removing the settings file makes Init create it again, so the installer's choice is read
    // once more, this time as 0.
    QFile::remove(portableIni());
    putFile(path(u"prefix/share/veskara-phone/RunAtSystemStartup"_qs), "0\n");
    init();
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(SettingsTest, AccountIdRules)
{
    const QString account1 = u"[Account1]\r\ndomain=example.org\r\nusername=alice\r\n"_qs;
    const QString account3 = u"[Account3]\r\nserver=sip.example.org\r\n"_qs;
    // An empty user means that no account was loaded. Id 0 falls through to account 1 unless the
    // local account is enabled, an account without a domain resets the id to 0, and -1 is kept
    // without loading anything. "1x" counts as 1 through the same leading-number reading as
    // "-12px" above.
    const struct { const char* name; QString file; int accountId; const char16_t* user; } cases[] = {
        {"0 without local account loads 1", u"[Settings]\r\naccountId=0\r\n"_qs + account1, 1, u"alice"},
        {"0 without local account, no account 1", u"[Settings]\r\naccountId=0\r\n"_qs, 0, u""},
        {"0 with local account stays", u"[Settings]\r\naccountId=0\r\nenableLocalAccount=1\r\n"_qs + account1, 0, u""},
        {"account without domain", u"[Settings]\r\naccountId=3\r\n"_qs + account3, 0, u""},
        {"negative stays", u"[Settings]\r\naccountId=-1\r\n"_qs + account1, -1, u""},
        {"leading number", u"[Settings]\r\naccountId=1x\r\n"_qs + account1, 1, u"alice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putIni(c.file);
        const auto s = init();
        EXPECT_EQ(s->accountId, c.accountId);
        EXPECT_EQ(s->currentAccount.username, QString::fromUtf16(c.user));
    }
}

TEST(AutostartEntry, EntryNamesTheProgramSafely)
{
    QTemporaryDir dir;
    // There is no fixture here, so the test points the config folder at its own directory. This
    // must come before SetRunAtStartup, or the entry could land in the real autostart folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const QString odd = u"/opt/my \"phone\" $HOME `x` 100%\\/veskara-phone"_qs;
    ASSERT_TRUE(SetRunAtStartup(true, odd));
    QFile f(AutostartEntryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(f.readAll());
    // Two layers of escaping add up. Quoting the Exec argument turns a quote into \" and a
    // backslash into \\, then the desktop file's string rules double each backslash, giving \\"
    // and \\\\. A percent sign is doubled, since a single one would begin a field code.
    EXPECT_TRUE(entry.contains(
        u"Exec=\"/opt/my \\\\\"phone\\\\\" \\\\$HOME \\\\`x\\\\` 100%%\\\\\\\\/veskara-phone\" /minimized\n"_qs))
        << entry.toStdString();
    EXPECT_TRUE(IsRunAtStartup(odd));
    // The entry file exists at this point, so the answer depends on the program named in it and
    // not on the file alone.
    EXPECT_FALSE(IsRunAtStartup(u"/usr/bin/veskara-phone"_qs));
    ASSERT_TRUE(SetRunAtStartup(false, odd));
    EXPECT_FALSE(QFileInfo::exists(AutostartEntryPath()));
    EXPECT_TRUE(SetRunAtStartup(false, odd)) << "removing a missing entry is no failure";
}

} // namespace
