// The SIP layer against sipp on 127.0.0.1: what the layer puts on the wire (codec order,
// User-Agent, custom headers, caller-ID hiding, INFO bodies, Reason headers, 302 with one
// Contact, digest registration) and what it reads (caller headers, registrar errors,
// message summaries).
#include "tests/support/Sipp.h"

#include <gtest/gtest.h>

using namespace siptest;
using sip::CallState;

namespace {

// Runs real SIP exchanges between a started stack and sipp, one XML scenario per exchange. Each
// wire test gets its own Peer from the fixture, gives a Sipp the values its scenario needs, checks
// that it is ready and then drives alice->stack. Results come from two sides: waitUntil polls what
// Peer has recorded, and sipp.finish() returning 0 is the scenario's verdict on the traffic. Tests
// that loop over cases keep the same stack, so each round must end its call before the next
// begins. The last test needs neither side and feeds text straight to the body parsers.
class SipWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        alice = std::make_unique<Peer>(QStringLiteral("alice"));
        ASSERT_EQ(alice->startStatus, sip::Success);
        ASSERT_EQ(alice->accountStatus, sip::Success);
    }

    void setCodecs(const QStringList& order)
    {
        // Every codec goes to 0 first because the stack outlives a case: PCMA, left at 128 by the
        // second case, would otherwise still outrank PCMU at 127 in the third.
        for (const sip::CodecInfo& c : alice->stack.enumCodecs())
            alice->stack.setCodecPriority(c.id, 0);
        // Priorities count down from 128 so that list order becomes preference order: the first id
        // gets 128, the second 127.
        int priority = 128;
        for (const QString& id : order)
            ASSERT_EQ(alice->stack.setCodecPriority(id, priority--), sip::Success) << id.toStdString();
    }

    std::unique_ptr<Peer> alice;
};

TEST_F(SipWire, OutgoingCallOffersCodecsInOrderWithHeadersInfoAndReason)
{
    struct Case {
        QStringList order;
        // RTP payload type numbers in the order the offer must list them: PCMU is 0, PCMA 8 and
        // G722 9, so G722 before PCMU reads "9 0".
        QString payloads;
    };
    const Case cases[] = {
        {{QStringLiteral("PCMU/8000/1"), QStringLiteral("PCMA/8000/1")}, QStringLiteral("0 8")},
        {{QStringLiteral("PCMA/8000/1"), QStringLiteral("PCMU/8000/1")}, QStringLiteral("8 0")},
        {{QStringLiteral("G722/16000/1"), QStringLiteral("PCMU/8000/1")}, QStringLiteral("9 0")},
    };
    for (const Case& c : cases) {
        setCodecs(c.order);
        // The doubled backslash leaves \. in the string, which as a regular expression matches
        // only a literal dot.
        Sipp sipp(QStringLiteral("sip_layer_uas_invite.xml"),
                  {{QStringLiteral("CODECS"), c.payloads}, {QStringLiteral("UA"), QStringLiteral("VeskaraTest-alice/1\\.0")}});
        ASSERT_TRUE(sipp.ready) << sipp.report();
        sip::CallOptions options;
        options.headers = {{QStringLiteral("X-Custom"), QStringLiteral("hello-sipp")}};
        int id = -1;
        ASSERT_EQ(alice->stack.makeCall(alice->account, sipp.uri(), options, &id), sip::Success);
        // Disconnected also ends the wait, so a rejected call fails at the next assertion at once
        // instead of after the full ten seconds.
        ASSERT_TRUE(waitUntil([&] { return alice->lastState(id) == CallState::Confirmed
                                           || alice->lastState(id) == CallState::Disconnected; }, 10000))
            << sipp.report();
        ASSERT_EQ(alice->lastState(id), CallState::Confirmed) << sipp.report();
        ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(id) == sip::MediaStatus::Active; }));
        ASSERT_EQ(alice->stack.sendDtmf(id, QStringLiteral("1"), sip::DtmfMethod::SipInfo), sip::Success);
        // The test has no recorded event for the INFO's answer, so it lets the loop run for a
        // moment before ending the call.
        spin(300);
        ASSERT_EQ(alice->stack.hangup(id, 200, QStringLiteral("Call duration exceeded")), sip::Success);
        EXPECT_EQ(sipp.finish(), 0) << c.payloads.toStdString() << "\n" << sipp.report();
        // The next round changes codec priorities and places a new call on this same stack, so the
        // old call must be gone first.
        ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
    }
}

