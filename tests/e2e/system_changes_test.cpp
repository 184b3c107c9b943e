// The program against changes of the machine: suspend and resume announced by a mock logind
// on a private system bus, and network addresses added inside a network namespace of the
// test's own (root only).
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/NamespaceRun.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/SipOptionsProbe.h"
#include "e2e/fixture/Sipp.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The four values go in with one multi-argument arg(), so a "%1" inside a password would stay as
// it is. extraSettings lands just before "[Account1]", still in "[Settings]": it must be whole
// lines that end in "\r\n", else the section header would stick to the last key.
QString SettingsWithAccount(const QString& server, const QString& user, const QString& password,
                            const QString& extraSettings = {})
{
    return QStringLiteral("[Settings]\r\naccountId=1\r\nenableLog=1\r\n%4"
                          "[Account1]\r\nlabel=%2\r\nserver=%1\r\nproxy=%1\r\ndomain=veskara.test\r\n"
                          "username=%2\r\npassword=%3\r\n")
        .arg(server, user, password, extraSettings);
}

// A python3 that has the dbusmock module, or empty.
QString PythonWithDbusmock()
{
    // The system's interpreter comes first, then whichever python3 the PATH finds. An interpreter
    // that is not there makes execute() return -2, which counts like a failed import, and the loop
    // goes on.
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")})
        if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) == 0)
            return python;
    return {};
}

bool IsUnregister(const QString& request)
{
    // An expiry of zero stands either in the header or as a contact parameter. The zero must come
    // right after the colon or equals sign and end at a word boundary, so "Expires: 120" does not
    // match.
    return request.contains(QRegularExpression(QStringLiteral("(Expires: *0\\b|expires=0\\b)")));
}

int Command(const QString& program, const QStringList& arguments)
{
    // Blocks until the program ends and returns its exit code, or a negative number when it could
    // not start or crashed, so a comparison with 0 covers those failures too.
    return QProcess::execute(program, arguments);
}

// A private bus in the place of the system bus, with a mock logind on it.
class MockLogind
{
public:
    // Empty when it started, else why not.
    QString start()
    {
        const QString python = PythonWithDbusmock();
        // The tests look for "not installed" in this text to tell a skip from a failure: changing
        // the wording turns the skip into a failure.
        if (python.isEmpty())
            return QStringLiteral("python3-dbusmock is not installed");
        if (!busDir.isValid())
            return QStringLiteral("no temporary folder");
        const QString socket = busDir.filePath(QStringLiteral("system_bus"));
        const QString config = busDir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write ") + config;
        // The policy lets any client connect, own any name and send to any destination: the mock
        // has to take logind's name here, and the test and the phone have to reach it.
        file.write(QStringLiteral("<busconfig><type>system</type><listen>unix:path=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                                  "<allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/></policy></busconfig>")
                       .arg(socket)
                       .toUtf8());
        // Closing writes out what is still buffered, before the daemon reads the file.
        file.close();
        bus = std::make_unique<Peer>(QStringLiteral("dbus-daemon"),
                                     QStringList{QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                 QStringLiteral("--nopidfile")});
        // The socket's file is the sign that the daemon listens; connecting before it exists would
        // fail.
        if (!bus->start([&] { return QFile::exists(socket); }))
            return QString::fromUtf8(bus->output());
        address = QStringLiteral("unix:path=") + socket;
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("test-system-bus")));
        if (!connection->isConnected())
            return QStringLiteral("cannot connect to the private bus");
        // "--system" puts the mock on the system bus, and the variable makes the private socket
        // that bus for this process.
        logind = std::make_unique<Peer>(python, QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                                                            QStringLiteral("--template"), QStringLiteral("logind")},
                                        Environment{{QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address}});
        // Waits up to ten seconds for the mock to own logind's name, so that a phone started after
        // start() finds the service there.
        if (!logind->start([&] { return connection->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value(); },
                           10000))
            return QString::fromUtf8(logind->output());
        return {};
    }

    // PrepareForSleep or PrepareForShutdown with its one argument.
    bool emitSignal(const QString& name, bool value)
    {
        // The signal is not sent from here: the mock is asked through its control interface to
        // emit it, so that it comes from the owner of logind's name.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        // Interface, signal name, signature, arguments: "b" announces one boolean, and the list
        // must hold just that one.
        call << QStringLiteral("org.freedesktop.login1.Manager") << name << QStringLiteral("b")
             << QVariant::fromValue(QVariantList{QVariant(value)});
        // True means that the mock answered without an error within five seconds. It says nothing
        // about the phone, whose reaction the tests look for in its trace.
        return connection->call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // Usable after start() has succeeded; before that the address is empty.
    Environment environment() const { return {{QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address}}; }

private:
    // Members go in reverse order: the mock first, then the test's connection, then the bus, and
    // last the folder that holds its socket and configuration.
    QTemporaryDir busDir;
    QString address;
    std::unique_ptr<Peer> bus;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<Peer> logind;
};

} // namespace

