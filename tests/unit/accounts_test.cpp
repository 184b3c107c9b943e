// Account sections: writing and reading back, repairs, stored passwords, the migration of the
// old single account, deleting and renumbering.
#include "SettingsFixture.h"

#include "platform/IniFile.h"
#include "settings/Crypto.h"
#include "settings/Hex.h"

#include <QRegularExpression>
#include <functional>

namespace {

// Checks account storage from both sides: what Settings holds in memory and what the ini file
// contains afterwards. A test usually writes an ini text, lets Init load it, and then reads the
// raw keys through a separate IniFile, so a wrong write cannot hide behind an equally wrong read.
// Passwords are checked with the cipher directly, under the same built-in pass phrase, and
// structForm builds the older stored form as input. Several tests start Settings a second time on
// the same file to show that a conversion lasts.
class AccountsTest : public SettingsFixture
{
protected:
    // Replaces the whole ini before starting, so nothing from an earlier call in the same test
    // remains in it.
    std::unique_ptr<Settings> initWith(const QString& ini)
    {
        putIni(ini);
        return init();
    }
    QString stored(const QString& section, const QString& key) const
    {
        // The default text separates an absent key from one that is present but empty, which reads
        // back as an empty string.
        return IniFile(portableIni()).readString(section, key, u"<missing>"_qs);
    }
    // Failures are reported with EXPECT, so the test goes on and the caller compares whatever text
    // came out.
    static QString decipher(const QString& hex)
    {
        MFC::CCrypto crypto;
        EXPECT_TRUE(crypto.DeriveKey(BuiltInPassPhrase()));
        QString out;
        EXPECT_TRUE(crypto.Decrypt(HexToBytes(hex), out)) << hex.toStdString();
        return out;
    }
    static QByteArray encipher(const QString& password)
    {
        MFC::CCrypto crypto;
        EXPECT_TRUE(crypto.DeriveKey(BuiltInPassPhrase()));
        QByteArray out;
        EXPECT_TRUE(crypto.Encrypt(password, out));
        return out;
    }
    // The old profile structure form: upper-case hex digits and a checksum byte.
    static QString structForm(const QByteArray& bytes)
    {
        // The sum wraps at one byte. For the bytes F0 20 it is 110 hex, so 10 is appended and the
        // result is "F02010".
        uchar sum = 0;
        for (char b : bytes)
            sum = uchar(sum + uchar(b));
        return QString::fromLatin1((bytes + char(sum)).toHex().toUpper());
    }
};

SipAccount sampleAccount()
{
    SipAccount a;
    a.label = u"Office"_qs;
    a.server = u"sip.example.org:5070"_qs;
    a.proxy = u"proxy.example.org"_qs;
    a.username = u"alice"_qs;
    a.domain = u"example.org"_qs;
    a.authID = u"alice-auth"_qs;
    // The accented letter checks that the cipher keeps text outside ASCII, and the quotes and the
    // semicolon must come back unchanged too.
    a.password = u"s\u00e9cret;=\"x\""_qs;
    a.rememberPassword = true;
    a.displayName = u"Alice A."_qs;
    a.dialingPrefix = u"0"_qs;
    // The trailing blank is deliberate: the read-back test expects it to be gone.
    a.dialPlan = u"{0x} "_qs;
    a.hideCID = true;
    a.voicemailNumber = u"*97"_qs;
    a.SRTP = u"optional"_qs;
    a.transport = u"tls"_qs;
    a.publicAddr = u"203.0.113.7"_qs;
    // This value and the keep-alive differ from the defaults of 300 and 15, so a key that was not
    // stored cannot pass as read back.
    a.registerRefresh = 600;
    a.keepAlive = 30;
    a.publish = true;
    a.ICE = true;
    a.allowRewrite = true;
    a.disableSessionTimer = true;
    return a;
}

TEST_F(AccountsTest, WriteAndReadBack)
{
    auto s = init();
    const SipAccount a = sampleAccount();
    ASSERT_TRUE(s->SaveAccount(1, a));

    // The comparison covers the full list, so an extra key, such as a leftover passwordSize, fails
    // as well as a missing or moved one.
    const QStringList order = IniFile(portableIni()).keys(u"Account1"_qs);
    EXPECT_EQ(order, (QStringList{u"label"_qs, u"server"_qs, u"proxy"_qs, u"domain"_qs, u"username"_qs,
                                  u"password"_qs, u"authID"_qs, u"displayName"_qs, u"dialingPrefix"_qs,
                                  u"dialPlan"_qs, u"hideCID"_qs, u"voicemailNumber"_qs, u"transport"_qs,
                                  u"publicAddr"_qs, u"SRTP"_qs, u"registerRefresh"_qs, u"keepAlive"_qs,
                                  u"publish"_qs, u"ICE"_qs, u"allowRewrite"_qs, u"disableSessionTimer"_qs}));
    const QString hex = stored(u"Account1"_qs, u"password"_qs);
    // New passwords are stored as lower-case hex, unlike the upper-case digits of the old form.
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]+$"_qs).match(hex).hasMatch()) << hex.toStdString();
    EXPECT_EQ(decipher(hex), a.password);

