// URL templates and the update check's pure rules: encoding, placeholders (the password
// only into https), the directory's "%s", version comparison, the update file and schedule.
#include "engine/UpdateCheck.h"
#include "engine/UrlTemplates.h"

#include "BuildConfig.h"
#include "engine/ErrorMessages.h"
#include "settings/Settings.h"
#include "settings/SipAddress.h"

#include <gtest/gtest.h>

// Readable failures.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class Templates : public ::testing::Test
{
protected:
    // appSettings is shared by the whole test program, so it is reset before being filled. The
    // account's values hold a blank, an ampersand and a two-byte letter, so a missing encoding
    // step shows in the result.
    void SetUp() override
    {
        appSettings = Settings();
        appSettings.accountId = 1;
        appSettings.currentAccount.server = QStringLiteral("pbx.test:5070");
        appSettings.currentAccount.username = QStringLiteral("ann lee");
        appSettings.currentAccount.password = QStringLiteral("p&ss wörd");
    }
    // Puts the defaults back so that later tests do not see this account.
    void TearDown() override { appSettings = Settings(); }
};

} // namespace

TEST(UrlEncode, KeepsOnlyTheUnreservedSet)
{
    // A blank becomes %20 and a plus %2b, so the two cannot be confused when decoded. Other
    // characters are encoded byte by byte from their UTF-8 form with lower-case hex digits, so é
    // gives %c3%a9.
    EXPECT_EQ(UrlEncode("a b+c"), QByteArray("a%20b%2bc"));
    EXPECT_EQ(UrlEncode("A~z!*()'"), QByteArray("A~z!*()'"));
    EXPECT_EQ(UrlEncode("/é&=?#%{}"), QByteArray("%2f%c3%a9%26%3d%3f%23%25%7b%7d"));
}

TEST_F(Templates, AccountPlaceholdersWithTheirEncoding)
{
    const QString https = ExpandAccountURLTemplate(
        QStringLiteral("https://{server}/d?u={username}&p={password}&m={md5_password}&v={version}&t={time}"));
    // The digest is taken from the password as typed, not from its URL-encoded form.
    const QString md5 = QString::fromLatin1(GetMD5(QStringLiteral("p&ss wörd")));
    EXPECT_EQ(md5.size(), 32);
    // The server goes in unencoded, so the colon still separates the port. The comparison stops at
    // "&t=" because the time differs from run to run.
    EXPECT_TRUE(https.startsWith(QStringLiteral("https://pbx.test:5070/d?u=ann%20lee&p=p%26ss%20w%c3%b6rd&m=") + md5
                                 + QStringLiteral("&v=" VESKARA_VERSION "&t=")))
        << https.toStdString();
    EXPECT_FALSE(https.contains(u'{'));

    // Plain http: the password and its digest stay empty.
    for (const char* plain : {"http://{server}/d?p={password}&m={md5_password}", "{server}/d?p={password}&m={md5_password}"}) {
        // The second template has no scheme and is treated like plain http: the password is given
        // out where the template itself says https.
        const QString out = ExpandAccountURLTemplate(QString::fromLatin1(plain));
        EXPECT_TRUE(out.endsWith(QLatin1String("/d?p=&m="))) << out.toStdString();
    }

    // The account's fields are still filled; the id 0 alone makes the server "localhost" and
    // empties the rest, even over https.
    appSettings.accountId = 0;
    EXPECT_EQ(ExpandAccountURLTemplate(QStringLiteral("https://{server}/q?u={username}&p={password}&m={md5_password}")),
              QLatin1String("https://localhost/q?u=&p=&m="));
}

TEST_F(Templates, CallPlaceholdersOnlyWithARemoteParty)
{
    SipAddressParts remote;
    ParseSipAddress(QStringLiteral("\"Bob & Co\" <sip:200@far.test;transport=tcp>"), remote);
    const QString tpl = QStringLiteral("http://{server}/c?e={extension}&id={callerid}&u={user}&n={number}&d={domain}&nm={name}");
    // {extension} is the account's user name and goes in as it is, blank included, while the
    // remote party's values are encoded, down to the dot in far%2etest.
    EXPECT_EQ(ExpandCallURLTemplate(tpl, &remote),
              QLatin1String("http://pbx.test:5070/c?e=ann lee&id=Bob%20%26%20Co&u=200&n=200&d=far%2etest&nm=Bob%20%26%20Co"));
    // Without a remote party its placeholders stay in the text as written, but the account's are
    // still filled in.
    EXPECT_EQ(ExpandCallURLTemplate(tpl, nullptr),
              QLatin1String("http://pbx.test:5070/c?e=ann lee&id={callerid}&u={user}&n={number}&d={domain}&nm={name}"));
    SipAddressParts noName;
    ParseSipAddress(QStringLiteral("sip:300@far.test"), noName);
    // With no display name the caller id falls back to the user part of the address.
    EXPECT_TRUE(ExpandCallURLTemplate(QStringLiteral("{callerid}"), &noName) == QLatin1String("300"));
    appSettings.currentAccount.server.clear();
    EXPECT_EQ(ExpandCallURLTemplate(QStringLiteral("{server}"), nullptr), QLatin1String("localhost"));
}