TEST(SystemChanges, SleepUnregistersAndWakingRegistersAgain)
{
    MockLogind logind;
    // An empty text means started. A missing dbusmock skips the test, any other reason fails it.
    if (const QString why = logind.start(); !why.isEmpty()) {
        if (why.contains(QStringLiteral("not installed")))
            GTEST_SKIP() << why.toStdString();
        FAIL() << why.toStdString();
    }
    auto prepareForSleep = [&](bool sleeping) { return logind.emitSignal(QStringLiteral("PrepareForSleep"), sleeping); };

    // Each run of the stack registers with a Call-ID of its own: two registrations.
    Sipp registrar(QStringLiteral("uas_register_unregister.xml"));
    registrar.setCount(2);
    ASSERT_TRUE(registrar.startBackground()) << qPrintable(registrar.errorString());

    Sandbox box;
    ASSERT_TRUE(writeUtf16(box.iniPath(), SettingsWithAccount(registrar.address(), QStringLiteral("bob"),
                                                              QStringLiteral("bobs-Secret-77"))));
    Phone phone(box);
    phone.start({}, logind.environment());
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000)) << phone.output().constData();

    // The mock's reply comes back before the phone has acted, so the trace line "engine-stopped"
    // is what the test waits for before it counts requests.
    ASSERT_TRUE(prepareForSleep(true));
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("engine-stopped"), 1, 10000)) << phone.output().constData();
    QStringList registers = registrar.requests(QStringLiteral("REGISTER"));
    // Exactly two requests so far, the registration and its removal; an exact count makes the
    // indexes below sure.
    ASSERT_EQ(registers.size(), 2) << qPrintable(registrar.messages());
    EXPECT_FALSE(IsUnregister(registers[0]));
    EXPECT_TRUE(IsUnregister(registers[1])) << "the account is unregistered before sleep";

    ASSERT_TRUE(prepareForSleep(false));
    // Trace lines add up over the whole run: the start of the program wrote the first
    // "engine-started" and the first "reg-state 200", so waking is seen by the second of each.
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("engine-started"), 2, 10000));
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 2, 15000)) << "registered again after waking";
    registers = registrar.requests(QStringLiteral("REGISTER"));
    ASSERT_GE(registers.size(), 3);
    EXPECT_FALSE(IsUnregister(registers[2]));

    // The phone is ended before the registrar is waited for, so that its last requests have gone
    // out when the registrar's result is read.
    EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
    ASSERT_TRUE(phone.waitForExit());
    EXPECT_EQ(registrar.wait(10s), 0) << qPrintable(registrar.messages());
}

