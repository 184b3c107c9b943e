// The program downloads its users directory when the stack starts (a URL without account
// data) from a loopback server, and its contacts file then lists the directory's entries.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/PhoneRun.h"
#include "tests/support/HttpTestServer.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace e2e;

TEST(UsersDirectoryRun, TheStartDownloadsTheDirectoryIntoTheContactsFile)
{
    siptest::HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.route(QStringLiteral("/dir.json"), {200, R"({"items":[{"name":"Ann","number":"100","presence":0}]})"});
    Sandbox box;
    // The settings go in before StartPhone, because the download under test is triggered by the
    // start itself.
    WriteSettings(box, QStringLiteral("usersDirectory=%1\r\n").arg(server.url(QStringLiteral("/dir.json"))));
    Phone phone(box);
    StartPhone(phone, box, {});
    const QString contacts = box.programDir() + QStringLiteral("/Contacts.xml");
    // The download runs on its own after the start, so the file is polled for up to 15 seconds
    // until the served number 100 shows up.
    EXPECT_TRUE(waitUntil([&] { return readBytes(contacts).contains("number=\"100\""); }, 15000))
        << readBytes(contacts).constData();
    // Read at once, without a second wait: the directory mark has to arrive in the same write as
    // the number.
    EXPECT_TRUE(readBytes(contacts).contains("directory=\"1\""));
    // Fatal on mismatch because the checks below index the first request; a repeated download
    // fails here too.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, QLatin1String("/dir.json"));
    EXPECT_TRUE(server.requests()[0].headers[QStringLiteral("User-Agent")].toString().startsWith(QLatin1String("Veskara phone")));
    ExitPhone(phone, box);
}

TEST(UsersDirectoryRun, ADirectoryWithAccountDataWaitsForTheRegistration)
{
    siptest::HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.route(QStringLiteral("/dir.json"), {200, "[]"});
    Sandbox box;
    // Only %1 is replaced by arg(), so {username} reaches the settings literally, as the account
    // data that holds the download back.
    WriteSettings(box, QStringLiteral("usersDirectory=%1?u={username}\r\n").arg(server.url(QStringLiteral("/dir.json"))));
    Phone phone(box);
    StartPhone(phone, box, {});
    // An absent request cannot be polled for, so a premature one gets 1.5 seconds to arrive; qWait
    // keeps the event loop running meanwhile.
    QTest::qWait(1500);
    EXPECT_TRUE(server.requests().empty()) << "the local account never registers";
    ExitPhone(phone, box);
}
