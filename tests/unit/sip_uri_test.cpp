// From dialled text to SIP address: post-dial digits, cleaning, prefix, dial plan, completion
// of the address, and the choice between the registered and the local account on a started
// stack.
#include "engine/EngineState.h"
#include "engine/SipUri.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the functions that turn typed text into an address, together with the globals they read:
// appSettings, the account and transport ids, passwordOverride and the stack behind Stack(). SetUp
// puts the globals back to one known state because they outlive a test. Text enters through
// NumberToURI, which splits off post-dial digits, cleans, prefixes and plans, or through
// BuildSipURI, which adds domain, brackets and transport; SelectAccountForURI decides which
// account serves an address. Only the account selection test calls startStack(), and it copies the
// resulting ids into the globals itself.
class SipUri : public ::testing::Test {
protected:
    void SetUp() override
    {
        appSettings.accountId = 1;
        appSettings.currentAccount = SipAccount{};
        appSettings.currentAccount.domain = u"pbx"_qs;
        appSettings.localAccount = SipAccount{};
        passwordOverride.clear();
        pjAccountId = pjLocalAccountId = -1;
        udpTransportId = 0;
        tcpTransportId = tlsTransportId = -1;
    }

    // Runs after every test, whether or not it started the stack, and before dir is destroyed, so
    // the stack is stopped before its data directory is deleted.
    void TearDown() override { Stack().stop(); }

    // Starts the program's stack on 127.0.0.1 with a registered-style and a local account.
    void startStack()
    {
        sip::StartConfig cfg;
        cfg.dataDir = dir.path() + u"/stack"_qs;
        cfg.bindAddress = u"127.0.0.1"_qs;
        ASSERT_EQ(Stack().start(cfg), sip::Success);
        int transport = -1;
        ASSERT_EQ(Stack().createTransport(sip::TransportConfig{}, &transport), sip::Success);
        sip::AccountConfig account;
        account.keepAliveInterval = 0;
        account.id = u"sip:alice@pbx"_qs;
        // Neither account has a registrar set, so no registration is attempted; only the address
        // in id makes them differ.
        ASSERT_EQ(Stack().addAccount(account, &registered), sip::Success);
        account.id = u"sip:alice@127.0.0.1"_qs;
        ASSERT_EQ(Stack().addAccount(account, &local), sip::Success);
    }

    QTemporaryDir dir;
    int registered = -1;
    int local = -1;
};

