// The users directory, the update check and the URL shortcuts of the main window against a
// loopback HTTP(S) server of the test's own; the contact import and exports on files. The
// contacts file and the requests the server saw are read back.
#include "main/CmainDlg.h"

#include "BuildConfig.h"

#include "contacts/Contacts.h"
#include "contacts/ContactsFile.h"
#include "e2e/fixture/Fixture.h"
#include "engine/UpdateCheck.h"
#include "main/TimerIds.h"
#include "platform/Log.h"
#include "platform/UrlOpener.h"
#include "engine/ErrorMessages.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProgramFolders.h"
#include "tests/support/RecordingMainDlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using siptest::HttpRoute;
using siptest::HttpTestServer;

// Marks a reply as CSV. The JSON and XML replies in these tests are sent without a content type
// and have to be told by their body.
const std::map<QString, QString> kCsvType{{QStringLiteral("Content-Type"), QStringLiteral("text/csv")}};

QByteArray FileBytes(const QString& path)
{
    return e2e::readBytes(path);
}

// The file is closed when f goes out of scope, so the bytes are on disk when the function returns.
void PutFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs the main window against a local server. The usual path is a route on the server, Load, then
// a look at the contacts file; the window's reload timer tells when a reply has been dealt with.
class UsersDirectory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        siptest::UseProgramFolders(root);
        QDir(root.path()).mkpath(QStringLiteral("tmp"));
        // Temporary files of the program land in a folder of this test, where a forgotten one can
        // be found.
        qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
        // A certificate file from the surroundings must not decide whether the HTTPS test
        // connects; that test sets its own.
        qunsetenv("SSL_CERT_FILE");
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
        appSettings.accountId = 0;
        // The function gives a reference to a global address. Cleared, it stands for a build
        // without an update server.
        UpdateServerAddress().clear();
    }
    void TearDown() override
    {
        // The window goes first, while the handlers still exist. They capture local variables of
        // the test by reference and must not stay set after it.
        window.reset();
        UrlOpener::setHandler({});
        MessageBox::setObserver({});
        qunsetenv("SSL_CERT_FILE");
        qunsetenv("TMPDIR");
        UpdateServerAddress().clear();
    }

    void Open()
    {
        window = std::make_unique<siptest::RecordingMainDlg>();
    }

    // Downloads the directory once and waits until its reply has been handled.
    void Load()
    {
        window->LoadUsersDirectory();
        // Starting a request takes the reload timer away and handling the reply sets it again,
        // after success and failure alike. The check for null comes first, or the timer of the
        // previous load would pass for the new one and the wait would end at once.
        ASSERT_EQ(window->Timer(IDT_DIRECTORY_RELOAD), nullptr);
        ASSERT_TRUE(e2e::waitUntil([&] { return window->Timer(IDT_DIRECTORY_RELOAD) != nullptr; }, 10000));
    }
    // Valid after Load only, as no timer exists while a request is under way. The interval is in
    // milliseconds.
    int ReloadSeconds() const { return window->Timer(IDT_DIRECTORY_RELOAD)->interval() / 1000; }

    // Joined without a separator, so dataDir has to end with one.
    QString ContactsPath() const { return appSettings.dataDir + QStringLiteral("Contacts.xml"); }

    // Reads the file and not the list in the window, so a change that was never saved shows up as
    // a failure.
    std::vector<ContactEntry> Stored() const
    {
        std::vector<ContactEntry> read;
        EXPECT_EQ(ContactsFile::Read(ContactsPath(), read), ContactsFile::ReadResult::Read);
        return read;
    }
    // One line per contact, such as "Ann 100 1", where the last digit is 1 for a directory entry
    // and 0 for the user's own. Sorted, so the order in the file does not matter.
    QStringList StoredSummary() const
    {
        QStringList out;
        for (const ContactEntry& c : Stored())
            out << QStringLiteral("%1 %2 %3").arg(c.name, c.number).arg(c.directory ? 1 : 0);
        out.sort();
        return out;
    }
    // The directory flag keeps its default, so the contact counts as the user's own and must
    // survive every merge.
    void AddOwnContact(const char* name, const char* number)
    {
        ContactEntry c;
        c.name = QLatin1String(name);
        c.number = QLatin1String(number);
        ASSERT_TRUE(window->pageContacts->StoreContact(c, true, true, nullptr, QString(), true));
    }

    QTemporaryDir root;
    std::unique_ptr<siptest::RecordingMainDlg> window;
};

} // namespace

