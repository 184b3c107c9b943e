// The account window on its own: filled from the settings file, its checks with their
// messages, Save writing the account section and making it active, and Remove renumbering
// the accounts while the active one stays active.
#include "settings/AccountDlg.h"

#include "platform/IniFile.h"
#include "settings/AccountDlgHooks.h"
#include "settings/Crypto.h"
#include "settings/Hex.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "tests/support/ProgramFolders.h"
#include "tests/unit/Utf16File.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs one account window at a time against a settings file in a temporary program folder. A test
// calls Start to write the file and load it into the global appSettings, then Open to show the
// window, and then works the controls by object name. What the window does to the rest of the
// program arrives in calls through the hooks, and the texts of its message boxes arrive in
// messages. Value reads the result back from the file. The hooks, the message observer and the
// language pack are global too, so TearDown resets them for the next test.
class AccountWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        siptest::UseProgramFolders(root);
        AccountDlgHooks& hooks = accountDlgHooks();
        // The hooks read appSettings at the moment they run, so an entry also shows how far the
        // switch had got: "unregister 1" means accountId was still the old number, "register 3
        // Third" that both the number and the current account were already the new ones.
        hooks.unregisterAccount = [this] { calls << QStringLiteral("unregister %1").arg(appSettings.accountId); };
        hooks.registerAccount = [this] { calls << QStringLiteral("register %1 %2").arg(appSettings.accountId).arg(appSettings.currentAccount.label); };
        hooks.reAddLocalAccount = [this] { calls << QStringLiteral("local ") + appSettings.localAccount.displayName; };
        hooks.updateTrayTip = [this] { calls << QStringLiteral("tray"); };
        hooks.rebuildButtonBar = [this] { calls << QStringLiteral("buttons"); };
        hooks.clearAccountStatus = [this] { calls << QStringLiteral("status"); };
        MessageBox::setObserver([this](const QString& text) { messages << text; });
    }
    void TearDown() override
    {
        // The window goes first, while the hooks and the observer are still in place. Both capture
        // this fixture, so they must be replaced before it is destroyed.
        dialog.reset();
        accountDlgHooks() = AccountDlgHooks();
        MessageBox::setObserver({});
        FreeLangPack();
    }

    QString iniPath() const { return root.filePath(QStringLiteral("bin/veskara-phone.ini")); }
    // Assigning a fresh Settings before Init keeps values of an earlier pass out when a test calls
    // this in a loop. The lists calls and messages are not cleared here; a looping test does that
    // itself where it matters. A failed ASSERT leaves only this helper, not the calling test.
    void Start(const QString& ini)
    {
        ASSERT_TRUE(siptest::WriteProgramIni(root, Utf16File(ini)));
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
    }
    // The new window is built before the assignment destroys the previous one, so a reference from
    // an earlier Open must not be used after this call.
    AccountDlg& Open(int index)
    {
        dialog = std::make_unique<AccountDlg>(nullptr);
        dialog->LoadAccount(index);
        // isVisible() on a control is true only when its window is shown as well, so the
        // visibility checks in the tests depend on this.
        dialog->show();
        return *dialog;
    }
    // Looks the control up by object name and type together: a control of the right name but
    // another class counts as missing. T defaults to QLineEdit, so only other controls need it
    // spelled out.
    template <typename T = QLineEdit>
    T* Field(const char* name) const
    {
        T* w = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Replaces the whole text at once and sends no key events; a test that needs typing uses
    // QTest::keyClicks.
    void Type(const char* name, const QString& text) { Field(name)->setText(text); }
    void Click(const char* name) { QTest::mouseClick(Field<QPushButton>(name), Qt::LeftButton); }
    // Opens the file anew on each call, so it sees what the window has just written. A missing key
    // and an empty value both compare equal to QString(); tests that must tell them apart look at
    // keys() as well.
    QString Value(int account, const char* key) const
    {
        return IniFile(iniPath()).readString(Settings::AccountSection(account), QLatin1String(key));
    }

    QTemporaryDir root;
    std::unique_ptr<AccountDlg> dialog;
    QStringList calls;
    QStringList messages;
};

