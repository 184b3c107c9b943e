// Registration results, instant messages, message waiting and buddy presence as the running
// program reports them, against Kamailio, sipp and a second program.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/IdleSession.h"
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/Sipp.h"

#include <QFile>
#include <gtest/gtest.h>


using namespace e2e;
using namespace std::chrono_literals;

namespace {

// Every test starts its own Kamailio and one or more copies of the program, each in its own
// sandbox, and judges the program by the lines of its trace. RegisteredPhone returns from start()
// only when the trace shows the registrar's 200, so that whatever a test sends next finds a
// registered phone. The events come from a second phone driven through run(), from sipp scenarios,
// or from a private session bus. The trace keeps growing, so a test that expects a line again
// notes the earlier count or position first.
struct RegisteredPhone {
    Sandbox box;
    Phone phone{box};
    quint16 port = freeLoopbackPort();

    /// extra: more lines of the settings section; accountExtra: of the account's section.
    bool start(const Kamailio& server, const QString& user, const Environment& env = {}, const QString& extra = {},
               const QString& accountExtra = {})
    {
        // accountExtra is simply appended, so it falls into the account's section only as long as
        // phoneSettings() ends with that section.
        if (!writeUtf16(box.iniPath(), server.phoneSettings(user, port, extra) + accountExtra))
            return false;
        phone.start({}, env);
        // True means registered, not merely running; it is false as well when the registrar
        // refuses the account, since no 200 comes then.
        return box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000);
    }
};

} // namespace

// Each account gets a sandbox of its own, so a status line cannot be left over from the row
// before.
TEST(ImEvents, RegistrationResultsInTheStatus)
{
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    const struct {
        QString user;
        const char* status;
    } cases[] = {
        {Kamailio::disabledUser, "status Account disabled"},
        {Kamailio::forbiddenUser, "status Incorrect Password"},
        {QStringLiteral("alice"), "status Online"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.user));
        Sandbox box;
        // RegisteredPhone would not do here: it waits for a 200, which the first two accounts are
        // not meant to get.
        ASSERT_TRUE(writeUtf16(box.iniPath(), server.phoneSettings(c.user, freeLoopbackPort())));
        Phone phone(box);
        phone.start();
        EXPECT_TRUE(box.waitForTrace(QLatin1String(c.status), 1, 15000)) << qPrintable(box.trace().join(u'\n'));
    }
}

TEST(ImEvents, MessagesBetweenPhonesAndFromStrangers)
{
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    RegisteredPhone alice, bob;
    ASSERT_TRUE(alice.start(server, QStringLiteral("alice")));
    ASSERT_TRUE(bob.start(server, QStringLiteral("bob")));

    // alice writes to bob through the server; bob's phone names her by her domain.
    EXPECT_TRUE(run(alice.box, {QStringLiteral("bob"), QStringLiteral("  Hello Bob  ")}).finished);
    // The text was sent with two blanks on either side; a single blank between the address and
    // "Hello" shows that the leading ones are gone.
    EXPECT_TRUE(bob.box.waitForTrace(QStringLiteral("pager alice@veskara.test Hello Bob"), 1, 10000))
        << qPrintable(bob.box.trace().join(u'\n'));

    // A message to nobody (the server answers 404) comes back as a failure for that recipient;
    // the stack gives no reason phrase for it.
    EXPECT_TRUE(run(alice.box, {QStringLiteral("nobody"), QStringLiteral("Are you there?")}).finished);
    // The recipient was given as plain "nobody"; the trace names it with the account's domain.
    EXPECT_TRUE(alice.box.waitForTrace(QStringLiteral("pager-status nobody@veskara.test Not delivered"), 1, 10000))
        << qPrintable(alice.box.trace().join(u'\n'));

    // The sender's address depends on the way taken: through the registrar sipp appears under the
    // server's domain, straight to the phone's port under 127.0.0.1.
    const struct {
        const char* name;
        bool throughServer;
        const char* type;
        const char* text;
        const char* expected;  // null: refused
    } cases[] = {
        {"relayed by the registrar", true, "text/plain", "relayed", "pager sipp@veskara.test relayed"},
        {"straight from an address", false, "text/plain;charset=UTF-8", "straight", "pager sipp@127.0.0.1 straight"},
        {"html", false, "text/html", "<b>bold</b>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sipp sender(QStringLiteral("uac_message_typed.xml"));
        if (c.throughServer)
            sender.setRemote(server.host(), server.port());
        else
            sender.setRemote(QStringLiteral("127.0.0.1"), bob.port);
        sender.setService(QStringLiteral("bob"));
        sender.setKey(QStringLiteral("type"), QLatin1String(c.type));
        sender.setFields({{QLatin1String(c.text)}});
        // The exit code is judged only for the rows that are delivered; for the refused one the
        // 415 in sipp's log is the proof.
        const int result = sender.run();
        if (c.expected) {
            EXPECT_EQ(result, 0) << qPrintable(sender.messages());
            EXPECT_TRUE(bob.box.waitForTrace(QLatin1String(c.expected), 1, 5000))
                << qPrintable(bob.box.trace().join(u'\n'));
        } else {
            // The stack itself refuses other content types.
            EXPECT_GE(sender.findMessage(QStringLiteral("SIP/2.0 415 ")), 0) << qPrintable(sender.messages());
        }
    }
    // The html message never reached the window.
    EXPECT_TRUE(bob.box.trace().filter(QStringLiteral("bold")).isEmpty());
}

// One phone receives the three summaries in turn, so each must change the button: none, waiting,
// none, waiting. The last row shows that the value's case does not matter.
TEST(ImEvents, MessageWaitingFollowsTheSummary)
{
    // An account with a voicemail number shows the voicemail button, lit or not.
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    RegisteredPhone phone;
    ASSERT_TRUE(phone.start(server, QStringLiteral("alice"), {}, {}, QStringLiteral("voicemailNumber=*97\r\n")));
    // Fixes the unlit starting state and puts its line into the trace before the loop takes its
    // first position.
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("voicemail-button none"), 1, 5000))
        << qPrintable(phone.box.trace().join(u'\n'));
    const struct {
        const char* value;
        const char* button;
    } cases[] = {{"yes", "voicemail-button waiting"}, {"no", "voicemail-button none"}, {"YES", "voicemail-button waiting"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Only lines after this position count. Without it the row "no" would be satisfied by the
        // "voicemail-button none" written at the start.
        const int before = phone.box.trace().size();
        Sipp notifier(QStringLiteral("notify_mwi.xml"));
        notifier.setRemote(QStringLiteral("127.0.0.1"), phone.port);
        notifier.setService(QStringLiteral("alice"));
        notifier.setFields({{QLatin1String(c.value)}});
        EXPECT_EQ(notifier.run(), 0) << qPrintable(notifier.messages());
        // What the button shows after this summary.
        QString shown;
        // The result of the wait can be ignored: if no line comes within 5 s, shown stays empty
        // and the comparison below fails.
        waitUntil([&] {
            const QStringList lines = phone.box.trace().mid(before).filter(QStringLiteral("voicemail-button "));
            shown = lines.isEmpty() ? QString() : lines.last();
            return !shown.isEmpty();
        }, 5000);
        EXPECT_EQ(shown, QLatin1String(c.button)) << qPrintable(phone.box.trace().join(u'\n'));
    }
}