TEST_F(UsersDirectory, EveryReplyFormatLandsAsDirectoryContacts)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    appSettings.usersDirectory = server.url(QStringLiteral("/dir"));
    Open();
    // The last number is the time until the next download in seconds. Without a hint it is 3600;
    // the JSON refresh of 120 is used as given, the XML refresh of 30 is raised to 60, and
    // max-age=600 in the header counts when the body says nothing.
    const struct {
        HttpRoute reply;
        QStringList contacts;
        int reload;
    } cases[] = {
        {{200, "Name,Number\nAnn,100\n", kCsvType}, {u"Ann 100 1"_qs}, 3600},
        {{200, R"({"refresh":120,"items":[{"name":"Bob","number":"200"}]})"}, {u"Bob 200 1"_qs}, 120},
        {{200, "<contacts refresh=\"30\"><contact name=\"Cy\" number=\"300\"/></contacts>"}, {u"Cy 300 1"_qs}, 60},
        {{200, "<YealinkIPPhoneBook><Menu><Unit Name=\"Di\" Phone1=\"400\"/></Menu></YealinkIPPhoneBook>",
          {{QStringLiteral("Cache-Control"), QStringLiteral("public, max-age=600")}}},
         {u"Di 400 1"_qs}, 600},
        {{200, "<IPPhoneDirectory><DirectoryEntry><Name>Ed</Name><Telephone>500</Telephone></DirectoryEntry></IPPhoneDirectory>"},
         {u"Ed 500 1"_qs}, 3600},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("/dir"), c.reply);
        Load();
        // The same window goes through all cases, so each summary also shows that the contacts of
        // the previous reply are gone.
        EXPECT_EQ(StoredSummary(), c.contacts) << c.reply.body.constData();
        EXPECT_TRUE(FileBytes(ContactsPath()).contains("directory=\"1\""));
        EXPECT_EQ(ReloadSeconds(), c.reload) << c.reply.body.constData();
    }
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("csv*")}, QDir::AllEntries | QDir::Hidden).join(u' ').toStdString(), "")
        << "the CSV reply's temporary file is gone";
}

TEST_F(UsersDirectory, FailedRepliesLeaveTheContactsAlone)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    appSettings.usersDirectory = server.url(QStringLiteral("/dir"));
    Open();
    // Has the same number as Ann in the directory on purpose: the two must stay separate entries.
    AddOwnContact("Mine", "100");
    server.route(QStringLiteral("/dir"), {200, R"([{"name":"Ann","number":"100"},{"name":"Bob","number":"200"}])"});
    Load();
    ASSERT_EQ(StoredSummary(), (QStringList{u"Ann 100 1"_qs, u"Bob 200 1"_qs, u"Mine 100 0"_qs}));
    const QByteArray before = FileBytes(ContactsPath());

    // The ways a reply can fail: an error status although the body is valid JSON, an HTML page
    // sent with status 200, JSON that breaks off, and CSV with none of the columns needed. None
    // may be taken for an empty directory, which would remove Ann and Bob.
    const HttpRoute failures[] = {
        {404, "[]"},
        {200, "<html><body>Internal error</body></html>"},
        {200, "{\"items\":[{\"name\":"},
        {200, "First,Last\nA,B\n", kCsvType},
    };
    for (const HttpRoute& failure : failures) {
        server.route(QStringLiteral("/dir"), failure);
        Load();
        // Compared byte by byte, so even a rewrite with the same contacts in another form would be
        // noticed.
        EXPECT_EQ(FileBytes(ContactsPath()), before) << failure.body.constData();
        // The list in memory must keep its three entries too, not just the file.
        EXPECT_EQ(window->pageContacts->ListOrder().size(), 3u) << failure.body.constData();
    }
    EXPECT_EQ(ReloadSeconds(), 3600);

    // A later reply without Ann removes her, not the user's own contact with her number.
    server.route(QStringLiteral("/dir"), {200, R"([{"name":"Bob","number":"200"}])"});
    Load();
    EXPECT_EQ(StoredSummary(), (QStringList{u"Bob 200 1"_qs, u"Mine 100 0"_qs}));

    // The same reply again: the file is not written at all.
    const QByteArray bytes = FileBytes(ContactsPath());
    const QDateTime written = QFileInfo(ContactsPath()).lastModified();
    // Longer than a second, so that a write would change the time stamp even where the file system
    // stores whole seconds.
    QTest::qWait(1100);
    Load();
    EXPECT_EQ(FileBytes(ContactsPath()), bytes);
    EXPECT_EQ(QFileInfo(ContactsPath()).lastModified(), written);
}