TEST(SystemChanges, ShutDownEndsThePhoneAsExitDoes)
{
    MockLogind logind;
    if (const QString why = logind.start(); !why.isEmpty()) {
        if (why.contains(QStringLiteral("not installed")))
            GTEST_SKIP() << why.toStdString();
        FAIL() << why.toStdString();
    }
    Sipp registrar(QStringLiteral("uas_register_unregister.xml"));
    ASSERT_TRUE(registrar.startBackground()) << qPrintable(registrar.errorString());
    Sandbox box;
    ASSERT_TRUE(writeUtf16(box.iniPath(), SettingsWithAccount(registrar.address(), QStringLiteral("bob"),
                                                              QStringLiteral("bobs-Secret-77"))));
    Phone phone(box);
    phone.start({}, logind.environment());
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000)) << phone.output().constData();

    // No "/exit" is sent in this test: the signal alone has to end the phone.
    ASSERT_TRUE(logind.emitSignal(QStringLiteral("PrepareForShutdown"), true));
    ASSERT_TRUE(phone.waitForExit());
    EXPECT_FALSE(phone.crashed());
    EXPECT_EQ(box.traceCount(QStringLiteral("destroyed")), 1);
    EXPECT_EQ(registrar.wait(10s), 0) << qPrintable(registrar.messages());
    const QStringList registers = registrar.requests(QStringLiteral("REGISTER"));
    ASSERT_EQ(registers.size(), 2) << qPrintable(registrar.messages());
    EXPECT_TRUE(IsUnregister(registers[1]));
    // The settings written above hold no mainW key, so finding it shows that the phone saved its
    // own.
    EXPECT_TRUE(readUtf16(box.iniPath()).contains(QStringLiteral("\r\nmainW="))) << "saved as on \"/exit\"";
}

namespace {

// Runs the test SystemChanges.DISABLED_<inner> (left out of the ordinary runs) in a network
// namespace of its own whose resolver points at 127.0.0.1. Needs root and "ip netns".
void RunInsideNamespace(const QString& inner)
{
    // The skips return from this helper alone but mark the calling test as skipped; the callers do
    // nothing after the call.
    if (geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    const NamespaceRun run = runInNamespace(QStringLiteral("SystemChanges.DISABLED_") + inner);
    if (!run.started)
        GTEST_SKIP() << "cannot create a network namespace";
    // Once the namespace exists, a failure inside it is a failure here, shown with the inner run's
    // output.
    EXPECT_TRUE(run.passed) << run.output.constData();
}

// Inside the namespace: loopback up, and `ip` commands that must succeed.
bool InNamespace()
{
    // The variable is checked first, and && stops there when it is empty: an inner test started by
    // hand does not touch the machine's own network. A new namespace has its loopback down, hence
    // the second half.
    return !qEnvironmentVariableIsEmpty("VESKARA_TEST_IN_NAMESPACE")
           && Command(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                             QStringLiteral("up")}) == 0;
}

int Ip(const QString& arguments)
{
    // Splits at each single blank, so an argument cannot hold one, and two in a row would pass an
    // empty argument.
    return Command(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')));
}

// The environment of a phone inside a namespace: no system bus, so connectivity is judged by
// the namespace's default route.
Environment NoSystemBus(const Sandbox& box)
{
    return {{QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + box.runtimeDir()
                                                            + QStringLiteral("/no-system-bus")}};
}

// The program registered with a Kamailio of its own, inside a namespace; its log is on.
struct RegisteredPhone {
    // Starts both; false (the test failed) when the account did not register.
    bool start(const QString& extraSettings = {})
    {
        // EXPECT is used because ASSERT needs a function that returns void; the callers put
        // ASSERT_TRUE around start() to stop there.
        EXPECT_TRUE(server.start()) << qPrintable(server.errorString());
        EXPECT_TRUE(writeUtf16(box.iniPath(), SettingsWithAccount(server.address(), QStringLiteral("alice"),
                                                                  server.password(QStringLiteral("alice")),
                                                                  extraSettings)));
        phone.start({}, NoSystemBus(box));
        const bool registered = box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000);
        EXPECT_TRUE(registered) << phone.output().constData();
        return registered;
    }
    ~RegisteredPhone()
    {
        // Runs also when an ASSERT left the test early. The members still exist at this point, so
        // the server is up while the phone unregisters.
        EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
        EXPECT_TRUE(phone.waitForExit());
        EXPECT_FALSE(phone.crashed());
    }
    // Counts every REGISTER request line in the server's log, removals included, so the tests
    // compare with a count taken earlier and not with a fixed number.
    int registerCount() const { return int(server.logText().count(QLatin1String("REGISTER sip:"))); }
    QByteArray log() const { return readBytes(box.programDir() + QStringLiteral("/veskara-phone_log.txt")); }
    // Searches the whole log from its beginning: a message once written keeps matching, so a check
    // that it is absent has to come before the step that causes it.
    bool logged(const QString& text) const { return log().contains(text.toUtf8()); }

    // The order matters: the phone is built from the box and is destroyed before the box and the
    // server.
    Kamailio server;
    Sandbox box;
    Phone phone{box};
};

} // namespace