TEST_F(Templates, DirectoryPercentSAreFilledEncoded)
{
    // The first three %s take the user name, the password and the server, in that order. A fourth
    // %s and the %d stay untouched, so the template is not handled as a printf format. Unlike
    // {server}, the server is encoded here, its colon becoming %3a.
    EXPECT_EQ(UsersDirectoryURL(QStringLiteral("https://dir.test/%s/%s/%s/%s?x=%d")),
              QLatin1String("https://dir.test/ann%20lee/p%26ss%20w%c3%b6rd/pbx%2etest%3a5070/%s?x=%d"));
    // The password's %s is still used up, by an empty value, so the server keeps its third place
    // and two slashes meet.
    EXPECT_EQ(UsersDirectoryURL(QStringLiteral("http://dir.test/%s/%s/%s")),
              QLatin1String("http://dir.test/ann%20lee//pbx%2etest%3a5070"))
        << "no password over plain http";
    appSettings.currentAccount.username = QStringLiteral("{password}");
    // The braces of the user name are encoded to %7b and %7d, so nothing in the result reads as
    // {password}.
    EXPECT_EQ(UsersDirectoryURL(QStringLiteral("https://dir.test/%s")), QLatin1String("https://dir.test/%7bpassword%7d"))
        << "a value never becomes a placeholder";
}

TEST(UpdateCheck, VersionsAreStrictDottedDecimals)
{
    // Up to four parts are packed one byte each from the top, with missing parts as zero: 2.4.1
    // gives 0x02040100 and 2.5 gives 0x02050000, so comparing the numbers compares the versions. A
    // part above 255, as in 2.300, does not fit its byte and makes the whole text invalid.
    struct Case {
        const char* text;
        std::optional<quint32> value;
    } cases[] = {
        {"2.5", 0x02050000u},  {"2.4.1", 0x02040100u}, {"1.2.3.4", 0x01020304u}, {"255.0.0.255", 0xff0000ffu},
        {"1.2.3.4.5", {}},     {"2.300", {}},           {"0x10", {}},            {"1..2", {}},
        {"", {}},              {" 1", {}},               {"-1", {}},              {"1.2a", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseVersion(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(UpdateCheck, OnlyANewerVersionWithAWebPageIsOffered)
{
    const QString own = QStringLiteral("2.4.1");
    // The first line is the page, the second the version, and the rest the notes. A carriage
    // return after the version is tolerated and the final newline is dropped from the notes.
    const std::optional<UpdateOffer> offer =
        ParseUpdateReply(200, "https://example.test/dl\n2.5\r\nFixes.\nMore fixes.\n", own);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->url, QLatin1String("https://example.test/dl"));
    EXPECT_EQ(offer->notes, QLatin1String("Fixes.\nMore fixes."));

    const char* none[] = {
        "https://example.test/dl\n2.4.1\nsame\n",   "https://example.test/dl\n2.4.0.9\nolder\n",
        "https://example.test/dl\n2.5",              "https://example.test/dl\n1.2.3.4.5\n",
        "https://example.test/dl\n2.300\n",          "\n2.5\n",
        "ftp://example.test/dl\n2.5\n",              "httpx\n2.5\n",
        "http:relative\n2.5\n",                     "javascript:alert(1)\n9.0\n",
    };
    for (const char* body : none)
        EXPECT_FALSE(ParseUpdateReply(200, body, own)) << body;
    // The body would be a valid offer, so it is the status 404 that refuses it.
    EXPECT_FALSE(ParseUpdateReply(404, "https://example.test/dl\n9.0\n\n", own));
}

TEST(UpdateCheck, ScheduleAndAddress)
{
    // Times are in seconds. An empty setting means a week, and the interval has to be exceeded:
    // after exactly 7 * 86400 = 604800 s no check is due, one second later it is.
    const qint64 now = 1'800'000'000;
    EXPECT_FALSE(UpdateCheckDue(QStringLiteral("never"), 0, now));
    // Due even when the last check was this very second. The value 1,800,000,000 still fits a
    // 32-bit int, so the cast loses nothing.
    EXPECT_TRUE(UpdateCheckDue(QStringLiteral("always"), int(now), now));
    EXPECT_TRUE(UpdateCheckDue(QString(), now - 7 * 86400 - 1, now));
    EXPECT_FALSE(UpdateCheckDue(QString(), now - 7 * 86400, now));
    EXPECT_TRUE(UpdateCheckDue(QStringLiteral("daily"), now - 86401, now));
    EXPECT_FALSE(UpdateCheckDue(QStringLiteral("monthly"), now - 29 * 86400, now));
    EXPECT_TRUE(UpdateCheckDue(QStringLiteral("quarterly"), now - 91 * 86400, now));

    EXPECT_TRUE(UpdateCheckURL(QString()).isEmpty());
    EXPECT_TRUE(UpdateCheckURL(QStringLiteral("ftp://up.test")).isEmpty());
    // Scheme, host and port are kept from the given address, but its path is replaced by the fixed
    // file name, so "/whatever" disappears.
    EXPECT_EQ(UpdateCheckURL(QStringLiteral("https://up.test/whatever")),
              QLatin1String("https://up.test/softphone-update.txt?version=" VESKARA_VERSION "&client=Veskara%20phone"));
    EXPECT_EQ(UpdateCheckURL(QStringLiteral("http://127.0.0.1:8080")),
              QLatin1String("http://127.0.0.1:8080/softphone-update.txt?version=" VESKARA_VERSION "&client=Veskara%20phone"));
    EXPECT_TRUE(UpdateServerAddress().isEmpty()) << "a default build asks no server";
}