    SipAccount b;
    ASSERT_TRUE(s->LoadAccount(1, b));
    EXPECT_EQ(b.label, a.label);
    EXPECT_EQ(b.server, a.server);
    EXPECT_EQ(b.proxy, a.proxy);
    EXPECT_EQ(b.username, a.username);
    EXPECT_EQ(b.domain, a.domain);
    EXPECT_EQ(b.authID, a.authID);
    EXPECT_EQ(b.password, a.password);
    EXPECT_TRUE(b.rememberPassword);
    EXPECT_EQ(b.displayName, a.displayName);
    EXPECT_EQ(b.dialingPrefix, a.dialingPrefix);
    EXPECT_EQ(b.dialPlan, u"{0x}"_qs) << "blanks at the ends do not survive the profile reader";
    EXPECT_EQ(b.voicemailNumber, a.voicemailNumber);
    EXPECT_EQ(b.SRTP, a.SRTP);
    EXPECT_EQ(b.transport, a.transport);
    EXPECT_EQ(b.publicAddr, a.publicAddr);
    EXPECT_EQ(b.registerRefresh, 600);
    EXPECT_EQ(b.keepAlive, 30);
    EXPECT_TRUE(b.hideCID && b.publish && b.ICE && b.allowRewrite && b.disableSessionTimer);
    EXPECT_FALSE(b.passwordUnreadable());
}