TEST(SystemChanges, NetworkAddressChangesInANamespace)
{
    RunInsideNamespace(QStringLiteral("InsideNamespace"));
}

TEST(SystemChanges, DISABLED_InsideNamespace)
{
    if (!InNamespace())
        GTEST_SKIP() << "runs inside NetworkAddressChangesInANamespace";
    RegisteredPhone p;
    ASSERT_TRUE(p.start());
    const int before = p.registerCount();

    // No default route: the registrar's host cannot be confirmed, nothing is re-registered.
    ASSERT_EQ(Ip(QStringLiteral("addr add 10.77.0.1/32 dev lo")), 0);
    EXPECT_TRUE(waitUntil([&] { return p.logged(QStringLiteral("NETWORK CHANGED, not confirmed ")); }, 10000))
        << p.log().right(3000).constData();
    // The log line above marks the end of the phone's check, so the count is compared after the
    // decision and not before it.
    EXPECT_EQ(p.registerCount(), before);
    EXPECT_FALSE(p.logged(QStringLiteral("NETWORK CHANGED, update transports")));

    // With a default route the change is taken: the account registers again.
    ASSERT_EQ(Ip(QStringLiteral("route add default dev lo")), 0);
    // The route is there first, so that this second address is judged with it in place.
    ASSERT_EQ(Ip(QStringLiteral("addr add 10.77.0.2/32 dev lo")), 0);
    EXPECT_TRUE(waitUntil([&] { return p.logged(QStringLiteral("NETWORK CHANGED, update transports, accounts and calls")); },
                          10000));
    EXPECT_TRUE(waitUntil([&] { return p.registerCount() > before; }, 15000)) << qPrintable(p.server.logText().right(3000));
}

TEST(SystemChanges, AddressRefreshesAreNoChange)
{
    RunInsideNamespace(QStringLiteral("AddressRefreshInsideNamespace"));
}

TEST(SystemChanges, DISABLED_AddressRefreshInsideNamespace)
{
    if (!InNamespace())
        GTEST_SKIP() << "runs inside AddressRefreshesAreNoChange";
    // With the default route in place a change would be acted upon, so a refresh mistaken for one
    // would show as a new registration.
    ASSERT_EQ(Ip(QStringLiteral("route add default dev lo")), 0);
    // The address is there before the phone starts and has a limited lifetime, so the loop below
    // alters nothing but that lifetime.
    ASSERT_EQ(Ip(QStringLiteral("addr add 10.77.0.1/32 dev lo valid_lft 600 preferred_lft 600")), 0);
    RegisteredPhone p;
    ASSERT_TRUE(p.start());
    const int before = p.registerCount();

    // What a DHCP renewal or a router advertisement does: the same address, a new lifetime.
    for (int lifetime : {500, 400, 300})
        ASSERT_EQ(Ip(QStringLiteral("addr change 10.77.0.1/32 dev lo valid_lft %1 preferred_lft %1").arg(lifetime)), 0);
    // The condition is never met, which makes this a plain wait of three seconds: time for a wrong
    // reaction to show.
    waitUntil([] { return false; }, 3000);
    // The short text matches both messages, the confirmed change and the unconfirmed one.
    EXPECT_FALSE(p.logged(QStringLiteral("NETWORK CHANGED"))) << p.log().right(3000).constData();
    EXPECT_EQ(p.registerCount(), before) << "a refreshed address registers nothing again";

    // A new address is a change.
    ASSERT_EQ(Ip(QStringLiteral("addr add 10.77.0.2/32 dev lo")), 0);
    // This also shows that the phone was watching, so the silence before was not for want of
    // notice.
    EXPECT_TRUE(waitUntil([&] { return p.logged(QStringLiteral("NETWORK CHANGED, update transports")); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return p.registerCount() > before; }, 15000)) << qPrintable(p.server.logText().right(3000));
}

TEST(SystemChanges, ConnectionCheckLeavesSignallingRunning)
{
    RunInsideNamespace(QStringLiteral("ConnectionCheckInsideNamespace"));
}

