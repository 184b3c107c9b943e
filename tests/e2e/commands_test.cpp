// Commands from outside as the running program gets them: URLs of any letter case never
// reach the account and password switches, and each argument of the command line stays
// whole.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Sipp.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace e2e;

namespace {

// The stored password of an account section, as the settings file holds it.
QString StoredPassword(const Sandbox& box, int account)
{
    const QString ini = readUtf16(box.iniPath());
    const QRegularExpression section(QStringLiteral("\\[Account%1\\]\\r\\n((?:[^\\[][^\\r]*\\r\\n)*)").arg(account));
    const QString body = section.match(ini).captured(1);
    return QRegularExpression(QStringLiteral("(?m)^password=(.*)\\r$")).match(body).captured(1);
}

} // namespace

TEST(Commands, UrlsOfEveryLetterCaseCannotSetAPassword)
{
    Sandbox box;
    WriteSettings(box, QStringLiteral("[Account1]\r\nlabel=Work\r\ndomain=127.0.0.1\r\nusername=alice\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {});
    // The user's own command line may store it.
    EXPECT_EQ(run(box, {QStringLiteral("/account:1"), QStringLiteral("/password:first")}).exitCode, 0);
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("account-password 1"))) << box.trace().join('\n').toStdString();
    const QString stored = StoredPassword(box, 1);
    ASSERT_FALSE(stored.isEmpty()) << readUtf16(box.iniPath()).toStdString();

    const QStringList schemes = {QStringLiteral("qfon:"), QStringLiteral("QFON:"), QStringLiteral("Qfon:"),
                                 QStringLiteral("qFoN:"), QStringLiteral("SIP:"),  QStringLiteral("Tel:"),
                                 QStringLiteral("CallTo:")};
    int refused = 0;
    for (const QString& scheme : schemes) {
        SCOPED_TRACE(scheme.toStdString());
        EXPECT_EQ(run(box, {scheme + QStringLiteral("/account:1 /password:second")}).exitCode, 0);
        EXPECT_TRUE(box.waitForTrace(QStringLiteral("command-refused"), ++refused)) << box.trace().join('\n').toStdString();
        EXPECT_EQ(StoredPassword(box, 1), stored);
    }
    EXPECT_EQ(box.traceCount(QStringLiteral("account-password")), 1);
    EXPECT_EQ(box.traceCount(QStringLiteral("account-switch")), 0);
    ExitPhone(phone, box);
    EXPECT_EQ(StoredPassword(box, 1), stored);
}

// A number with a blank, given as one argument, is dialled as one number; only a further
// argument is a message text.
TEST(Commands, EachArgumentStaysWhole)
{
    Sipp peer(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    // An account without a server: its numbers are cleaned and go to its domain.
    WriteSettings(box, QStringLiteral("accountId=1\r\n[Account1]\r\nlabel=Direct\r\ndomain=127.0.0.1:%1\r\nusername=alice\r\n")
                           .arg(peer.port()));
    Phone phone(box);
    StartPhone(phone, box, {});
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("account-added"))) << box.trace().join('\n').toStdString();
    EXPECT_EQ(run(box, {QStringLiteral("555 1234")}).exitCode, 0);
    EXPECT_TRUE(peer.waitForMessage(QStringLiteral("INVITE sip:5551234@127.0.0.1:%1").arg(peer.port())))
        << peer.messages().toStdString() << box.trace().join('\n').toStdString();
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"))) << box.trace().join('\n').toStdString();
    EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
    EXPECT_EQ(peer.wait(), 0) << peer.messages().toStdString();
    EXPECT_EQ(box.traceCount(QStringLiteral("send-message")), 0) << box.trace().join('\n').toStdString();
    ExitPhone(phone, box);
    EXPECT_TRUE(readUtf16(box.iniPath()).contains(QStringLiteral("[Dialed]\r\n0=555 1234\r\n")))
        << readUtf16(box.iniPath()).toStdString();
}