TEST_F(AccountsTest, LoaderRepairsAndDefaults)
{
    // Each row gives the keys of one account section, the result LoadAccount must return and a
    // check on the loaded record. The refresh rows mark the edges: zero and negative values take
    // the default 300, 5 is raised to 10, and 11 is left alone. The rows with domain=d count as
    // existing accounts. The last row has none, so the load returns false, yet the fields it did
    // find are still filled in.
    const struct { const char* name; const char16_t* keys; bool exists; std::function<bool(const SipAccount&)> check; } cases[] = {
        {"refresh 5 becomes 10", u"domain=d\r\nregisterRefresh=5", true, [](const SipAccount& a) { return a.registerRefresh == 10; }},
        {"refresh 0 becomes 300", u"domain=d\r\nregisterRefresh=0", true, [](const SipAccount& a) { return a.registerRefresh == 300; }},
        {"refresh -3 becomes 300", u"domain=d\r\nregisterRefresh=-3", true, [](const SipAccount& a) { return a.registerRefresh == 300; }},
        {"refresh 11 stays", u"domain=d\r\nregisterRefresh=11", true, [](const SipAccount& a) { return a.registerRefresh == 11; }},
        {"keep-alive 0 becomes 15", u"domain=d\r\nkeepAlive=0", true, [](const SipAccount& a) { return a.keepAlive == 15; }},
        {"transport missing is udp", u"domain=d", true, [](const SipAccount& a) { return a.transport == u"udp"; }},
        {"transport empty stays empty", u"domain=d\r\ntransport=", true, [](const SipAccount& a) { return a.transport.isEmpty(); }},
        {"hideCID true is clear", u"domain=d\r\nhideCID=true", true, [](const SipAccount& a) { return !a.hideCID; }},
        {"no user name, no remembering", u"domain=d\r\nusername=", true, [](const SipAccount& a) { return !a.rememberPassword; }},
        {"no domain, no account", u"server=s\r\nusername=u", false, [](const SipAccount& a) { return a.server == u"s" && a.username == u"u"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The section under test is number 2 while accountId is 0, so the explicit LoadAccount
        // below is what reads it into the record.
        auto s = initWith(u"[Settings]\r\naccountId=0\r\nenableLocalAccount=1\r\n[Account2]\r\n"_qs +
                          QString::fromUtf16(c.keys) + u"\r\n"_qs);
        SipAccount a;
        EXPECT_EQ(s->LoadAccount(2, a), c.exists);
        EXPECT_TRUE(c.check(a));
    }

    // Starts on the ini left by the last row, which has no Account0 section.
    auto s = init();
    SipAccount local;
    EXPECT_TRUE(s->LoadAccount(0, local)) << "account 0 exists without a section";
    EXPECT_EQ(local.label, u"Local (call by IP address)"_qs);
    EXPECT_EQ(local.transport, u"udp"_qs);
    EXPECT_EQ(local.registerRefresh, 300);
    EXPECT_EQ(local.keepAlive, 15);
    SipAccount missing;
    EXPECT_FALSE(s->LoadAccount(7, missing));
    EXPECT_TRUE(missing.label.isEmpty());
    EXPECT_FALSE(IniSectionExists(u"Account7"_qs, portableIni())) << "loading writes nothing";
}

// Without remembering, the user name is dropped along with the password. Both keys are still
// written, but empty: an absent key would read as "<missing>" and fail.
TEST_F(AccountsTest, NotRememberedMeansNothingStored)
{
    auto s = init();
    SipAccount a = sampleAccount();
    a.rememberPassword = false;
    ASSERT_TRUE(s->SaveAccount(1, a));
    EXPECT_EQ(stored(u"Account1"_qs, u"username"_qs), QString());
    EXPECT_EQ(stored(u"Account1"_qs, u"password"_qs), QString());
}

TEST_F(AccountsTest, ClearTextPasswordIsEncipheredAtFirstLoad)
{
    // None of these can be taken for ciphertext, which is whole 8-byte blocks, or 16 hex digits
    // each. "1234" and "ABCDEF0123" are valid hex but only 2 and 5 bytes long, and the third
    // sample has a letter that is no hex digit.
    const QString clear[] = {u"1234"_qs, u"correct horse battery staple"_qs, u"abcdef0123456789x"_qs,
                             u"ABCDEF0123"_qs};
    for (const QString& password : clear) {
        SCOPED_TRACE(password.toStdString());
        auto s = initWith(u"[Settings]\r\naccountId=1\r\n[Account1]\r\ndomain=example.org\r\n"
                          "username=bob\r\npassword="_qs + password + u"\r\n"_qs);
        // Init has already loaded account 1 here because accountId names it; the stored text is
        // replaced during that same call.
        EXPECT_EQ(s->currentAccount.password, password);
        const QString hex = stored(u"Account1"_qs, u"password"_qs);
        EXPECT_NE(hex, password);
        // Whole groups of 16 digits mean that no checksum byte follows the blocks, as it does in
        // the old form.
        EXPECT_TRUE(QRegularExpression(u"^([0-9a-f]{16})+$"_qs).match(hex).hasMatch()) << hex.toStdString();
        EXPECT_EQ(decipher(hex), password);
        // This start reads the enciphered text, so it would fail if that text were taken for a
        // clear password and enciphered again.
        EXPECT_EQ(init()->currentAccount.password, password) << "and reads back the same";
    }
}

TEST_F(AccountsTest, UndecipherableCiphertextIsKeptByteForByte)
{
    // The old form's shape (blocks and a checksum byte) without its passwordSize counts too.
    for (const QString& other : {u"00112233445566778899aabbccddeeff"_qs, u"0011223344556677CC"_qs}) {
        // The second sample is one 8-byte block and a ninth byte. Its shape alone decides: the
        // bytes 00 to 77 add up to 1DC hex, so a matching checksum would be DC, not CC.
        putIni(u"[Settings]\r\naccountId=1\r\n[Account1]\r\ndomain=example.org\r\n"
               "username=bob\r\npassword="_qs + other + u"\r\n"_qs);
        // Taken before Init, since Init is the step that could rewrite the file. Comparing raw
        // bytes also catches a rewrite that keeps the values but changes the layout.
        const QByteArray before = fileBytes(portableIni());
        EXPECT_TRUE(init()->currentAccount.passwordUnreadable()) << other.toStdString();
        EXPECT_EQ(fileBytes(portableIni()), before);
    }

    // Upper-case digits make a re-encoding visible, because passwords written by the current code
    // are lower-case.
    const QString cipherText = u"00112233445566778899AABBCCDDEEFF"_qs;
    putIni(u"[Settings]\r\naccountId=1\r\n[Account1]\r\ndomain=example.org\r\n"
           "username=bob\r\npassword="_qs + cipherText + u"\r\n"_qs);
    const QByteArray before = fileBytes(portableIni());
    auto s = init();
    EXPECT_TRUE(s->currentAccount.password.isEmpty());
    EXPECT_TRUE(s->currentAccount.passwordUnreadable());
    EXPECT_EQ(fileBytes(portableIni()), before);

    // Saving the record for another change keeps the stored text as it was.
    SipAccount edited = s->currentAccount;
    // The edited record is a copy of the loaded one, whose password is empty and marked
    // unreadable. Saving it must not be read as a wish to clear the password, or the only copy of
    // the ciphertext would be lost.
    edited.label = u"Renamed"_qs;
    ASSERT_TRUE(s->SaveAccount(1, edited));
    EXPECT_EQ(stored(u"Account1"_qs, u"password"_qs), cipherText);
    // A new password replaces it.
    edited.password = u"fresh"_qs;
    // A non-empty password takes precedence over the unreadable mark that the copied record still
    // carries.
    ASSERT_TRUE(s->SaveAccount(1, edited));
    EXPECT_EQ(decipher(stored(u"Account1"_qs, u"password"_qs)), u"fresh"_qs);
    EXPECT_FALSE(init()->currentAccount.passwordUnreadable());
}

TEST_F(AccountsTest, OldPasswordFormIsConverted)
{
    // The old form is built from a real encryption, so the loader has to check and strip the
    // checksum byte before it can decipher the rest.
    const QString old = structForm(encipher(u"old-secret"_qs));
    auto s = initWith(u"[Settings]\r\naccountId=1\r\n[Account1]\r\ndomain=example.org\r\nusername=bob\r\n"
                      "password="_qs + old + u"\r\npasswordSize=32\r\n"_qs);
    EXPECT_EQ(s->currentAccount.password, u"old-secret"_qs);
    EXPECT_EQ(decipher(stored(u"Account1"_qs, u"password"_qs)), u"old-secret"_qs);
    // The size key belongs to the old form and must be removed, not just emptied, once the
    // password is converted.
    EXPECT_EQ(stored(u"Account1"_qs, u"passwordSize"_qs), u"<missing>"_qs);

    // A damaged old form (wrong checksum) is kept as it is, not taken as the password.
    QString damaged = old;
    // Changes just the last checksum digit and always to a different one: 0 becomes 1, anything
    // else becomes 0. The cipher bytes stay intact, so the checksum alone must cause the
    // rejection.
    damaged[damaged.size() - 1] = damaged.back() == u'0' ? u'1' : u'0';
    putIni(u"[Settings]\r\naccountId=1\r\n[Account1]\r\ndomain=example.org\r\nusername=bob\r\n"
           "password="_qs + damaged + u"\r\npasswordSize=32\r\n"_qs);
    const QByteArray before = fileBytes(portableIni());
    const auto again = init();
    EXPECT_TRUE(again->currentAccount.password.isEmpty());
    EXPECT_TRUE(again->currentAccount.passwordUnreadable());
    EXPECT_EQ(fileBytes(portableIni()), before);
}

// The old layout keeps the account's keys in the Settings section and has no accountId. The domain
// is what starts the migration, as the next test shows by leaving it out.
TEST_F(AccountsTest, OldSingleAccountMigratesToAccount1)
{
    const QString old = structForm(encipher(u"pw"_qs));
    auto s = initWith(u"[Settings]\r\nserver=sip.example.org\r\ndomain=example.org\r\nusername=alice\r\n"
                      "password="_qs + old + u"\r\npasswordSize=16\r\nSTUN=stun.example.org\r\n"
                      "id=7\r\nringingSound=ring.wav\r\n"_qs);
    EXPECT_EQ(s->accountId, 1);
    EXPECT_EQ(s->currentAccount.username, u"alice"_qs);
    EXPECT_EQ(s->currentAccount.password, u"pw"_qs);
    // STUN is not an account field: it stays a program setting and is held in memory after the
    // load.
    EXPECT_EQ(s->STUN, u"stun.example.org"_qs);
    EXPECT_EQ(s->ringingSound, u"ring.wav"_qs);

    EXPECT_EQ(stored(u"Settings"_qs, u"accountId"_qs), u"1"_qs);
    // The migration removes these keys from the file, STUN included, while an unrelated key such
    // as ringingSound stays.
    for (const char16_t* gone : {u"server", u"domain", u"username", u"password", u"passwordSize", u"STUN", u"id"})
        EXPECT_EQ(stored(u"Settings"_qs, QString::fromUtf16(gone)), u"<missing>"_qs)
            << QString::fromUtf16(gone).toStdString();
    EXPECT_EQ(stored(u"Settings"_qs, u"ringingSound"_qs), u"ring.wav"_qs);
    EXPECT_EQ(stored(u"Account1"_qs, u"server"_qs), u"sip.example.org"_qs);
    EXPECT_EQ(stored(u"Account1"_qs, u"domain"_qs), u"example.org"_qs);
    EXPECT_EQ(stored(u"Account1"_qs, u"username"_qs), u"alice"_qs);
    EXPECT_EQ(decipher(stored(u"Account1"_qs, u"password"_qs)), u"pw"_qs);

    // STUN returns to the file only with this Save; until then its value exists just in the
    // settings object.
    ASSERT_TRUE(s->Save());
    EXPECT_EQ(stored(u"Settings"_qs, u"STUN"_qs), u"stun.example.org"_qs);
    EXPECT_EQ(init()->currentAccount.password, u"pw"_qs) << "the next start finds account 1";
}

TEST_F(AccountsTest, OldSettingsWithoutDomainMigrateNothing)
{
    // With no domain there is no account to create, so accountId stays 0, but the old server key
    // is still cleaned out of the file.
    auto s = initWith(u"[Settings]\r\nserver=sip.example.org\r\nusername=alice\r\n"_qs);
    EXPECT_EQ(s->accountId, 0);
    EXPECT_FALSE(IniSectionExists(u"Account1"_qs, portableIni()));
    EXPECT_EQ(stored(u"Settings"_qs, u"server"_qs), u"<missing>"_qs);
}

TEST_F(AccountsTest, DeleteAndRenumber)
{
    auto s = init();
    // Each account gets its own label and password, so the checks after a removal can tell which
    // record moved where.
    for (int i = 1; i <= 3; ++i) {
        SipAccount a = sampleAccount();
        a.label = QStringLiteral("Account %1").arg(i);
        a.password = QStringLiteral("pw%1").arg(i);
        ASSERT_TRUE(s->SaveAccount(i, a));
    }
    EXPECT_EQ(s->FirstFreeAccountIndex(), 4);

    // Removing 1 of 3 moves account 2 to 1 and account 3 to 2, then drops section 3. The returned
    // number is that of the section that disappeared, not the one asked for.
    EXPECT_EQ(s->RemoveAccount(1), 3);
    SipAccount a;
    ASSERT_TRUE(s->LoadAccount(1, a));
    EXPECT_EQ(a.label, u"Account 2"_qs);
    // The password must still decipher after the move to another section.
    EXPECT_EQ(a.password, u"pw2"_qs);
    ASSERT_TRUE(s->LoadAccount(2, a));
    EXPECT_EQ(a.label, u"Account 3"_qs);
    EXPECT_FALSE(IniSectionExists(u"Account3"_qs, portableIni()));
    EXPECT_EQ(s->FirstFreeAccountIndex(), 3);

    // With two accounts left, number 2 is already the highest, so nothing moves and the returned
    // number equals the argument.
    EXPECT_EQ(s->RemoveAccount(2), 2) << "the last one: only its section goes";
    EXPECT_FALSE(IniSectionExists(u"Account2"_qs, portableIni()));
    ASSERT_TRUE(s->DeleteAccount(1));
    EXPECT_EQ(s->FirstFreeAccountIndex(), 1);
    // No emptied account section may remain, as its header would still be listed here.
    EXPECT_EQ(IniFile(portableIni()).sections(), QStringList{u"Settings"_qs});
}

} // namespace