TEST(SystemChanges, DISABLED_ConnectionCheckInsideNamespace)
{
    if (!InNamespace())
        GTEST_SKIP() << "runs inside ConnectionCheckLeavesSignallingRunning";
    // A name server that never answers: looking up the registrar's domain waits for seconds.
    QUdpSocket silentResolver;
    // The socket takes the queries and nobody reads them. Without it the closed port would be
    // reported back and the lookup could fail at once. It is declared before the phone and so
    // outlives it.
    ASSERT_TRUE(silentResolver.bind(QHostAddress::LocalHost, 53));
    // A port chosen here and given to the phone as sourcePort tells the test where to send its
    // OPTIONS.
    const quint16 sipPort = freeLoopbackPort();
    RegisteredPhone p;
    ASSERT_TRUE(p.start(QStringLiteral("sourcePort=%1\r\n").arg(sipPort)));
    // The phone answers before the change; without this check a missing answer later could have
    // another cause.
    ASSERT_FALSE(sendSipOptions(QStringLiteral("127.0.0.1"), sipPort, QStringLiteral("udp"), 2s).isEmpty());

    // No default route: the change is checked against the registrar's domain.
    ASSERT_EQ(Ip(QStringLiteral("addr add 10.77.0.1/32 dev lo")), 0);
    // A fixed second for the phone to notice the address and begin its lookup.
    waitUntil([] { return false; }, 1000);
    // Were the check already over, the answer to the next OPTIONS would prove nothing.
    EXPECT_FALSE(p.logged(QStringLiteral("NETWORK CHANGED, not confirmed"))) << "the lookup is still waiting";
    EXPECT_FALSE(sendSipOptions(QStringLiteral("127.0.0.1"), sipPort, QStringLiteral("udp"), 2s).isEmpty())
        << "signalling stalls while the connection is checked";
    // The lookup has to give up first, hence the longer limit.
    EXPECT_TRUE(waitUntil([&] { return p.logged(QStringLiteral("NETWORK CHANGED, not confirmed ")); }, 30000))
        << p.log().right(3000).constData();
}

TEST(SystemChanges, LocalAccountCallsFromTheDefaultRoutesAddress)
{
    RunInsideNamespace(QStringLiteral("DefaultRouteAddressInsideNamespace"));
}

TEST(SystemChanges, DISABLED_DefaultRouteAddressInsideNamespace)
{
    if (!InNamespace())
        GTEST_SKIP() << "runs inside LocalAccountCallsFromTheDefaultRoutesAddress";
    // The first address could be a VPN's or a container bridge's; the default route leaves
    // from the second.
    ASSERT_EQ(Ip(QStringLiteral("addr add 10.1.0.1/32 dev lo")), 0);
    ASSERT_EQ(Ip(QStringLiteral("addr add 10.2.0.1/32 dev lo")), 0);
    // "src" names the address that packets on this route leave from; it has to exist on the device
    // already, so the addresses are added first.
    ASSERT_EQ(Ip(QStringLiteral("route add default dev lo src 10.2.0.1")), 0);
    Sipp peer(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(peer.startBackground()) << qPrintable(peer.errorString());

    Sandbox box;
    // No account section: the call below is made by the local account.
    ASSERT_TRUE(writeUtf16(box.iniPath(), QStringLiteral("[Settings]\r\nsourcePort=%1\r\n").arg(freeLoopbackPort())));
    Environment env = NoSystemBus(box);
    // Makes the phone call the peer by itself once it has started, with no second instance to hand
    // over a number.
    env.insert(QStringLiteral("VESKARA_TEST_CALL_AT_START"), peer.uri());
    Phone phone(box);
    phone.start({}, env);
    ASSERT_TRUE(peer.waitForMessage(QStringLiteral("INVITE sip:"))) << qPrintable(peer.messages());
    const QStringList invites = peer.requests(QStringLiteral("INVITE"));
    ASSERT_FALSE(invites.isEmpty());
    // Without a user name of its own the local account calls as "phone".
    EXPECT_TRUE(invites.first().contains(QRegularExpression(QStringLiteral("\nFrom:[^\r\n]*<sip:phone@10\\.2\\.0\\.1[>;:]"))))
        << qPrintable(invites.first());

    EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
    ASSERT_TRUE(phone.waitForExit());
}