TEST_F(SipUri, BuildSipURICompletesAddressesIntoOneWellFormedNameAddr)
{
    struct Case {
        QString text;
        QString domain;
        bool local;
        bool noTransport;
        QString expected;
    };
    // The parameter needs both a tcp setting and an existing TCP transport. The local account has
    // no transport set, so its rows expect none.
    appSettings.currentAccount.transport = u"tcp"_qs;
    appSettings.localAccount.domain = u"lan"_qs;
    tcpTransportId = 1;
    const std::vector<Case> cases = {
        {u"200"_qs, {}, false, true, u"<sip:200@pbx>"_qs},
        {u"200"_qs, u"other"_qs, false, true, u"<sip:200@other>"_qs},
        {u"200"_qs, {}, false, false, u"<sip:200@pbx;transport=tcp>"_qs},
        {u"<sip:bob@pbx>"_qs, {}, false, false, u"<sip:bob@pbx;transport=tcp>"_qs},
        {u"sip:bob@pbx;transport=tcp"_qs, {}, false, false, u"<sip:bob@pbx;transport=tcp>"_qs},
        {u"<sip:bob@pbx;Transport=udp>"_qs, {}, false, false, u"<sip:bob@pbx;Transport=udp>"_qs},
        {u"SIP:bob@pbx"_qs, {}, false, true, u"<SIP:bob@pbx>"_qs},
        {u"sips:bob@pbx"_qs, {}, false, true, u"<sips:bob@pbx>"_qs},
        {u"<bob@pbx>"_qs, {}, false, true, u"<sip:bob@pbx>"_qs},
        {u"\"Bob\" <sip:bob>"_qs, {}, false, false, u"\"Bob\" <sip:bob@pbx;transport=tcp>"_qs},
        {u"\"Bob\" <sip:bob@pbx"_qs, {}, false, true, u"\"Bob\" <sip:bob@pbx>"_qs},
        {u"sip:bob@pbx>"_qs, {}, false, true, u"<sip:bob@pbx>"_qs},
        {u"200;user=phone"_qs, {}, false, false, u"<sip:200@pbx;user=phone;transport=tcp>"_qs},
        {u"sip:bob@pbx?subject=hi"_qs, {}, false, false, u"<sip:bob@pbx;transport=tcp?subject=hi>"_qs},
        {u"200"_qs, {}, true, false, u"<sip:200@lan>"_qs},
        {u"sip:10.0.0.5"_qs, {}, true, false, u"<sip:10.0.0.5@lan>"_qs},
        {u""_qs, {}, false, false, u""_qs},
        {u"  "_qs, {}, false, false, u""_qs},
    };
    // BuildSipURI takes local before domain, the reverse of their order in Case.
    for (const Case& c : cases)
        EXPECT_EQ(BuildSipURI(c.text, c.local, c.domain, c.noTransport), c.expected) << c.text.toStdString();

    // No domain to add: none is appended, not an empty one.
    appSettings.localAccount.domain.clear();
    EXPECT_EQ(BuildSipURI(u"sip:10.0.0.5"_qs, true, {}, true), u"<sip:10.0.0.5>"_qs);
    // With accountId 0 the domain pbx is still stored but no longer used.
    appSettings.accountId = 0;
    EXPECT_EQ(BuildSipURI(u"200"_qs, false, {}, true), u"<sip:200>"_qs);
    appSettings.accountId = 1;
    appSettings.currentAccount.domain.clear();
    EXPECT_EQ(BuildSipURI(u"200"_qs, false, {}, true), u"<sip:200>"_qs);
}

TEST_F(SipUri, TransportParameterFollowsTheAccountAndTheTransportsThatExist)
{
    struct Case {
        QString transport;
        int tcp;
        int tls;
        QString expected;
    };
    // udp and an empty setting add nothing even when other transports exist. tcp or tls adds
    // nothing when its own id is -1, with no fallback to the other.
    const std::vector<Case> cases = {
        {u"udp"_qs, 1, 2, {}},
        {u""_qs, 1, 2, {}},
        {u"tcp"_qs, 1, 2, u";transport=tcp"_qs},
        {u"tcp"_qs, -1, 2, {}},
        {u"tls"_qs, 1, 2, u";transport=tls"_qs},
        {u"tls"_qs, 1, -1, {}},
    };
    for (const Case& c : cases) {
        SipAccount account;
        account.transport = c.transport;
        tcpTransportId = c.tcp;
        tlsTransportId = c.tls;
        QString uri = u"sip:a@b"_qs;
        AppendTransportParam(uri, account);
        EXPECT_EQ(uri, u"sip:a@b"_qs + c.expected) << c.transport.toStdString();
    }
    // The local account's transport serves local addresses.
    appSettings.localAccount.transport = u"tls"_qs;
    // The loop ended with TLS at -1, so it is set again. The current account's transport is empty,
    // so tls can come only from the local account.
    tlsTransportId = 2;
    EXPECT_EQ(BuildSipURI(u"sip:10.0.0.5"_qs, true, {}, false), u"<sip:10.0.0.5;transport=tls>"_qs);
}

