// One message from anyone who can reach the phone's ports must never crash or freeze it: each
// hostile message below goes to the running program over UDP and TCP, and afterwards an
// OPTIONS is answered at once and an ordinary call still rings.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/NamespaceRun.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/SipOptionsProbe.h"
#include "e2e/fixture/Sipp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// Gives each message its own branch, tag and generated Call-ID: number 7 gets "z9hG4bKhostile7",
// "h7" and "hostile-7@test". With a reused branch the phone could take a new message for a
// retransmission of an old one.
std::atomic<int> serial{0};

// The cases fill this with designated initialisers, which must follow the order of declaration, so
// moving a field breaks them. It has to stay an aggregate.
struct Parts {
    QByteArray method = "INVITE";
    QByteArray requestUri;  // empty: sip:100@<phone>
    QByteArray fromName = "Alice";
    QByteArray extraHeaders;  // whole lines with their CR LF
    // Written only when there is a body.
    QByteArray contentType = "application/sdp";
    QByteArray body;
    // Text rather than a number, so that a case can send a value that is negative, too large for
    // an integer or simply untrue.
    QByteArray contentLength;  // empty: the body's length
    QByteArray callId;         // empty: a fresh one
};

const QByteArray kSdp = "v=0\r\no=a 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        "m=audio 9998 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

// Puts the parts together as they are, with no escaping or checks, since broken input is the
// point. Each call takes a new number, so building the same parts twice gives two separate
// requests; to repeat one, keep its bytes.
QByteArray Message(const Parts& p, const QByteArray& transport, quint16 phonePort)
{
    const QByteArray n = QByteArray::number(serial.fetch_add(1));
    const QByteArray uri = p.requestUri.isEmpty() ? "sip:100@127.0.0.1:" + QByteArray::number(phonePort) : p.requestUri;
    QByteArray m = p.method + ' ' + uri + " SIP/2.0\r\n";
    m += "Via: SIP/2.0/" + transport + " 127.0.0.1:9;branch=z9hG4bKhostile" + n + "\r\n";
    m += "From: \"" + p.fromName + "\" <sip:alice@127.0.0.1:9>;tag=h" + n + "\r\n";
    m += "To: <" + uri + ">\r\n";
    m += "Call-ID: " + (p.callId.isEmpty() ? "hostile-" + n + "@test" : p.callId) + "\r\n";
    m += "CSeq: 1 " + p.method + "\r\nContact: <sip:alice@127.0.0.1:9>\r\nMax-Forwards: 70\r\n";
    // These follow the regular headers, so the extra Via lines of a case come after the proper
    // one.
    m += p.extraHeaders;
    if (!p.body.isEmpty())
        m += "Content-Type: " + p.contentType + "\r\n";
    // With contentLength "5000" and no body, the header promises 5000 bytes and none follow.
    m += "Content-Length: " + (p.contentLength.isEmpty() ? QByteArray::number(p.body.size()) : p.contentLength) + "\r\n\r\n";
    return m + p.body;
}

// Does not look for an answer; how the phone fared is checked by a separate OPTIONS.
void SendUdp(const QByteArray& bytes, quint16 port)
{
    QUdpSocket socket;
    socket.writeDatagram(bytes, QHostAddress::LocalHost, port);
    socket.waitForBytesWritten(1000);
}

void SendTcp(const QByteArray& bytes, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A refused connection is not reported here; the checks after each case show whether the phone
    // still lives.
    if (!socket.waitForConnected(2000))
        return;
    socket.write(bytes);
    // A large message does not leave in one write, so this goes on until the buffer is empty or a
    // wait fails, for instance because the phone closed the connection.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    // Leaves the phone up to 300 ms to react before the connection closes. Whether an answer came
    // does not matter.
    socket.waitForReadyRead(300);
    socket.close();
}

int TracedPort(const Sandbox& box, const QString& transport)
{
    // A line "transport UDP 40000" gives 40000. The space after the name keeps a longer transport
    // name with the same beginning from matching.
    for (const QString& line : box.trace())
        if (line.startsWith(QStringLiteral("transport ") + transport + u' '))
            return line.section(u' ', 2).toInt();
    return 0;
}

QByteArray Repeated(const QByteArray& line, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += line;
    return out;
}

} // namespace