// %1 is the number of the active account. Each section has its own label, domain and user name, so
// after a renumbering the label tells which account now sits in a section.
const QString kThreeAccounts = QStringLiteral(
    "[Settings]\r\naccountId=%1\r\n"
    "[Account1]\r\nlabel=First\r\ndomain=one.test\r\nusername=u1\r\n"
    "[Account2]\r\nlabel=Second\r\ndomain=two.test\r\nusername=u2\r\n"
    "[Account3]\r\nlabel=Third\r\ndomain=three.test\r\nusername=u3\r\n");

TEST_F(AccountWindow, ControlsShowTheStoredAccountAndNeverRevealItsPassword)
{
    // accountId=0 leaves account 1 inactive, so the fields are filled from its section and not
    // from credentials in use.
    Start(QStringLiteral("[Settings]\r\naccountId=0\r\n[Account1]\r\nlabel=Office\r\nserver=sip.example.test\r\n"
                         "proxy=proxy.example.test\r\ndomain=example.test\r\nusername=alice\r\npassword=s3cret\r\n"
                         "authID=alice-auth\r\ndisplayName=Alice A.\r\ndialingPrefix=0\r\ndialPlan=<rule>\r\n"
                         "hideCID=1\r\nvoicemailNumber=*97\r\ntransport=tls\r\npublicAddr=198.51.100.7\r\n"
                         "SRTP=mandatory\r\nregisterRefresh=120\r\nkeepAlive=25\r\npublish=1\r\nICE=1\r\n"
                         "allowRewrite=1\r\ndisableSessionTimer=1\r\n"));
    AccountDlg& dlg = Open(1);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Account"));
    EXPECT_EQ(dlg.accountIndex, 1);
    // Object name of the edit, then the text expected in it; the names equal the keys in the file
    // above.
    const std::pair<const char*, const char*> edits[] = {
        {"label", "Office"}, {"server", "sip.example.test"}, {"proxy", "proxy.example.test"},
        {"domain", "example.test"}, {"username", "alice"}, {"authID", "alice-auth"},
        {"displayName", "Alice A."}, {"dialingPrefix", "0"}, {"dialPlan", "<rule>"},
        {"voicemailNumber", "*97"}, {"registerRefresh", "120"}, {"keepAlive", "25"},
    };
    for (const auto& [name, text] : edits)
        EXPECT_EQ(Field(name)->text(), QLatin1String(text)) << name;
    for (const char* name : {"hideCID", "publish", "ICE", "allowRewrite", "disableSessionTimer"})
        EXPECT_TRUE(Field<QCheckBox>(name)->isChecked()) << name;
    // The lists show captions, not stored words: "mandatory" and "tls" are mapped to their
    // entries, while the public address appears as it was stored.
    EXPECT_EQ(Field<QComboBox>("SRTP")->currentText(), QStringLiteral("Mandatory SRTP (RTP/SAVP)"));
    EXPECT_EQ(Field<QComboBox>("transport")->currentText(), QStringLiteral("TLS"));
    EXPECT_EQ(Field<QComboBox>("publicAddr")->currentText(), QStringLiteral("198.51.100.7"));
    EXPECT_TRUE(Field<QLabel>("usernameStar")->isVisible());
    EXPECT_TRUE(Field<QPushButton>("remove")->isVisible());
    EXPECT_TRUE(Field<QLabel>("passwordNote")->isVisible());

    // The stored password stays masked, and no link reveals it.
    QLineEdit* password = Field("password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Field<QLabel>("showPassword")->isVisible());
    // A password typed afresh can be shown.
    password->clear();
    EXPECT_TRUE(Field<QLabel>("showPassword")->isVisible());
    QTest::keyClicks(password, QStringLiteral("n3w"));
    EXPECT_TRUE(Field<QLabel>("showPassword")->isVisible());
    dlg.OnShowPassword();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->text(), QStringLiteral("n3w"));
    EXPECT_FALSE(Field<QLabel>("showPassword")->isVisible());
}

TEST_F(AccountWindow, ASectionWithoutDomainOpensAsANewAccountWithItsPasswordHidden)
{
    // The loader fails on it, so the window edits a new account; the password it read stays hidden.
    Start(QStringLiteral("[Account1]\r\nusername=bob\r\npassword=hidden\r\n"));
    AccountDlg& dlg = Open(1);
    EXPECT_EQ(dlg.accountIndex, -1);
    EXPECT_FALSE(Field<QLabel>("showPassword")->isVisible());
    EXPECT_EQ(Field("password")->echoMode(), QLineEdit::Password);
}