TEST_F(SipUri, NumberToURICleansPrefixesAndPlansDialledNumbers)
{
    struct Case {
        QString prefix;
        QString plan;
        QString number;
        bool raw;
        QString expected;
        QString postDial;
    };
    appSettings.currentAccount.transport = u"tcp"_qs;
    tcpTransportId = 1; // even so NumberToURI adds no transport parameter
    // The first alternative turns a leading 00 into + and takes the digits after it; the second
    // drops a leading 9 and wants three more. So 00123 gives +123, 9123 gives 123, and 55 fits
    // neither.
    const QString plan = u"(<00:+>x.|<9:>xxx)"_qs;
    // A comma splits off post-dial digits only with something on both sides: 555,,12# gives 555
    // and ,,12#, while ,123 and 123, stay whole. The prefix replaces a leading + and is not put
    // before other numbers: +1-2# gives 012#, but 123 stays 123. Cleaning comes before the plan,
    // so 00 12-3 is planned as 00123. The plan <123:> strips everything, and an empty result
    // counts as refused.
    const std::vector<Case> cases = {
        {{}, {}, u"555,,12#"_qs, false, u"<sip:555@pbx>"_qs, u",,12#"_qs},
        {{}, {}, u",123"_qs, false, u"<sip:,123@pbx>"_qs, {}},
        {{}, {}, u"123,"_qs, false, u"<sip:123,@pbx>"_qs, {}},
        {{}, {}, u"(030) 123-45/6.7"_qs, false, u"<sip:0301234567@pbx>"_qs, {}},
        {u"0"_qs, {}, u"+1-2#"_qs, false, u"<sip:012#@pbx>"_qs, {}},
        {u"0"_qs, {}, u"123"_qs, false, u"<sip:123@pbx>"_qs, {}},
        {u"0"_qs, {}, u"alice"_qs, false, u"<sip:alice@pbx>"_qs, {}},
        {{}, plan, u"00123"_qs, false, u"<sip:+123@pbx>"_qs, {}},
        {{}, plan, u"9123"_qs, false, u"<sip:123@pbx>"_qs, {}},
        {{}, plan, u"00 12-3"_qs, false, u"<sip:+123@pbx>"_qs, {}},
        {{}, plan, u"9123,5"_qs, false, u"<sip:123@pbx>"_qs, u",5"_qs},
        // Refused numbers give no address at all.
        {{}, plan, u"55"_qs, false, {}, {}},
        {{}, plan, u"alice"_qs, false, {}, {}},
        {{}, u"<123:>"_qs, u"123"_qs, false, {}, {}},
        {{}, {}, u"()"_qs, false, {}, {}},
        {{}, {}, u""_qs, false, {}, {}},
        // Raw numbers and bracketed addresses skip cleaning, prefix and plan.
        {u"0"_qs, plan, u"00 (30) 123"_qs, true, u"<sip:00 (30) 123@pbx>"_qs, {}},
        {u"0"_qs, plan, u"<sip:bob@pbx>"_qs, false, u"<sip:bob@pbx>"_qs, {}},
    };
    for (const Case& c : cases) {
        appSettings.currentAccount.dialingPrefix = c.prefix;
        appSettings.currentAccount.dialPlan = c.plan;
        QString postDial;
        EXPECT_EQ(NumberToURI(c.number, c.raw, &postDial), c.expected) << c.number.toStdString();
        EXPECT_EQ(postDial, c.postDial) << c.number.toStdString();
    }
    // The last row leaves its plan in place, which has no alternative for 200, so it is cleared
    // before the case without an account.
    appSettings.accountId = 0;
    appSettings.currentAccount.dialPlan.clear();
    EXPECT_EQ(NumberToURI(u"200"_qs, false), u"<sip:200>"_qs);
}

