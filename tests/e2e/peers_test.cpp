// The test peers against each other: Kamailio answering sipp clients (registration,
// messages, presence and message summaries).
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/SipOptionsProbe.h"
#include "e2e/fixture/Sipp.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using e2e::Kamailio;
using e2e::Sipp;

namespace {

// A sipp client of the server: the scenario's requests go to Kamailio's UDP port.
void aimAt(Sipp& sipp, const Kamailio& server, const QString& user)
{
    // Credentials and message fields are left to the caller, since not every scenario here needs
    // them.
    sipp.setRemote(server.host(), server.port());
    sipp.setService(user);
    sipp.setKey(QStringLiteral("domain"), server.domain());
}

} // namespace

// Each case checks the exit status of sipp as well as the messages, because a status alone does
// not tell which answer came. A refusal gives 1 with uac_register.xml, which is written for
// success, but 0 with uac_register_refused.xml, which expects it.
TEST(KamailioPeer, AnswersRegister)
{
    Kamailio server;
    // Separator and escape characters of the user table, and UTF-8.
    server.addUser(QStringLiteral("dave"), QStringLiteral("p:ss\\w\u00f6rd"));
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());

    // The status is the exit code of sipp: 0 when the scenario ran through, 1 when a call failed.
    // All texts in shown must occur; an empty notShown means there is nothing to rule out.
    struct Case {
        const char* scenario;
        QString user;
        QString password;
        int status;
        QStringList shown;
        QString notShown;
    };
    const QString challenge = QStringLiteral("SIP/2.0 401 Unauthorized");
    const QString forbidden = QStringLiteral("SIP/2.0 403 Forbidden");
    const QString disabledHeader = QStringLiteral("P-Registrar-Error: Account disabled");
    // A wrong password is refused only after the 401 challenge, whereas the disabled user must get
    // the 403 without any challenge. The error header must appear for the disabled user and be
    // absent for the forbidden one.
    const Case cases[] = {
        {"uac_register.xml", "alice", server.password("alice"), 0, {challenge, "SIP/2.0 200 OK"}, {}},
        {"uac_register.xml", "dave", server.password("dave"), 0, {challenge, "SIP/2.0 200 OK"}, {}},
        {"uac_register.xml", "alice", "wrong", 1, {challenge, forbidden}, "SIP/2.0 200 OK"},
        {"uac_register.xml", "mallory", "any", 1, {challenge, forbidden}, "SIP/2.0 200 OK"},
        {"uac_register_refused.xml", Kamailio::disabledUser, "any", 0, {forbidden, disabledHeader}, challenge},
        {"uac_register_refused.xml", Kamailio::forbiddenUser, "any", 0, {forbidden}, "P-Registrar-Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.user + " / " + c.password));
        Sipp client(QString::fromLatin1(c.scenario));
        aimAt(client, server, c.user);
        client.setAuth(c.user, c.password);
        EXPECT_EQ(client.run(10s), c.status) << qPrintable(client.errorString());
        const QString messages = client.messages();
        for (const QString& text : c.shown)
            EXPECT_TRUE(messages.contains(text)) << qPrintable(text);
        // Every string contains the empty string, so without this guard the cases with no notShown
        // would fail.
        if (!c.notShown.isEmpty()) {
            EXPECT_FALSE(messages.contains(c.notShown)) << qPrintable(c.notShown);
        }
    }
}

// The order matters: bob's registration runs to its end, a listener takes over its port, and only
// then are messages sent. Of the three recipients, only bob has a registered contact.
TEST(KamailioPeer, RelaysMessagesToRegisteredUsersOnly)
{
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());

    // bob registers the port on which a message server then listens.
    Sipp registration(QStringLiteral("uac_register.xml"));
    aimAt(registration, server, QStringLiteral("bob"));
    registration.setAuth(QStringLiteral("bob"), server.password("bob"));
    // The registering client must have ended before the next one can bind the same port.
    ASSERT_EQ(registration.run(10s), 0);
    Sipp bob(QStringLiteral("uas_message.xml"));
    // The server relays to the contact that was registered, so a listener on another port would
    // get nothing.
    bob.setLocalPort(registration.port());
    ASSERT_TRUE(bob.startBackground()) << qPrintable(bob.errorString());

    struct Case {
        QString to;
        int status;
        QString answer;
    };
    // The 200 for bob comes from the listener through the server; the two refusals come from the
    // server itself and make the sender's scenario fail with status 1.
    const Case cases[] = {
        {"bob", 0, "SIP/2.0 200 OK"},
        {"carol", 1, "SIP/2.0 480 Temporarily Unavailable"}, // a user, not registered
        {"nobody", 1, "SIP/2.0 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.to));
        Sipp sender(QStringLiteral("uac_message.xml"));
        aimAt(sender, server, c.to);
        // The recipient's name is part of the text, so "Hello bob" at the listener shows that the
        // right message arrived.
        sender.setFields({{"Hello " + c.to}});
        EXPECT_EQ(sender.run(10s), c.status);
        EXPECT_TRUE(sender.messages().contains(c.answer)) << qPrintable(c.answer);
    }
    // Waiting for the listener to end ensures that its messages are complete before they are
    // searched.
    EXPECT_EQ(bob.wait(10s), 0);
    EXPECT_TRUE(bob.messages().contains("Hello bob"));
}

// For each event a watcher subscribes to carol's state first and a publisher then changes it, so
// the expected text has to arrive in a notification.
TEST(KamailioPeer, NotifiesPublishedStateToWatchers)
{
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());

    struct Case {
        QString event;
        const char* publisher;
        QStringList fields;
        QString notified;
    };
    // The fields are the values put into the publisher's scenario: "busy" in the presence row must
    // come back as the element <rpid:busy/>, and "yes" as the line Messages-Waiting: yes.
    const Case cases[] = {
        {"presence", "uac_publish_presence.xml", {"open", "busy", "In a meeting"}, "<rpid:busy/>"},
        {"message-summary", "uac_publish_mwi.xml", {"yes"}, "Messages-Waiting: yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.event));
        Sipp watcher(QStringLiteral("uac_subscribe.xml"));
        aimAt(watcher, server, QStringLiteral("carol"));
        watcher.setKey(QStringLiteral("event"), c.event);
        ASSERT_TRUE(watcher.startBackground()) << qPrintable(watcher.errorString());
        // The first NOTIFY tells the subscription is in place.
        ASSERT_TRUE(watcher.waitForMessage(QStringLiteral("Subscription-State: active")));

        Sipp publisher(QString::fromLatin1(c.publisher));
        aimAt(publisher, server, QStringLiteral("carol"));
        publisher.setFields({c.fields});
        EXPECT_EQ(publisher.run(10s), 0);
        // The publisher's success only shows that the server took the state; the watcher must also
        // finish its own scenario.
        EXPECT_EQ(watcher.wait(10s), 0);
        EXPECT_TRUE(watcher.messages().contains(c.notified));
    }
}

TEST(KamailioPeer, AnswersOverTls)
{
    Kamailio server({.tls = true});
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    EXPECT_NE(server.tlsPort(), 0);
    EXPECT_TRUE(QFile::exists(server.certificateFile()));
    // Only the start of the status line is compared, so the reason phrase may vary.
    EXPECT_TRUE(e2e::sendSipOptions(server.host(), server.tlsPort(), QStringLiteral("tls"), 5s)
                    .startsWith(QLatin1String("SIP/2.0 200")));
}