// bob is registered before alice starts watching and carol only afterwards, so alice must learn
// both a state that may already exist and one that comes later.
TEST(ImEvents, BuddyPresenceThroughTheServer)
{
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    RegisteredPhone bob;
    ASSERT_TRUE(bob.start(server, QStringLiteral("bob")));
    RegisteredPhone alice;
    // The addresses to watch are passed in one variable, separated by a blank.
    ASSERT_TRUE(alice.start(server, QStringLiteral("alice"),
                            {{QStringLiteral("VESKARA_TEST_WATCH"),
                              QStringLiteral("sip:bob@veskara.test sip:carol@veskara.test")}}));
    RegisteredPhone carol;
    ASSERT_TRUE(carol.start(server, QStringLiteral("carol"), {}, QStringLiteral("denyIncoming=button\r\nDND=1\r\n")));
    // Published by the two other programs: available, and do not disturb (busy).
    EXPECT_TRUE(alice.box.waitForTrace(QStringLiteral("buddy-state sip:bob@veskara.test 4"), 1, 15000))
        << qPrintable(alice.box.trace().join(u'\n'));
    EXPECT_TRUE(alice.box.waitForTrace(QStringLiteral("buddy-state sip:carol@veskara.test 6 Busy"), 1, 15000))
        << qPrintable(alice.box.trace().join(u'\n'));
}

TEST(ImEvents, IdleBuddyTurnsAwayAndBackThroughTheServer)
{
    if (!IdleSession::available())
        GTEST_SKIP() << "python3-dbus is not installed";
    // Declared before the phones, so that it is destroyed after them and the bus outlives carol's
    // program.
    IdleSession session;
    ASSERT_TRUE(session.start());
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    RegisteredPhone alice;
    ASSERT_TRUE(alice.start(server, QStringLiteral("alice"),
                            {{QStringLiteral("VESKARA_TEST_WATCH"), QStringLiteral("sip:carol@veskara.test")}}));
    // carol's session reports no input; 120 idle periods of 25 ms make her away in 3 s.
    RegisteredPhone carol;
    // Only carol gets the private bus and the short period; alice, who merely watches, runs
    // without them.
    ASSERT_TRUE(carol.start(server, QStringLiteral("carol"),
                            {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address},
                             {QStringLiteral("VESKARA_TEST_IDLE_PERIOD_MS"), QStringLiteral("25")}}));
    const QString away = QStringLiteral("buddy-state sip:carol@veskara.test 3 Away");
    const QString online = QStringLiteral("buddy-state sip:carol@veskara.test 4 Idle");
    EXPECT_TRUE(alice.box.waitForTrace(away, 1, 15000)) << qPrintable(alice.box.trace().join(u'\n'));
    // carol's own window must show the change too, not only the phone that watches her.
    EXPECT_TRUE(carol.box.waitForTrace(QStringLiteral("status Away"))) << qPrintable(carol.box.trace().join(u'\n'));

    // The first input afterwards makes her available again.
    const int onlineBefore = alice.box.traceCount(online);
    ASSERT_TRUE(session.input());
    // carol may have been reported online before she went away, so an older line could already
    // match. With one such line the wait is for the second.
    EXPECT_TRUE(alice.box.waitForTrace(online, onlineBefore + 1, 15000)) << qPrintable(alice.box.trace().join(u'\n'));
}