TEST_F(SipUri, AccountAccessorsAndProxyList)
{
    SipAccount& a = appSettings.currentAccount;
    a.username = u"alice"_qs;
    a.password = u"stored"_qs;
    a.server = u"srv"_qs;
    a.publicAddr = u"1.2.3.4"_qs;
    a.proxy = u"  sip:p1  sip:p2 "_qs;
    EXPECT_EQ(GetAccountUsername(), u"alice"_qs);
    EXPECT_EQ(GetAccountDomain(), u"pbx"_qs);
    EXPECT_EQ(GetAccountServer(), u"srv"_qs);
    EXPECT_EQ(GetAccountPublicAddress(), u"1.2.3.4"_qs);
    EXPECT_EQ(GetAccountPassword(), u"stored"_qs);
    passwordOverride = u"given"_qs;
    EXPECT_EQ(GetAccountPassword(), u"given"_qs);
    // Runs of blanks count as one separator and the ends are trimmed, so no empty entries appear.
    EXPECT_EQ(SplitProxyList(a), (QStringList{u"sip:p1"_qs, u"sip:p2"_qs}));
    EXPECT_TRUE(SplitProxyList(SipAccount{}).isEmpty());
}

TEST_F(SipUri, SelectAccountForURIChoosesBetweenRegisteredAndLocalAccount)
{
    EXPECT_FALSE(SelectAccountForURI(u"sip:10.0.0.5"_qs, nullptr, nullptr)) << "stack not running";
    ASSERT_NO_FATAL_FAILURE(startStack());
    appSettings.currentAccount.domain = u"10.0.0.9"_qs;
    appSettings.currentAccount.transport = u"tcp"_qs;
    tcpTransportId = 1;

    struct Case {
        QString uri;
        bool local;
        QString target;
    };
    const std::vector<Case> cases = {
        {u"sip:10.0.0.5"_qs, true, u"<sip:10.0.0.5>"_qs},
        {u"sip:localhost:5070"_qs, true, u"<sip:localhost:5070>"_qs},
        {u"<sip:bob@LocalHost>"_qs, true, u"<sip:bob@LocalHost>"_qs},
        {u"10.0.0.5"_qs, true, u"<sip:10.0.0.5>"_qs},
        {u"sip:200@10.0.0.9"_qs, false, u"<sip:200@10.0.0.9;transport=tcp>"_qs},
        {u"sip:bob@pbx"_qs, false, u"<sip:bob@pbx;transport=tcp>"_qs},
        {u"200"_qs, false, u"<sip:200@10.0.0.9;transport=tcp>"_qs},
    };
    pjAccountId = registered;
    pjLocalAccountId = local;
    for (const Case& c : cases) {
        // -2 is neither an account id nor the -1 used for none, so an output that was never
        // written stands out.
        int chosen = -2;
        QString target;
        ASSERT_TRUE(SelectAccountForURI(c.uri, &chosen, &target)) << c.uri.toStdString();
        EXPECT_EQ(chosen, c.local ? local : registered) << c.uri.toStdString();
        EXPECT_EQ(target, c.target) << c.uri.toStdString();
    }

    // With one account, that one serves everything; with none, nothing is chosen.
    int chosen = -2;
    pjAccountId = -1;
    ASSERT_TRUE(SelectAccountForURI(u"sip:bob@pbx"_qs, &chosen, nullptr));
    EXPECT_EQ(chosen, local);
    pjAccountId = registered;
    pjLocalAccountId = -1;
    ASSERT_TRUE(SelectAccountForURI(u"sip:10.0.0.5"_qs, &chosen, nullptr));
    EXPECT_EQ(chosen, registered);
    // The stack has no account 7, so an id other than -1 is not enough: the account must also
    // exist there.
    pjAccountId = 7;
    EXPECT_FALSE(SelectAccountForURI(u"sip:bob@pbx"_qs, &chosen, nullptr));

    // A number the local account serves is neither cleaned nor planned.
    pjAccountId = registered;
    pjLocalAccountId = local;
    appSettings.currentAccount.dialPlan = u"<9:>xxx"_qs;
    // Cleaning would have removed the dots and left 10005.
    EXPECT_EQ(NumberToURI(u"10.0.0.5"_qs, false), u"<sip:10.0.0.5>"_qs);
    EXPECT_EQ(NumberToURI(u"9123"_qs, false), u"<sip:123@10.0.0.9>"_qs);
    EXPECT_EQ(NumberToURI(u"55"_qs, false), QString());
}

} // namespace