TEST_F(UsersDirectory, ADamagedContactsFileSurvivesAMerge)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    appSettings.usersDirectory = server.url(QStringLiteral("/dir"));
    // Breaks off inside an attribute, so the file cannot be read as XML. It is written before the
    // window opens and loads it.
    const QByteArray damaged = "<?xml version=\"1.0\"?>\r\n<contacts><contact name=\"Half";
    PutFile(ContactsPath(), damaged);
    Open();
    server.route(QStringLiteral("/dir"), {200, R"([{"name":"Ann","number":"100"}])"});
    Load();
    // The original bytes may still be in the contacts file or in any other file of the data
    // folder; the test does not fix the name of a copy. What must not happen is that the merge
    // overwrites the only one.
    bool kept = FileBytes(ContactsPath()) == damaged;
    for (const QFileInfo& f : QDir(appSettings.dataDir).entryInfoList(QDir::Files))
        kept = kept || FileBytes(f.filePath()) == damaged;
    EXPECT_TRUE(kept) << "the damaged bytes are somewhere in the data folder";
}

TEST_F(UsersDirectory, AccountValuesReachTheServerEncodedAndThePasswordOnlyOverHttps)
{
    HttpTestServer secure(true);
    HttpTestServer plain;
    ASSERT_TRUE(secure.start());
    ASSERT_TRUE(plain.start());
    // Makes the client accept the certificate of the local HTTPS server. It has to be set before
    // the first secure request.
    qputenv("SSL_CERT_FILE", QFile::encodeName(secure.caFile()));
    appSettings.accountId = 1;
    appSettings.currentAccount.server = QStringLiteral("pbx.test");
    appSettings.currentAccount.username = QStringLiteral("ann lee");
    // The "&" would end the query value if it were sent unencoded.
    appSettings.currentAccount.password = QStringLiteral("s&cret");
    secure.route(QStringLiteral("/d"), {200, "[]"});
    plain.route(QStringLiteral("/d"), {200, "[]"});
    // Both placeholder forms in one address: the three %s take user name, password and server, the
    // names in braces are replaced by name, including the MD5 of the password.
    const QString query = QStringLiteral("/d?u=%s&p=%s&s=%s&n={username}&w={password}&m={md5_password}&h={server}");
    Open();
    std::mutex logLock;
    QStringList logged;
    // The sink may be called from another thread, hence the lock around the list.
    Log::setSink([&](int, const char*, const QString& text) {
        std::lock_guard<std::mutex> lock(logLock);
        logged << text;
    });

    appSettings.usersDirectory = secure.url(query);
    Load();
    ASSERT_EQ(secure.requests().size(), 1u);
    // The space becomes %20 and the "&" becomes %26. The dot of the server name is encoded in the
    // %s form but left alone in the braces form, so the two expected values differ.
    EXPECT_EQ(secure.requests()[0].target,
              QLatin1String("/d?u=ann%20lee&p=s%26cret&s=pbx%2etest&n=ann%20lee&w=s%26cret&m=") + QString::fromLatin1(GetMD5(QStringLiteral("s&cret")))
                  + QLatin1String("&h=pbx.test"));

    appSettings.usersDirectory = plain.url(query);
    Load();
    ASSERT_EQ(plain.requests().size(), 1u);
    // Over plain HTTP the password and its MD5 are left empty, while user name and server are sent
    // as before.
    EXPECT_EQ(plain.requests()[0].target, QLatin1String("/d?u=ann%20lee&p=&s=pbx%2etest&n=ann%20lee&w=&m=&h=pbx.test"));

    // The shortcut actions: callURL requests, popURL opens; the same rules for the password.
    QStringList opened;
    UrlOpener::setHandler([&](const QUrl& url) { opened << url.toString(QUrl::FullyEncoded); return true; });
    // The second field of a shortcut is the address here. {extension} gives the user name, and
    // {callerid} comes out empty.
    ExecuteShortcut({QStringLiteral("s"), secure.url(QStringLiteral("/d?c={password}&e={extension}&id={callerid}")), QStringLiteral("callURL")});
    ASSERT_TRUE(e2e::waitUntil([&] { return secure.requests().size() == 2; }, 10000));
    EXPECT_EQ(secure.requests()[1].target, QLatin1String("/d?c=s%26cret&e=ann%20lee&id="));
    // popURL goes to the opener, not to the server, yet the plain address must lose the password
    // in the same way.
    ExecuteShortcut({QStringLiteral("s"), plain.url(QStringLiteral("/d?c={password}")), QStringLiteral("popURL")});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(QLatin1String("/d?c="))) << opened[0].toStdString();

    // Taken out before the lines are read, so nothing is added during the loop and the sink does
    // not outlive the variables it captures.
    Log::setSink({});
    const QString md5 = QString::fromLatin1(GetMD5(QStringLiteral("s&cret")));
    // Looks for the password as typed, encoded and as MD5, and for the start of the query, so a
    // whole logged address is caught as well.
    for (const QString& line : logged)
        for (const QString& secret : {QStringLiteral("s&cret"), QStringLiteral("s%26cret"), md5, QStringLiteral("/d?")})
            EXPECT_FALSE(line.contains(secret)) << "logged: " << line.toStdString();
    EXPECT_TRUE(logged.join(u'\n').contains(QLatin1String("plain http"))) << "the refused password is logged, without its value";
}

