// The users directory's replies: CSV (by its content type), JSON and the three XML forms read
// into directory contacts; pages that are no directory fail; the reload interval.
#include "contacts/DirectoryReply.h"

#include <gtest/gtest.h>

namespace {

// Declares JSON but also goes with the XML bodies below, so those are told apart by their content.
// CSV is the one format that needs its own content type, given by kCsv.
const QString kPlain = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n");
const QString kCsv = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=utf-8\r\n\r\n");

// The field names are listed in the order the parser records them. They are compared as one joined
// string, so a changed order fails as well as a missing name.
struct Expected {
    const char* name;
    const char* number;
    QStringList fields;
};

// The two ASSERTs guard the loop: entries are indexed by the expected count, and a shorter reply
// would be read past its end. They leave this helper, not the test that called it.
void ExpectEntries(const DirectoryReply& reply, const std::vector<Expected>& expected, const char* what)
{
    ASSERT_TRUE(reply.ok) << what;
    ASSERT_EQ(reply.entries.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const ContactWithFields& c = *reply.entries[i];
        EXPECT_EQ(c.name.toStdString(), expected[i].name) << what << " " << i;
        EXPECT_EQ(c.number.toStdString(), expected[i].number) << what << " " << i;
        EXPECT_EQ(c.fields.join(u',').toStdString(), expected[i].fields.join(u',').toStdString()) << what << " " << i;
        EXPECT_TRUE(c.directory) << what;
    }
}

} // namespace

TEST(DirectoryReply, EachFormatGivesDirectoryContacts)
{
    ExpectEntries(ParseDirectoryReply(200, kPlain, R"({"refresh":120,"items":[{"name":"Ann","number":"100"}]})"),
                  {{"Ann", "100", {"name", "number"}}}, "json object");
    ExpectEntries(ParseDirectoryReply(200, kPlain, R"([{"name":"Bob","telephone":"200"}])"),
                  {{"Bob", "200", {"name", "number"}}}, "json array, telephone as the number");
    // Without a name or number the phone serves as both: "300" fills them, yet "name" is not among
    // the recorded fields. The number 1 is accepted for presence, while text for starred and a
    // number for email leave no field.
    ExpectEntries(ParseDirectoryReply(200, kPlain, R"([{"phone":"300","presence":1,"starred":"1","email":5}])"),
                  {{"300", "300", {"number", "phone", "presence"}}}, "json kinds");
    ExpectEntries(ParseDirectoryReply(200, kPlain,
                                      "<contacts refresh=\"30\"><contact name=\"Cy\" number=\"400\" presence=\"1\"/></contacts>"),
                  {{"Cy", "400", {"name", "number", "presence"}}}, "xml contacts");
    // Phone1 becomes the number and Phone3 the mobile. The Unit sits inside a Menu, so entries are
    // found below the root's direct children.
    ExpectEntries(ParseDirectoryReply(200, kPlain,
                                      "<YealinkIPPhoneBook><Menu Name=\"a\"><Unit Name=\"Di\" Phone1=\"500\" Phone3=\"501\"/>"
                                      "</Menu></YealinkIPPhoneBook>"),
                  {{"Di", "500", {"name", "number", "mobile"}}}, "yealink");
    // The first Telephone is the number and the second the phone. The name comes last in the list
    // although it comes first in the entry.
    ExpectEntries(ParseDirectoryReply(200, kPlain,
                                      "<CiscoIPPhoneDirectory><DirectoryEntry><Name>Ed</Name><Telephone>600</Telephone>"
                                      "<Telephone>601</Telephone></DirectoryEntry></CiscoIPPhoneDirectory>"),
                  {{"Ed", "600", {"number", "phone", "name"}}}, "cisco");
    // The mobile is the sole number column here, so 700 also becomes the contact's number, but
    // "number" is not recorded as a field. The NoNumber row has nothing to dial and is dropped.
    ExpectEntries(ParseDirectoryReply(200, kCsv, "Name,Mobile Phone\r\nFay,700\r\nNoNumber,\r\n"),
                  {{"Fay", "700", {"name", "mobile"}}}, "csv");
    // Three columns compete for two places. Phone gives the number 999, which also fills the
    // missing name, and Home Phone gives the phone 777, checked below; 888 is not used for either.
    ExpectEntries(ParseDirectoryReply(200, kCsv, "Home Phone,Phone Number,Phone\n777,888,999\n"),
                  {{"999", "999", {"number", "phone"}}}, "csv: Phone is the number, Home Phone before Phone Number");
    const DirectoryReply homePhone = ParseDirectoryReply(200, kCsv, "Home Phone,Phone Number,Phone\n777,888,999\n");
    EXPECT_EQ(homePhone.entries[0]->phone, QLatin1String("777"));

    const DirectoryReply withRefresh = ParseDirectoryReply(200, kPlain, R"({"refresh":120,"items":[]})");
    EXPECT_TRUE(withRefresh.ok);
    EXPECT_EQ(DirectoryReloadSeconds(withRefresh, 200, "x", kPlain), 120);
    // A refresh written as text is ignored. The headers carry no max-age either, so the interval
    // falls back to 3600 seconds.
    const DirectoryReply textRefresh = ParseDirectoryReply(200, kPlain, R"({"refresh":"120"})");
    EXPECT_TRUE(textRefresh.ok) << "no items: an empty directory";
    EXPECT_TRUE(textRefresh.entries.empty());
    EXPECT_EQ(DirectoryReloadSeconds(textRefresh, 200, "x", kPlain), 3600);
    // The XML attribute is text by nature and is read, but 30 lies below the minimum and is raised
    // to 60.
    const DirectoryReply thirty = ParseDirectoryReply(200, kPlain, "<contacts refresh=\"30\"/>");
    EXPECT_EQ(DirectoryReloadSeconds(thirty, 200, "x", kPlain), 60);
}

