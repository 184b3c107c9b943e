// The program with an account in its settings file: what it sends to the registrar (user,
// authentication user, expiry, transport, user agent), what Kamailio's answers make of the
// status, and the unregistration that "/exit" from a second instance causes.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/Sipp.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace e2e;

namespace {

// Each test writes an Account through SettingsWith into the settings file of a Sandbox, starts a
// Phone on it and follows the program by the lines of its trace. The server side is either sipp,
// whose received requests can be read back, or Kamailio, which judges the password. The server has
// to be up first, because its address goes into the settings. A run with "/exit" in the same
// sandbox then ends the phone, and what needs the complete run, such as sipp's requests or the
// program's log, is read after that.
struct Account {
    QString server;
    QString username;
    QString password;
    // Separate from username so that a request shows which of the two was used: "bob" belongs in
    // From, "authbob" in the credentials. Tests that leave it empty still expect the right
    // password to be accepted.
    QString authID;
    QString displayName;
    QString transport = QStringLiteral("udp");
    // In seconds, as the expiry asked of the registrar: 120 must show up as "Expires: 120" or
    // "expires=120" in the first REGISTER.
    int registerRefresh = 300;
};

// A settings file whose current account is account 1.
QString SettingsWith(const Account& a, const QString& extraSettings = {})
{
    // extraSettings lands inside [Settings], just before the [Account1] header, so it has to end
    // with \r\n or it would run into that header. The arg() calls apply to the last literal only,
    // so a percent sign in extraSettings is left alone. The six strings fill %1 to %6 in one call,
    // which leaves %7 for the number.
    return QStringLiteral("[Settings]\r\naccountId=1\r\n") + extraSettings
           + QStringLiteral("[Account1]\r\nlabel=Test\r\nserver=%1\r\ndomain=veskara.test\r\nusername=%2\r\n"
                            "password=%3\r\nauthID=%4\r\ndisplayName=%5\r\ntransport=%6\r\nregisterRefresh=%7\r\n")
                 .arg(a.server, a.username, a.password, a.authID, a.displayName, a.transport)
                 .arg(a.registerRefresh);
}

} // namespace

// Takes one registration from start to end for each row, then checks the REGISTER requests in
// order of arrival: the first asks for the expiry, the second carries the credentials, the third
// gives the registration up with expiry 0.
TEST(Registration, RequestsCarryTheAccountAndExitUnregisters)
{
    struct Case {
        const char* name;
        Sipp::Transport transport;
        // What the phone is told to use, while the field above sets what sipp listens on; the two
        // have to agree in a row or the phone cannot reach the registrar.
        const char* accountTransport;
        const char* userAgentSetting;  // null: none
        const char* userAgent;
    } cases[] = {
        {"udp", Sipp::Transport::Udp, "udp", nullptr, "Veskara phone/0.1.0"},
        {"tcp", Sipp::Transport::Tcp, "tcp", nullptr, "Veskara phone/0.1.0"},
        {"own user agent", Sipp::Transport::Udp, "udp", "Tester/9.1", "Tester/9.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sipp registrar(QStringLiteral("uas_registrar_digest.xml"));
        registrar.setTransport(c.transport);
        ASSERT_TRUE(registrar.startBackground()) << registrar.errorString().toStdString();

        Account account;
        account.server = registrar.address();
        account.username = QStringLiteral("bob");
        account.password = QStringLiteral("bobs-Secret-77");
        account.authID = QStringLiteral("authbob");
        account.displayName = QStringLiteral("Bob B");
        account.transport = QString::fromLatin1(c.accountTransport);
        account.registerRefresh = 120;
        // With a null setting the file gets no userAgent line at all, so those rows check the
        // program's default.
        const QString extra = c.userAgentSetting ? QStringLiteral("userAgent=%1\r\n").arg(QLatin1String(c.userAgentSetting))
                                                 : QString();
        Sandbox box;
        ASSERT_TRUE(writeUtf16(box.iniPath(), SettingsWith(account, extra)));
        Phone phone(box);
        phone.start();
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000))
            << phone.output().constData() << registrar.messages().toStdString();
        EXPECT_TRUE(box.waitForTrace(QStringLiteral("status Online")));

        // This waits for the second instance only. The phone is waited for separately, and it has
        // to be gone before sipp's result is collected, since the unregistration is sent on its
        // way out.
        EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
        ASSERT_TRUE(phone.waitForExit());
        EXPECT_FALSE(phone.crashed());
        // sipp counts the program closing its TCP connection as a failed call; the
        // requests below tell what arrived.
        const int sippStatus = registrar.wait();
        if (c.transport == Sipp::Transport::Udp) {
            EXPECT_EQ(sippStatus, 0) << registrar.messages().toStdString();
        }

        const QStringList registers = registrar.requests(QStringLiteral("REGISTER"));
        // A repeated attempt or a second round for the unregistration would change the count. The
        // ASSERT also guards the indexes 0 to 2 used below.
        ASSERT_EQ(registers.size(), 3) << registrar.messages().toStdString();
        for (const QString& request : registers) {
            // Sent to the server; the request names the account's domain.
            EXPECT_TRUE(request.startsWith(QStringLiteral("REGISTER sip:veskara.test"))) << request.left(80).toStdString();
            // The address is built from username and the account's domain, not from authID or the
            // server's address.
            EXPECT_TRUE(request.contains(QStringLiteral("From: \"Bob B\" <sip:bob@veskara.test")))
                << request.toStdString();
            // The line end is part of the pattern, so a value that merely begins with the expected
            // text fails; either kind of line end will do.
            EXPECT_TRUE(request.contains(QStringLiteral("User-Agent: %1\r").arg(QLatin1String(c.userAgent)))
                        || request.contains(QStringLiteral("User-Agent: %1\n").arg(QLatin1String(c.userAgent))))
                << request.toStdString();
            EXPECT_TRUE(request.contains(c.transport == Sipp::Transport::Tcp ? QStringLiteral("Via: SIP/2.0/TCP")
                                                                              : QStringLiteral("Via: SIP/2.0/UDP")));
            // Digest authentication sends a hash computed from the password, so the plain text has
            // no place in any of the requests.
            EXPECT_FALSE(request.contains(account.password)) << "the password never travels";
        }
        EXPECT_TRUE(registers[0].contains(QRegularExpression(QStringLiteral("(Expires: 120|expires=120)"))))
            << registers[0].toStdString();
        EXPECT_TRUE(registers[1].contains(QStringLiteral("username=\"authbob\""))) << registers[1].toStdString();
        EXPECT_TRUE(registers[2].contains(QRegularExpression(QStringLiteral("(Expires: 0|expires=0)"))))
            << registers[2].toStdString();
    }
}