TEST_F(UsersDirectory, ImportFormsMergeByNumberAndExportsStartWithTheirBytes)
{
    Open();
    // Shares its number with Ann in the CSV file, so the import has to update this contact instead
    // of adding a third.
    AddOwnContact("Old Name", "555");
    const QString csv = root.filePath(QStringLiteral("book.csv"));
    // Starts with a UTF-8 byte order mark, which must not become part of the first title. There is
    // no Number column, so the mobile number serves as the number. The last row has empty fields
    // only and gives no contact, hence two stored entries.
    PutFile(csv, "\xEF\xBB\xBFGiven Name,Family Name,Mobile Phone\r\nAnn,Lee,555\r\nBo,,600\r\n,,\r\n");
    Contacts::SetImportPathProvider([&] { return csv; });
    window->pageContacts->ImportContacts();
    std::vector<ContactEntry> stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    for (const ContactEntry& c : stored) {
        if (c.number == u"555") {
            EXPECT_EQ(c.name, QLatin1String("Old Name")) << "only the file's fields are updated";
            EXPECT_EQ(c.firstname, QLatin1String("Ann"));
            EXPECT_EQ(c.mobile, QLatin1String("555"));
            EXPECT_EQ(c.lastname, QLatin1String("Lee"));
            EXPECT_FALSE(c.directory);
        } else {
            // Bo is new: the number is taken from the mobile column, and the name from the given
            // name alone.
            EXPECT_EQ(c.number, QLatin1String("600"));
            EXPECT_EQ(c.name, QLatin1String("Bo"));
        }
    }
    const QByteArray afterFirst = FileBytes(ContactsPath());
    const QDateTime written = QFileInfo(ContactsPath()).lastModified();
    // Same reason as for the directory: a second write would otherwise share the time stamp of the
    // first.
    QTest::qWait(1100);
    window->pageContacts->ImportContacts();
    EXPECT_EQ(FileBytes(ContactsPath()), afterFirst) << "the same file twice changes nothing";
    EXPECT_EQ(QFileInfo(ContactsPath()).lastModified(), written);

    QStringList boxes;
    MessageBox::setObserver([&](const QString& text) { boxes << text; });
    // Has a name but no column with a number, so no contact could be matched; the import reports
    // it and leaves the file as it was.
    PutFile(csv, "Name,Email\nAnn,a@b\n");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    window->pageContacts->ImportContacts();
    EXPECT_EQ(boxes, QStringList{u"Unknown format"_qs});
    EXPECT_EQ(FileBytes(ContactsPath()), afterFirst);

    // Exports: CSV with its mark and titles; XML a copy of the contacts file, ".xml" added.
    bool asXml = false;
    QString target = root.filePath(QStringLiteral("out"));
    // Captures asXml and target by reference, so the later exports just change the variables. The
    // path has no extension, which the export adds according to the chosen form.
    Contacts::SetExportPathProvider([&](bool* xml) { *xml = asXml; return target; });
    window->pageContacts->ExportContacts();
    EXPECT_TRUE(FileBytes(target + QStringLiteral(".csv"))
                    .startsWith("\xEF\xBB\xBFName,Number,First Name,Last Name,Phone Number,Mobile Number,E-mail Address,"
                                "Address,City,State,Postal Code,Comment,Id,Info,Presence,Directory,Starred\n"));
    asXml = true;
    window->pageContacts->ExportContacts();
    // afterFirst still holds because the rejected import wrote nothing.
    EXPECT_EQ(FileBytes(target + QStringLiteral(".xml")), afterFirst);

    // An export that cannot be written says so.
    target = root.filePath(QStringLiteral("no/such/folder/out.csv"));
    asXml = false;
    MessageBox::setNextAnswer(QMessageBox::Ok);
    window->pageContacts->ExportContacts();
    // One box from the unknown format and one from this export, so the two exports before it
    // succeeded without a message.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith(QLatin1String("Cannot write the file "))) << boxes[1].toStdString();
    // These providers are static and hold references to local variables, so they are removed
    // before the test ends.
    Contacts::SetImportPathProvider({});
    Contacts::SetExportPathProvider({});
}