TEST(HostilePeer, OneMessageNeverCrashesOrFreezesThePhone)
{
    Sandbox box;
    // The last check of this test reads the log, so it must be on.
    WriteSettings(box, QStringLiteral("enableLog=1\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {});
    const quint16 udp = quint16(TracedPort(box, QStringLiteral("UDP")));
    const quint16 tcp = quint16(TracedPort(box, QStringLiteral("TCP")));
    ASSERT_NE(udp, 0) << box.trace().join('\n').toStdString();
    ASSERT_NE(tcp, 0) << box.trace().join('\n').toStdString();

    struct Case {
        const char* name;
        Parts parts;
        // Both transports are tried unless a case says otherwise. A 1 MiB body cannot fit in a UDP
        // datagram, and over TCP a length beyond the bytes sent only makes the reader wait for
        // more.
        bool udp = true;
        bool tcp = true;
    };
    const QByteArray isComposing = "<isComposing><state>active</state></isComposing>";
    const QByteArray garbage("\xFF\xFE\x00\x01 binary", 13);
    // Fields left out keep the defaults of Parts, so a case without a method is an INVITE. The
    // header with a NUL gives its length, 14, because a literal without one would be cut at the
    // zero byte.
    const Case cases[] = {
        {"display name of 60,000 characters", {.fromName = QByteArray(60000, 'A'), .body = kSdp}, false, true},
        {"display name of 30,000 characters", {.fromName = QByteArray(30000, 'A'), .body = kSdp}, true, false},
        {"typing notice outside its namespace",
         {.method = "MESSAGE", .contentType = "application/im-iscomposing+xml", .body = isComposing}},
        {"typing notice wrapped in CPIM",
         {.method = "MESSAGE", .contentType = "message/cpim",
          .body = "From: <sip:a@b>\r\n\r\nContent-Type: application/im-iscomposing+xml\r\n\r\n" + isComposing}},
        {"folded header", {.extraHeaders = "Subject: one\r\n two\r\n", .body = kSdp}},
        {"header without a name", {.extraHeaders = ": value\r\n", .body = kSdp}},
        {"user part of 16,000 characters", {.requestUri = "sip:" + QByteArray(16000, '1') + "@127.0.0.1", .body = kSdp}},
        {"From user part of 4,000 characters", {.extraHeaders = "P-Asserted-Identity: <sip:" + QByteArray(4000, '7') + "@x>\r\n", .body = kSdp}},
        {"MESSAGE of 1 MiB", {.method = "MESSAGE", .contentType = "text/plain", .body = QByteArray(1 << 20, 'x')}, false, true},
        {"header value of 30,000 bytes", {.extraHeaders = "Subject: " + QByteArray(30000, 's') + "\r\n"}},
        {"Call-ID of 5,000 bytes", {.callId = QByteArray(5000, 'c')}},
        {"1000 Via headers", {.extraHeaders = Repeated("Via: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bKx\r\n", 1000)}},
        {"Content-Length past the end", {.method = "OPTIONS", .contentLength = "5000"}, true, false},
        {"negative Content-Length", {.method = "OPTIONS", .contentLength = "-5"}},
        {"huge Content-Length", {.method = "OPTIONS", .contentLength = "99999999999999999999"}},
        {"NUL in a header", {.extraHeaders = QByteArray("Subject: a\0b\r\n", 14), .body = kSdp}},
        {"bytes that are not UTF-8", {.fromName = "\xC3\x28\xFF\xFE", .extraHeaders = "Subject: \xE9t\xE9\r\n", .body = kSdp}},
        {"broken SDP", {.body = "v=0\r\nm=audio abc RTP/AVP x\r\nc=IN IP9\r\n" + garbage}},
        {"REFER outside a dialog", {.method = "REFER", .extraHeaders = "Refer-To: <sip:1@127.0.0.1:9>\r\n"}},
        {"NOTIFY outside a dialog",
         {.method = "NOTIFY", .extraHeaders = "Event: refer\r\nSubscription-State: active\r\n",
          .contentType = "message/sipfrag", .body = "SIP/2.0 200 OK\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.udp)
            SendUdp(Message(c.parts, "UDP", udp), udp);
        if (c.tcp)
            SendTcp(Message(c.parts, "TCP", tcp), tcp);
        // Fatal, because every later case would fail too once the process is gone. A missing
        // answer to OPTIONS is not, so the remaining cases still run.
        ASSERT_TRUE(phone.running()) << "crashed";
        // Asked over UDP after the TCP message as well: the question is whether the program as a
        // whole still responds, not that one connection.
        EXPECT_FALSE(sendSipOptions(QStringLiteral("127.0.0.1"), udp, QStringLiteral("udp"), 2000ms).isEmpty())
            << "no answer within 2 s";
    }
    // The directory is checked first, since listing a missing one gives an empty list and would
    // look like "no dumps".
    EXPECT_TRUE(QFile::exists(box.programDir()) && !QDir(box.programDir()).entryList({QStringLiteral("dump_*")}).size())
        << "a crash dump was written";

    // A datagram that claims more body than it carries must not swallow the next ones.
    QUdpSocket proxy;
    ASSERT_TRUE(proxy.bind(QHostAddress::LocalHost, 0));
    const QByteArray from = "127.0.0.1:" + QByteArray::number(proxy.localPort());
    // Both datagrams leave the same socket back to back, first the one that claims 5000 bytes and
    // has none, then a correct one. A UDP message ends with its datagram, so the second must not
    // be taken as the missing body of the first.
    proxy.writeDatagram(Message({.method = "OPTIONS", .contentLength = "5000"}, "UDP", udp).replace("127.0.0.1:9", from),
                        QHostAddress::LocalHost, udp);
    proxy.writeDatagram(Message({.method = "OPTIONS"}, "UDP", udp).replace("127.0.0.1:9", from), QHostAddress::LocalHost, udp);
    EXPECT_TRUE(waitUntil([&] { return proxy.hasPendingDatagrams(); }, 2000)) << "the next datagram was swallowed";

    // An ordinary call still rings.
    Sipp caller(QStringLiteral("uac_incoming.xml"));
    caller.setRemote(QStringLiteral("127.0.0.1"), udp);
    caller.setService(QStringLiteral("100"));
    caller.setFields({{QStringLiteral("alice"), QStringLiteral("127.0.0.1")}});
    caller.setKey(QStringLiteral("header"), QStringLiteral("X-Test: 1"));
    caller.setKey(QStringLiteral("to"), QStringLiteral("sip:100@127.0.0.1:%1").arg(udp));
    ASSERT_TRUE(caller.startBackground()) << caller.errorString().toStdString();
    EXPECT_TRUE(caller.waitForMessage(QStringLiteral("SIP/2.0 180 Ringing"))) << caller.messages().toStdString();
    // Ringing is all that is asked for; the caller is stopped without an answer, before the phone
    // is told to exit.
    caller.stop();
    ExitPhone(phone, box);
    // Shows that at least one of the messages was turned away by the program's own check, which
    // writes this line.
    EXPECT_TRUE(readBytes(box.programDir() + QStringLiteral("/veskara-phone_log.txt")).contains("Refused a SIP message"));
}

// An address change while a call rings must wait: resetting the transports under the live
// transaction made the next retransmission crash the library. Run inside a network namespace
// of its own (root only), where addresses can be added.
TEST(HostilePeer, DISABLED_AddressChangeWhileACallRingsInner)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs; the test below starts it by its
    // full name, so the two must be renamed together.
    Sandbox box;
    WriteSettings(box, QStringLiteral("enableLog=1\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {});
    const quint16 udp = quint16(TracedPort(box, QStringLiteral("UDP")));
    ASSERT_NE(udp, 0);
    QUdpSocket caller;
    ASSERT_TRUE(caller.bind(QHostAddress::LocalHost, 0));
    // Built once and sent again unchanged below. A second call of Message would carry a new branch
    // and Call-ID, and so be a new call instead of a retransmission.
    const QByteArray invite = Message({.body = kSdp}, "UDP", udp).replace("127.0.0.1:9", "127.0.0.1:" + QByteArray::number(caller.localPort()));
    caller.writeDatagram(invite, QHostAddress::LocalHost, udp);
    // The address may change only once the call is known to ring, or there would be no live
    // transaction to disturb.
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("incoming"), 1, 5000)) << box.trace().join('\n').toStdString();
    // Touches only the loopback device of the namespace, so the host's addresses stay as they are.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("127.0.0.77/8"),
                                                      QStringLiteral("dev"), QStringLiteral("lo")}), 0);
    // Leaves the phone time to notice the new address before the INVITE is repeated.
    QThread::msleep(500);
    for (int i = 0; i < 3; ++i) {
        // Three repeats, 200 ms apart; the pause after the last gives a crash time to show before
        // running() is asked.
        caller.writeDatagram(invite, QHostAddress::LocalHost, udp);
        QThread::msleep(200);
    }
    EXPECT_TRUE(phone.running()) << "crashed on the retransmission";
    EXPECT_FALSE(sendSipOptions(QStringLiteral("127.0.0.1"), udp, QStringLiteral("udp"), 2000ms).isEmpty());
    ExitPhone(phone, box);
}

TEST(HostilePeer, AddressChangeWhileACallRings)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    const NamespaceRun run = runInNamespace(QStringLiteral("HostilePeer.DISABLED_AddressChangeWhileACallRingsInner"));
    // A namespace that could not be started is told apart from an inner test that failed; only the
    // latter has output worth printing.
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.passed) << run.output.constData();
}