TEST_F(SipWire, HiddenCallerIdSendsPrivacyAndAnAnonymousFrom)
{
    Sipp sipp(QStringLiteral("sip_layer_uas_anonymous.xml"), {});
    ASSERT_TRUE(sipp.ready) << sipp.report();
    sip::CallOptions options;
    options.hideCallerId = true;
    int id = -1;
    ASSERT_EQ(alice->stack.makeCall(alice->account, sipp.uri(), options, &id), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return alice->lastState(id) == CallState::Disconnected; }, 10000)) << sipp.report();
    // A timeout or a local failure would also reach Disconnected, so the 603 shows that the
    // scenario itself declined the call.
    EXPECT_EQ(alice->states.back().info.lastStatus, 603);
    EXPECT_EQ(sipp.finish(), 0) << sipp.report();
}

TEST_F(SipWire, IncomingCallShowsCallerHeadersAndIsRedirectedOrRefused)
{
    alice->headersToRead = {QStringLiteral("P-Asserted-Identity"), QStringLiteral("Diversion"),
                            QStringLiteral("User-Agent"), QStringLiteral("Remote-Party-Id")};
    struct Case {
        QString action;
        QString final;
        QString target;
        QString reason;
    };
    const Case cases[] = {
        {QStringLiteral("redirect"), QStringLiteral("302"), QStringLiteral("sip:carol@127.0.0.1:5999"), QStringLiteral("302")},
        {QStringLiteral("refuse"), QStringLiteral("486"), QString(), QStringLiteral("Call already exists")},
        {QStringLiteral("refuse-now"), QStringLiteral("486"), QString(), QStringLiteral("Active calls limit")},
    };
    for (const Case& c : cases) {
        // Without this the wait below would be satisfied by the previous round's call and pick up
        // its id.
        alice->incoming.clear();
        alice->headers.clear();
        alice->onIncoming = nullptr;
        // Here the call rings and is refused inside its own incoming callback, before that
        // returns; the branches further down then have nothing to do for this case.
        if (c.action == QLatin1String("refuse-now"))
            alice->onIncoming = [&](int id) { alice->stack.answer(id, 180); alice->stack.hangup(id, 486, c.reason); };
        // Here sipp is the caller, so it gets alice's address as the last argument. A refusal has
        // no Contact to compare, so TARGET becomes "." and CHECK_CONTACT false; the redirect
        // passes its target and true.
        Sipp sipp(QStringLiteral("sip_layer_uac_redirect.xml"),
                  {{QStringLiteral("FINAL"), c.final},
                   {QStringLiteral("TARGET"), c.target.isEmpty() ? QStringLiteral(".") : c.target},
                   {QStringLiteral("CHECK_CONTACT"), c.target.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")},
                   {QStringLiteral("REASON"), c.reason}},
                  QStringLiteral("127.0.0.1:%1").arg(alice->port));
        ASSERT_TRUE(sipp.ready) << sipp.report();
        ASSERT_TRUE(waitUntil([&] { return !alice->incoming.empty(); }, 10000)) << sipp.report();
        const int id = alice->incoming.back().callId;
        EXPECT_EQ(alice->headers[QStringLiteral("P-Asserted-Identity")], QStringLiteral("<sip:+15550100@carrier.invalid>"));
        EXPECT_TRUE(alice->headers[QStringLiteral("Diversion")].startsWith(QStringLiteral("<sip:1234@pbx.invalid>")));
        EXPECT_EQ(alice->headers[QStringLiteral("User-Agent")], QStringLiteral("SippCaller/3"));
        // count() is used because operator[] would insert the missing name and hide the difference
        // between absent and empty.
        EXPECT_EQ(alice->headers.count(QStringLiteral("Remote-Party-Id")), 0u);
        if (c.action == QLatin1String("redirect")) {
            ASSERT_EQ(alice->stack.answer(id, 180), sip::Success);
            spin(200);
            ASSERT_EQ(alice->stack.redirect(id, c.target), sip::Success);
        } else if (c.action == QLatin1String("refuse")) {
            ASSERT_EQ(alice->stack.answer(id, 180), sip::Success);
            spin(200);
            ASSERT_EQ(alice->stack.hangup(id, 486, c.reason), sip::Success);
        }
        EXPECT_EQ(sipp.finish(), 0) << c.action.toStdString() << "\n" << sipp.report();
        ASSERT_TRUE(waitUntil([&] { return alice->lastState(id) == CallState::Disconnected; }));
    }
}

TEST_F(SipWire, RegistrationAnswersTheChallengeAndReportsTheRegistrarsError)
{
    Sipp sipp(QStringLiteral("sip_layer_uas_register.xml"), {});
    ASSERT_TRUE(sipp.ready) << sipp.report();
    sip::AccountConfig acc;
    acc.id = QStringLiteral("\"Alice\" <sip:alice@127.0.0.1>");
    acc.registrar = QStringLiteral("sip:127.0.0.1:%1").arg(sipp.port);
    acc.keepAliveInterval = 0;
    acc.credentials.push_back({QStringLiteral("*"), QStringLiteral("authuser"), QStringLiteral("s3cret-Pa55")});
    int account = -1;
    ASSERT_EQ(alice->stack.addAccount(acc, &account), sip::Success);
    // The challenge must not be reported as a result of its own: the first recorded state ends
    // this wait and is then expected to be the 403.
    ASSERT_TRUE(waitUntil([&] { return !alice->regStates.empty(); }, 10000)) << sipp.report();
    const sip::RegistrationInfo& r = alice->regStates.back();
    EXPECT_EQ(r.accountId, account);
    EXPECT_EQ(r.code, 403);
    EXPECT_EQ(r.registrarError, QStringLiteral("Account suspended"));
    sip::AccountInfo info;
    ASSERT_EQ(alice->stack.accountInfo(account, &info), sip::Success);
    EXPECT_TRUE(info.hasRegistration);
    EXPECT_FALSE(info.registered);
    EXPECT_EQ(info.statusCode, 403);
    EXPECT_EQ(sipp.finish(), 0) << sipp.report();

    // The password never reaches the log.
    alice->stack.stop();
    QFile log(alice->dir.path() + QStringLiteral("/stack.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Finding REGISTER shows that the log covers the exchange; otherwise the missing password
    // would prove nothing.
    EXPECT_TRUE(text.contains("REGISTER"));
    EXPECT_FALSE(text.contains("s3cret-Pa55"));
}

TEST_F(SipWire, RegistrationSucceedsAndIsRemoved)
{
    Sipp sipp(QStringLiteral("sip_layer_uas_register_ok.xml"), {});
    ASSERT_TRUE(sipp.ready) << sipp.report();
    std::vector<std::pair<int, bool>> started;
    sip::AccountConfig acc;
    acc.id = QStringLiteral("<sip:alice@127.0.0.1>");
    acc.registrar = QStringLiteral("sip:127.0.0.1:%1").arg(sipp.port);
    acc.regTimeout = 120;
    acc.keepAliveInterval = 0;
    int account = -1;
    ASSERT_EQ(alice->stack.addAccount(acc, &account), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return !alice->regStates.empty(); }, 10000)) << sipp.report();
    EXPECT_EQ(alice->regStates.back().code, 200);
    // Registering and unregistering both end with 200, so renew tells the two reports apart: true
    // here, false after setRegistration(account, false).
    EXPECT_TRUE(alice->regStates.back().renew);
    EXPECT_TRUE(alice->regStates.back().registrarError.isEmpty());
    sip::AccountInfo info;
    ASSERT_EQ(alice->stack.accountInfo(account, &info), sip::Success);
    EXPECT_TRUE(info.registered);
    EXPECT_EQ(info.statusText, QStringLiteral("OK"));

    ASSERT_EQ(alice->stack.setRegistration(account, false), sip::Success);
    // One state is already recorded, so the wait is for a second one, not for a non-empty list.
    ASSERT_TRUE(waitUntil([&] { return alice->regStates.size() >= 2; }, 10000)) << sipp.report();
    EXPECT_FALSE(alice->regStates.back().renew);
    EXPECT_EQ(alice->regStates.back().code, 200);
    ASSERT_EQ(alice->stack.accountInfo(account, &info), sip::Success);
    EXPECT_FALSE(info.registered);
    EXPECT_EQ(sipp.finish(), 0) << sipp.report();
    EXPECT_EQ(alice->stack.deleteAccount(account), sip::Success);
    EXPECT_FALSE(alice->stack.isAccountValid(account));
}

TEST_F(SipWire, MessageSummaryArrivesWithItsBody)
{
    Sipp sipp(QStringLiteral("sip_layer_uas_mwi.xml"), {});
    ASSERT_TRUE(sipp.ready) << sipp.report();
    ASSERT_EQ(alice->stack.subscribeMwi(alice->account, sipp.uri(QStringLiteral("vm")), 3600), sip::Success);
    ASSERT_TRUE(waitUntil([&] { return !alice->mwi.empty(); }, 10000)) << sipp.report();
    EXPECT_EQ(alice->mwi.back().accountId, alice->account);
    EXPECT_EQ(alice->mwi.back().contentType, QStringLiteral("application/simple-message-summary"));
    // The body received over the wire goes through the same parser that the table in the next test
    // checks.
    EXPECT_TRUE(sip::parseMessagesWaiting(alice->mwi.back().body)) << alice->mwi.back().body.toStdString();
    EXPECT_EQ(sipp.finish(), 0) << sipp.report();
}

TEST(SipBodies, MessageSummaryAndDtmfRelayAreRead)
{
    struct Summary {
        const char* body;
        bool waiting;
    };
    // Name and value match in either case, the first Messages-Waiting line decides (no, then yes,
    // gives false), and a yes with nothing before the colon does not count.
    for (const Summary& s : {Summary{"Messages-Waiting: yes\r\nVoice-Message: 2/8", true},
                             Summary{"messages-waiting:YES", true},
                             Summary{"Messages-Waiting: no\r\nMessages-Waiting: yes", false},
                             Summary{": yes\r\nMessage-Account: sip:vm@x", false}})
        EXPECT_EQ(sip::parseMessagesWaiting(QString::fromLatin1(s.body)), s.waiting) << s.body;
    struct Relay {
        const char* body;
        char digit;
    };
    // The number 0, not the character '0', means no valid digit. Blanks around name and value are
    // dropped, so "signal = # " gives '#'. A longer value such as 12 is refused whole, not cut to
    // 1, and "=5" is not taken for a Signal line.
    for (const Relay& r : {Relay{"Signal=5\r\nDuration=160", '5'}, Relay{"signal = # \nDuration=100", '#'},
                           Relay{"Signal=12\r\nDuration=160", 0}, Relay{"", 0}, Relay{"=5\r\nSignal=", 0}})
        EXPECT_EQ(sip::parseDtmfRelay(QString::fromLatin1(r.body)), r.digit) << r.body;
}

} // namespace