TEST_F(UsersDirectory, UpdateCheckOffersOnlyANewerVersionsWebPage)
{
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    Open();
    QStringList boxes, opened;
    MessageBox::setObserver([&](const QString& text) { boxes << text; });
    UrlOpener::setHandler([&](const QUrl& url) { opened << url.toString(); return true; });

    // No address (the default build): nothing is requested, nothing stored.
    appSettings.updatesInterval = QStringLiteral("always");
    appSettings.checkUpdatesTime = 5;
    window->RunUpdateSchedule();
    window->CheckForUpdates();
    // A request that must not come can only be waited for; this gives it time to reach the server.
    QTest::qWait(300);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(appSettings.checkUpdatesTime, 5);

    UpdateServerAddress() = server.base();
    // Serves one body and runs a single check. The answer Yes is set beforehand, so any offer made
    // would also open its page; NoButton at the end takes back an answer that was not used, or it
    // would reach the next box.
    const auto check = [&](const QByteArray& body) {
        const size_t asked = server.requests().size();
        server.route(QStringLiteral("/softphone-update.txt"), {200, body});
        boxes.clear();
        MessageBox::setNextAnswer(QMessageBox::Yes);
        window->RunUpdateSchedule();
        // The server has seen the request before the client has read the reply, so the count alone
        // does not show that the handling is done.
        EXPECT_TRUE(e2e::waitUntil([&] { return server.requests().size() == asked + 1; }, 10000));
        QTest::qWait(300);  // the reply's handling
        MessageBox::setNextAnswer(QMessageBox::NoButton);
    };
    // The body is read by lines: the page to open, the version, then the notes that are shown
    // below the question.
    check("https://example.test/download\n99.0\nBetter calls.\n");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QLatin1String("Do you want to update now?\r\n\r\nBetter calls."));
    EXPECT_EQ(opened, QStringList{u"https://example.test/download"_qs});
    EXPECT_NE(appSettings.checkUpdatesTime, 5);
    // The server records the target without the host, so it is joined to the base address again
    // before it is taken apart.
    const QUrl asked(server.url(server.requests().back().target));
    EXPECT_EQ(asked.path(), QLatin1String("/softphone-update.txt"));
    EXPECT_EQ(QUrlQuery(asked).queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded), QLatin1String("Veskara phone"));

    // Each body lacks one condition for an offer: an older version, the version running now, a
    // version that is not all numbers, a page that is a local file, and an address that merely
    // begins with the letters http.
    for (const char* body : {"https://example.test/download\n0.0.1\nold\n", "https://example.test/download\n" VESKARA_VERSION "\nsame\n",
                             "https://example.test/download\n1.x\nbad\n", "file:///tmp/x\n99.0\n\n", "httpfoo\n99.0\nnotes\n"}) {
        check(body);
        EXPECT_TRUE(boxes.isEmpty()) << body;
    }
    // opened is not cleared between the checks, so 1 is still the page of the first offer.
    EXPECT_EQ(opened.size(), 1) << "nothing else was opened";

    // The address is still set, so the interval alone has to keep the request back.
    appSettings.updatesInterval = QStringLiteral("never");
    const size_t before = server.requests().size();
    window->RunUpdateSchedule();
    QTest::qWait(300);
    EXPECT_EQ(server.requests().size(), before);
}