TEST_F(AccountWindow, NewAccountShowsTheDefaults)
{
    Start(QString());
    Open(-1);
    EXPECT_EQ(Field<QComboBox>("transport")->currentText(), QStringLiteral("UDP"));
    EXPECT_EQ(Field<QComboBox>("SRTP")->currentText(), QStringLiteral("Disabled"));
    EXPECT_EQ(Field<QComboBox>("publicAddr")->currentText(), QStringLiteral("Auto"));
    EXPECT_EQ(Field("registerRefresh")->text(), QStringLiteral("300"));
    EXPECT_EQ(Field("keepAlive")->text(), QStringLiteral("15"));
    EXPECT_EQ(Field("label")->text(), QString());
    EXPECT_FALSE(Field<QCheckBox>("publish")->isChecked());
    EXPECT_FALSE(Field<QPushButton>("remove")->isVisible());
    // With no stored password to protect the link is offered from the start, unlike a section
    // without a domain, which also opens with index -1 but has read a password.
    EXPECT_TRUE(Field<QLabel>("showPassword")->isVisible());
}

TEST_F(AccountWindow, MissingRequiredFieldsKeepTheWindowOpenAndStoreNothing)
{
    // The last case has blanks only: they count as empty, so the check has to look at trimmed
    // text.
    const struct {
        const char* username;
        const char* domain;
    } cases[] = {{"", "example.test"}, {"alice", ""}, {"  ", "  "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.username) + "@" + c.domain);
        Start(QString());
        messages.clear();
        AccountDlg& dlg = Open(-1);
        Type("username", QLatin1String(c.username));
        Type("domain", QLatin1String(c.domain));
        // The answer has to be set before the click, because the message box is raised and
        // answered while the click is being handled.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        Click("save");
        EXPECT_EQ(messages, QStringList{QStringLiteral("Please fill out all required fields. Ask your SIP provider "
                                                       "how to configure the account correctly.")});
        EXPECT_TRUE(dlg.isVisible());
        // No key at all may be written, which rules out a save that stores some fields before the
        // check fails.
        EXPECT_TRUE(IniFile(iniPath()).keys(QStringLiteral("Account1")).isEmpty());
        // calls is not cleared between the passes, so a hook run in one case would also fail the
        // later ones.
        EXPECT_TRUE(calls.isEmpty()) << calls.join(u',').toStdString();
    }
}

TEST_F(AccountWindow, LocalAccountSavesWithoutServerDetails)
{
    // The local account has index 0 and its own section. It needs neither user name nor domain, so
    // the required marks are hidden and the save below passes with both left empty.
    Start(QStringLiteral("[Settings]\r\nenableLocalAccount=1\r\n"));
    Open(0);
    EXPECT_FALSE(Field<QLabel>("usernameStar")->isVisible());
    EXPECT_FALSE(Field<QLabel>("domainStar")->isVisible());
    for (const char* name : {"server", "registerRefresh", "keepAlive"})
        EXPECT_FALSE(Field(name)->isEnabled()) << name;
    for (const char* name : {"publish", "allowRewrite"})
        EXPECT_FALSE(Field<QCheckBox>(name)->isEnabled()) << name;
    EXPECT_EQ(Field("label")->text(), QStringLiteral("Local (call by IP address)"));
    Type("displayName", QStringLiteral("  Desk  "));
    Click("save");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(Value(0, "displayName"), QStringLiteral("Desk"));
    // The exact list shows that no registration is touched. The hook takes the name from
    // appSettings.localAccount, so "Desk" also proves that the trimmed value reached memory before
    // the hook ran.
    EXPECT_EQ(calls, QStringList{QStringLiteral("local Desk")});
    EXPECT_EQ(appSettings.accountId, 0);
}