// One Kamailio serves both rows, while each row has its own sandbox and phone, so nothing saved by
// the first run can help the second.
TEST(Registration, KamailioAcceptsTheRightPasswordAndRefusesAWrongOne)
{
    Kamailio kamailio;
    ASSERT_TRUE(kamailio.start()) << kamailio.errorString().toStdString();
    struct Case {
        const char* name;
        bool rightPassword;
        const char* status;
    } cases[] = {
        {"right password", true, "status Online"},
        {"wrong password", false, "status Incorrect Password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Account account;
        account.server = kamailio.address();
        account.username = QStringLiteral("alice");
        account.password = c.rightPassword ? kamailio.password(QStringLiteral("alice")) : QStringLiteral("not-her-password");
        Sandbox box;
        ASSERT_TRUE(writeUtf16(box.iniPath(), SettingsWith(account, QStringLiteral("enableLog=1\r\n"))));
        Phone phone(box);
        phone.start();
        // Waits for a result of either kind, because the code differs between the rows. It is an
        // ASSERT since first() below needs a list that is not empty.
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state"), 1, 15000)) << phone.output().constData();
        const QString result = box.trace().filter(QRegularExpression(QStringLiteral("^reg-state "))).first();
        if (c.rightPassword) {
            EXPECT_EQ(result, QStringLiteral("reg-state 200"));
        } else {
            // For "reg-state 401", section 1 after splitting at the space is "401". Text that is
            // no number becomes 0 and fails the check. Both refusal codes count, and both must
            // lead to the same status text.
            const int code = result.section(QLatin1Char(' '), 1).toInt();
            EXPECT_TRUE(code == 401 || code == 403) << result.toStdString();
        }
        EXPECT_TRUE(box.waitForTrace(QString::fromLatin1(c.status))) << box.trace().join('\n').toStdString();
        EXPECT_TRUE(phone.running()) << "a refused registration does not end the program";
        EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
        ASSERT_TRUE(phone.waitForExit());
        EXPECT_FALSE(phone.crashed());

        // Read only after the phone has exited, so the log is complete, including the
        // unregistration.
        const QByteArray log = readBytes(box.programDir() + QStringLiteral("/veskara-phone_log.txt"));
        // Gives the next check its meaning: an empty or absent log would hold no password either.
        EXPECT_TRUE(log.contains("REGISTER sip:veskara.test")) << "the log is on";
        EXPECT_FALSE(log.contains(account.password.toUtf8())) << "the log never holds the password";
    }
}

// A number on the command line arrives before the account has registered; it is kept and
// dialled once the registrar accepted the account.
TEST(Registration, NumberGivenBeforeRegistrationIsDialledOnceRegistered)
{
    Kamailio kamailio;
    ASSERT_TRUE(kamailio.start()) << kamailio.errorString().toStdString();
    Account account;
    account.server = kamailio.address();
    account.username = QStringLiteral("alice");
    account.password = kamailio.password(QStringLiteral("alice"));
    Sandbox box;
    ASSERT_TRUE(writeUtf16(box.iniPath(), SettingsWith(account)));
    Phone phone(box);
    // This 200 is the number to dial; the one in "reg-state 200" is the SIP status code for
    // success.
    phone.start({QStringLiteral("200")});
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000)) << box.trace().join('\n').toStdString();
    // Both positions are looked up in this one copy, so comparing them compares the order of
    // events. indexOf matches whole lines and gives -1 for an absent one, hence the check that
    // pending is at least 0 before it is compared.
    const QStringList trace = box.trace();
    const qsizetype pending = trace.indexOf(QStringLiteral("dial-pending"));
    ASSERT_GE(pending, 0) << trace.join('\n').toStdString();
    EXPECT_LT(pending, trace.indexOf(QStringLiteral("reg-state 200"))) << "the number waited for the registration";
    // Nobody is registered as 200: the registrar's answer shows the INVITE reached it.
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 DISCONNCTD 404"))) << box.trace().join('\n').toStdString();
    // Counted after the call has ended. A second dialling would show up either as another CALLING
    // of call 0 or as a call 1, so both are ruled out.
    EXPECT_EQ(box.traceCount(QStringLiteral("call-state 0 CALLING")), 1) << "dialled once";
    EXPECT_EQ(box.traceCount(QStringLiteral("call-state 1")), 0) << "dialled once";
    EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
    ASSERT_TRUE(phone.waitForExit());
    EXPECT_FALSE(phone.crashed());
}