TEST(DirectoryReply, PagesThatAreNoDirectoryFail)
{
    // Several cases are near misses of accepted replies: the CSV body is well formed but arrives
    // as JSON, and items is an object where a missing or empty list would be a valid empty
    // directory. The entity case has to fail as a whole, not come back as a contact with an empty
    // number.
    const struct {
        int status;
        QString headers;
        QByteArray body;
        const char* what;
    } cases[] = {
        {404, kPlain, "[]", "404"},
        {200, kPlain, "", "empty"},
        {200, kPlain, "<html><body><h1>Server error</h1></body></html>", "html page"},
        {200, kPlain, "<!DOCTYPE html><html><body>oops</body></html>", "html with doctype"},
        {200, kPlain, "{\"items\":[{\"name\":\"x\"", "malformed json"},
        {200, kPlain, R"({"items":{"a":1}})", "items an object"},
        {200, kPlain, R"([1,2])", "elements not objects"},
        {200, kPlain, "42", "a number"},
        {200, kPlain, "Name,Number\nAnn,100\n", "csv without its content type"},
        {200, kCsv, "Name,Email\nAnn,a@b\n", "unknown csv format"},
        {200, kPlain, "<!DOCTYPE contacts [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><contacts><contact number=\"&x;\"/></contacts>",
         "external entity"},
        {200, kPlain, "<other><item/></other>", "another root without entries"},
    };
    for (const auto& c : cases) {
        const DirectoryReply reply = ParseDirectoryReply(c.status, c.headers, c.body);
        EXPECT_FALSE(reply.ok) << c.what;
        // A failed reply must carry no entries, so that a page broken off midway, like the
        // malformed JSON, cannot leave part of a directory behind.
        EXPECT_TRUE(reply.entries.empty()) << c.what;
    }
}

TEST(DirectoryReply, ReloadIntervalFromTheHeadersAndItsClamp)
{
    // This reply has no refresh value of its own, which leaves the interval to the headers.
    const DirectoryReply none = ParseDirectoryReply(200, kPlain, "[]");
    const auto headers = [](const char* cacheControl) {
        // The X header holds a max-age as a decoy. If it were taken, the no-cache case would give
        // 5 raised to 60 instead of the default 3600.
        return QStringLiteral("HTTP/1.1 200 OK\r\nCache-Control: %1\r\nX: max-age=5\r\n\r\n").arg(QLatin1String(cacheControl));
    };
    EXPECT_EQ(DirectoryReloadSeconds(none, 200, "[]", headers("public, max-age=600")), 600);
    // The interval is kept between one minute and one day: 999999 comes down to 86400, and 10 in
    // the next line goes up to 60.
    EXPECT_EQ(DirectoryReloadSeconds(none, 200, "[]", headers("max-age=999999")), 86400);
    EXPECT_EQ(DirectoryReloadSeconds(none, 200, "[]", headers("max-age=10")), 60);
    EXPECT_EQ(DirectoryReloadSeconds(none, 200, "[]", headers("no-cache")), 3600) << "another header's max-age is not taken";
    // After an error status the header is not used: 600 would be within the limits, but the
    // default applies.
    EXPECT_EQ(DirectoryReloadSeconds(none, 404, "", headers("max-age=600")), 3600);
}