TEST_F(AccountWindow, SavedNewAccountTakesTheNextNumberInKeyOrderAndBecomesActive)
{
    // Accounts 1 and 2 exist, so the new one must be written as Account3.
    Start(QStringLiteral("[Settings]\r\naccountId=1\r\n"
                         "[Account1]\r\nlabel=First\r\ndomain=one.test\r\nusername=u1\r\n"
                         "[Account2]\r\nlabel=Second\r\ndomain=two.test\r\nusername=u2\r\n"));
    Open(-1);
    Type("label", QStringLiteral(" Third "));
    Type("server", QStringLiteral("sip.three.test"));
    Type("username", QStringLiteral("carol"));
    Type("domain", QStringLiteral("three.test"));
    Type("password", QStringLiteral("pa55"));
    // Out-of-range numbers fall back to the defaults on saving: a refresh of 0 becomes 300 and a
    // keep-alive of -5 becomes 15. A keep-alive of exactly 0 is valid and is covered by the next
    // test.
    Type("registerRefresh", QStringLiteral("0"));
    Type("keepAlive", QStringLiteral("-5"));
    Field<QComboBox>("transport")->setCurrentIndex(2); // UDP+TCP
    Field<QComboBox>("SRTP")->setCurrentIndex(1);
    Field<QComboBox>("publicAddr")->setEditText(QStringLiteral("203.0.113.9"));
    Field<QCheckBox>("ICE")->setChecked(true);
    Click("save");

    EXPECT_TRUE(messages.isEmpty());
    IniFile ini(iniPath());
    // Compares the complete list of keys in file order, so adding, dropping or moving a key in the
    // saved section means changing this list too.
    EXPECT_EQ(ini.keys(QStringLiteral("Account3")),
              QString("label server proxy domain username password authID displayName dialingPrefix dialPlan "
                      "hideCID voicemailNumber transport publicAddr SRTP registerRefresh keepAlive publish ICE "
                      "allowRewrite disableSessionTimer").split(u' '));
    EXPECT_EQ(Value(3, "label"), QStringLiteral("Third"));
    // UDP+TCP is stored as an empty value; the key itself is still written, as the list above
    // shows.
    EXPECT_EQ(Value(3, "transport"), QString());
    EXPECT_EQ(Value(3, "SRTP"), QStringLiteral("optional"));
    EXPECT_EQ(Value(3, "publicAddr"), QStringLiteral("203.0.113.9"));
    EXPECT_EQ(Value(3, "registerRefresh"), QStringLiteral("300"));
    EXPECT_EQ(Value(3, "keepAlive"), QStringLiteral("15"));
    EXPECT_EQ(Value(3, "ICE"), QStringLiteral("1"));
    // The password is stored enciphered, never in clear.
    const QString stored = Value(3, "password");
    EXPECT_NE(stored, QStringLiteral("pa55"));
    MFC::CCrypto crypto;
    QString deciphered;
    // The key must be derived before Decrypt. HexToBytes comes first because the file holds the
    // enciphered bytes as hex text.
    ASSERT_TRUE(crypto.DeriveKey(BuiltInPassPhrase()));
    ASSERT_TRUE(crypto.Decrypt(HexToBytes(stored), deciphered));
    EXPECT_EQ(deciphered, QStringLiteral("pa55"));

    EXPECT_EQ(appSettings.accountId, 3);
    EXPECT_EQ(ini.readString(QStringLiteral("Settings"), QStringLiteral("accountId")), QStringLiteral("3"));
    EXPECT_EQ(appSettings.currentAccount.username, QStringLiteral("carol"));
    // The order matters: the old account is unregistered while accountId is still 1, the display
    // is refreshed, and the new account is registered last. Splitting at commas works because no
    // entry contains one.
    EXPECT_EQ(calls, QString("unregister 1,tray,buttons,status,register 3 Third").split(u','));
}

TEST_F(AccountWindow, SavingAnotherAccountMakesItActiveAndKeepAliveZeroStaysZero)
{
    Start(kThreeAccounts.arg(1));
    AccountDlg& dlg = Open(2);
    EXPECT_EQ(dlg.accountIndex, 2);
    Type("keepAlive", QStringLiteral("0"));
    // The caption "Auto" typed as text means no fixed address, so it is stored as an empty value
    // and not as the word.
    Field<QComboBox>("publicAddr")->setEditText(QStringLiteral("Auto"));
    Click("save");
    EXPECT_EQ(Value(2, "keepAlive"), QStringLiteral("0"));
    EXPECT_EQ(Value(2, "publicAddr"), QString());
    EXPECT_EQ(appSettings.accountId, 2);
    EXPECT_EQ(calls.last(), QStringLiteral("register 2 Second"));
}