// Port knocking with only the ports set knocks at the account's server before registering.
TEST(Registration, KnocksAtTheAccountsServerBeforeRegistering)
{
    Kamailio kamailio;
    ASSERT_TRUE(kamailio.start()) << kamailio.errorString().toStdString();
    QUdpSocket knockA, knockB;
    // Port 0 lets the system pick a free port, which localPort() reports once bound. Binding
    // before the phone starts means that a knock is queued in the socket until the test reads it.
    ASSERT_TRUE(knockA.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(knockB.bind(QHostAddress::LocalHost, 0));

    Account account;
    account.server = kamailio.address();
    account.username = QStringLiteral("alice");
    account.password = kamailio.password(QStringLiteral("alice"));
    Sandbox box;
    // Only the ports are given, no host, so the knocks can arrive here only if the program takes
    // the host from the account. Ports 40001 and 40002 would give "portKnockerPorts=40001, 40002",
    // with a space the program has to cope with.
    ASSERT_TRUE(writeUtf16(box.iniPath(), SettingsWith(account, QStringLiteral("portKnockerPorts=%1, %2\r\n")
                                                                    .arg(knockA.localPort())
                                                                    .arg(knockB.localPort()))));
    Phone phone(box);
    phone.start();
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000)) << phone.output().constData();
    for (QUdpSocket* socket : {&knockA, &knockB}) {
        SCOPED_TRACE(socket->localPort());
        // The knock has usually been queued by now, as the registration is over; the wait of up to
        // two seconds is for one still on its way.
        ASSERT_TRUE(socket->hasPendingDatagrams() || socket->waitForReadyRead(2000)) << "no knock arrived";
        const QNetworkDatagram knock = socket->receiveDatagram();
        // Five letters and the terminating zero byte: the explicit length 6 makes that zero part
        // of the comparison.
        EXPECT_EQ(knock.data(), QByteArray("knock", 6));
        EXPECT_EQ(knock.senderAddress(), QHostAddress(QHostAddress::LocalHost));
    }
    EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
    ASSERT_TRUE(phone.waitForExit());
}

// Each of the three listening points is set up once at start, not again for every transport
// added after it; the registration goes out over the UDP one.
TEST(Registration, EachTransportIsSetUpOnceAtStart)
{
    Sipp registrar(QStringLiteral("uas_registrar_digest.xml"));
    ASSERT_TRUE(registrar.startBackground()) << registrar.errorString().toStdString();
    Account account;
    account.server = registrar.address();
    account.username = QStringLiteral("bob");
    account.password = QStringLiteral("bobs-Secret-77");
    Sandbox box;
    // The log has to be switched on here, as the last part of the test counts lines in it.
    ASSERT_TRUE(writeUtf16(box.iniPath(), SettingsWith(account, QStringLiteral("enableLog=1\r\n"))));
    Phone phone(box);
    phone.start();
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000))
        << phone.output().constData() << registrar.messages().toStdString();
    // The trace and, further down, the log are counted independently, so a transport set up again
    // is noticed even if only one of them records it.
    for (const char* type : {"UDP", "TCP", "TLS"})
        EXPECT_EQ(box.traceCount(QStringLiteral("transport %1").arg(QLatin1String(type))), 1) << type;
    EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
    ASSERT_TRUE(phone.waitForExit());

    const QString log = QString::fromUtf8(readBytes(box.programDir() + QStringLiteral("/veskara-phone_log.txt")));
    for (const char* type : {"UDP", "TCP", "TLS"}) {
        // Matching through to the closing bracket ties each hit to exactly one transport type, and
        // \S+ leaves the name and address open. count() gives the number of matches in the whole
        // log, so a second creation makes it 2.
        const QRegularExpression created(QStringLiteral("Creating listening point \\S+ on \\S+;transport=%1\\]").arg(QLatin1String(type)));
        EXPECT_EQ(log.count(created), 1) << type;
    }
}