TEST_F(AccountWindow, WithStunInUseThePublicAddressListIsDisabledAndKeepsTheStoredValue)
{
    Start(QStringLiteral("[Settings]\r\naccountId=1\r\nenableSTUN=1\r\nSTUN=stun.example.test\r\n"
                         "[Account1]\r\ndomain=one.test\r\nusername=u1\r\npublicAddr=192.0.2.1\r\n"));
    Open(1);
    EXPECT_FALSE(Field<QComboBox>("publicAddr")->isEnabled());
    EXPECT_EQ(Field<QComboBox>("publicAddr")->currentText(), QStringLiteral("Auto"));
    Click("save");
    EXPECT_EQ(Value(1, "publicAddr"), QStringLiteral("192.0.2.1"));
}

TEST_F(AccountWindow, TheActiveAccountWithoutStoredCredentialsShowsTheOnesInUse)
{
    // The domain is present, so the section loads, but user name and password are missing from it.
    Start(QStringLiteral("[Settings]\r\naccountId=1\r\n[Account1]\r\nlabel=Typed\r\ndomain=one.test\r\n"));
    // Set after Start, which replaces the whole of appSettings, and before Open, which copies
    // these values into the fields.
    appSettings.currentAccount.username = QStringLiteral("inuse");
    appSettings.currentAccount.password = QStringLiteral("inusepw");
    AccountDlg& dlg = Open(1);
    EXPECT_EQ(Field("username")->text(), QStringLiteral("inuse"));
    EXPECT_EQ(Field("password")->text(), QStringLiteral("inusepw"));
    EXPECT_FALSE(dlg.account.rememberPassword);
    EXPECT_FALSE(Field<QLabel>("showPassword")->isVisible());
}

TEST_F(AccountWindow, TextsAreTranslatedAndTheTranslatedAutoStoresAnEmptyAddress)
{
    Start(QStringLiteral("[Account1]\r\ndomain=one.test\r\nusername=u1\r\npublicAddr=192.0.2.1\r\n"));
    QFile pack(root.filePath(QStringLiteral("bin/langpack_xx.txt")));
    ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
    // Each bracketed line is the English text and the line after it the translation, in UTF-8. A
    // \x escape runs on over any hex digits that follow; here the next letters, n and l, are none,
    // so the literals need no splitting.
    pack.write("Language Pack\n[Account]\nKonto\n[Domain]\nDom\xC3\xA4ne\n[Auto]\nAutomatisch\n[Optional]\nWahlweise\n"
               "[Please fill out all required fields.]\nBitte alles ausf\xC3\xBCllen.\n"
               "[Ask your SIP provider how to configure the account correctly.]\nFragen Sie Ihren Anbieter.\n");
    // Closing flushes the file before it is loaded. The pack must in turn be loaded before Open,
    // since the window takes its captions when it is created.
    pack.close();
    LoadLangPack(appSettings.programDir, appSettings.dataDir);
    AccountDlg& dlg = Open(1);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Konto"));
    QStringList captions;
    for (const QLabel* text : dlg.findChildren<QLabel*>())
        captions << text->text();
    EXPECT_TRUE(captions.contains(QString::fromUtf8("Dom\xC3\xA4ne"))) << captions.join(u',').toStdString();
    // Only the word "Optional" is looked up; the rest of the caption is added untranslated.
    EXPECT_EQ(Field<QComboBox>("SRTP")->itemText(1), QStringLiteral("Wahlweise SRTP (RTP/AVP)"));
    EXPECT_EQ(Field<QComboBox>("publicAddr")->itemText(0), QStringLiteral("Automatisch"));

    // The comparison on saving has to use the translated caption. Against the English "Auto" this
    // text would be stored as if it were an address, in place of 192.0.2.1.
    Field<QComboBox>("publicAddr")->setEditText(QStringLiteral("Automatisch"));
    Click("save");
    EXPECT_EQ(Value(1, "publicAddr"), QString());

    Open(-1);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Click("save");
    // The two sentences are separate entries in the pack and are joined by a space after
    // translation.
    EXPECT_EQ(messages.last(), QString::fromUtf8("Bitte alles ausf\xC3\xBCllen. Fragen Sie Ihren Anbieter."));
}

TEST_F(AccountWindow, RemoveIsOfferedForNumberedAccountsWithAUserNameOrAboveTheFirst)
{
    const struct {
        int index;
        bool visible;
    } cases[] = {{-1, false}, {0, false}, {1, false}, {2, true}};
    // Neither section has a user name, so the number alone decides: account 1 gets no button and
    // account 2 does. The first test covers account 1 with a user name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        Start(QStringLiteral("[Settings]\r\naccountId=2\r\nenableLocalAccount=1\r\n[Account1]\r\ndomain=one.test\r\n"
                             "[Account2]\r\ndomain=two.test\r\n"));
        Open(c.index);
        EXPECT_EQ(Field<QPushButton>("remove")->isVisible(), c.visible);
    }
}

TEST_F(AccountWindow, RemovingRenumbersTheAccountsAndKeepsTheActiveOne)
{
    const struct {
        int active;
        int removed;
        int activeAfter;
        const char* labelAfter;  // of the active account
        bool registers;
    } cases[] = {
        {1, 1, 1, "Second", true},   // the active one goes: the new account 1 becomes active
        {3, 1, 2, "Third", false},   // below the active one: accountId follows its account
        {2, 1, 1, "Second", false},
        {1, 3, 1, "First", false},   // above it: nothing moves under it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", removing " << c.removed);
        Start(kThreeAccounts.arg(c.active));
        // Without this the "register 1 Second" of the first case would still be in the list and
        // fail the cases that must not register.
        calls.clear();
        AccountDlg& dlg = Open(c.removed);
        ASSERT_TRUE(Field<QPushButton>("remove")->isVisible());
        MessageBox::setNextAnswer(QMessageBox::Yes);
        Click("remove");
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(messages.last(), QStringLiteral("Are you sure you want to remove?"));

        QStringList labels;
        for (int n = 1; n <= 3; ++n)
            labels << Value(n, "label");
        // Builds the expected order from the original one: removing account 1 gives Second, Third
        // and an empty label, as the accounts above it each move down by one.
        QStringList expected = QString("First,Second,Third").split(u',');
        expected.removeAt(c.removed - 1);
        expected << QString();
        EXPECT_EQ(labels, expected);
        // The label alone would not show a leftover Account3 section with other keys in it.
        EXPECT_TRUE(IniFile(iniPath()).keys(QStringLiteral("Account3")).isEmpty());

        EXPECT_EQ(appSettings.accountId, c.activeAfter);
        // The number is checked in memory and in the file, since the next start of the program
        // reads only the file. For active 3 and removed 1 both must say 2.
        EXPECT_EQ(IniFile(iniPath()).readString(QStringLiteral("Settings"), QStringLiteral("accountId")),
                  QString::number(c.activeAfter));
        EXPECT_EQ(Value(c.activeAfter, "label"), QLatin1String(c.labelAfter));
        EXPECT_EQ(appSettings.currentAccount.label, QLatin1String(c.labelAfter));
        EXPECT_EQ(calls.contains(QStringLiteral("register 1 Second")), c.registers) << calls.join(u',').toStdString();
    }
}

TEST_F(AccountWindow, RemovingTheOnlyAccountLeavesNoneActive)
{
    Start(QStringLiteral("[Settings]\r\naccountId=1\r\n[Account1]\r\nlabel=Only\r\ndomain=one.test\r\nusername=u1\r\n"));
    Open(1);
    MessageBox::setNextAnswer(QMessageBox::No);
    Click("remove");
    EXPECT_EQ(Value(1, "label"), QStringLiteral("Only")) << "No keeps the account";
    EXPECT_TRUE(dialog->isVisible());
    MessageBox::setNextAnswer(QMessageBox::Yes);
    Click("remove");
    EXPECT_TRUE(IniFile(iniPath()).keys(QStringLiteral("Account1")).isEmpty());
    EXPECT_EQ(appSettings.accountId, 0);
    // The list covers both clicks, so it also shows that answering No ran no hook. No register
    // entry follows, because no account is left to become active.
    EXPECT_EQ(calls, QString("unregister 1,tray,buttons,status").split(u','));
}

} // namespace
