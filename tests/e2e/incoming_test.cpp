// Incoming calls from outside: sipp calls the program, whose settings decide whether the call
// is refused (and with which reason), rings, or is answered automatically; media keys reach
// it over a private session bus.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/Sipp.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using namespace e2e;

namespace {

// Every test here starts the program with a few settings and judges it by two records: the SIP
// messages in sipp's log and the lines of the program's trace. TestPhone writes the settings with
// free ports and starts the program, and its call() gives back a sipp caller running in the
// background. Tests check started before calling, then wait for one event, often the 180, before
// they cause the next, so that the order of calls and commands is fixed. Both records only grow,
// so later events are told from earlier ones by count or position.
const QString kRinging = QStringLiteral("SIP/2.0 180 Ringing");
// Ends after the blank that follows the code, so any reason phrase matches.
const QString kOk = QStringLiteral("SIP/2.0 200 ");
const QString kBusy = QStringLiteral("SIP/2.0 486 ");
// call() fills the scenario's header line in any case; this one stands for "no special header".
const QString kNoHeader = QStringLiteral("X-Test: none");

// The program on its local account, on a SIP port of its own, with extra settings.
class TestPhone {
public:
    /// contacts: the bytes of a contacts file to start with (none when empty).
    explicit TestPhone(const QString& settings, const Environment& env = {}, const QByteArray& contacts = {})
        : phone(box)
    {
        // Has to happen before the program starts. The end of the block closes the file, which
        // also writes out what is still buffered.
        if (!contacts.isEmpty()) {
            QFile file(box.programDir() + QStringLiteral("/Contacts.xml"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(contacts) == contacts.size());
        }
        port = freeLoopbackPort();
        rtp = freeLoopbackUdpPair();
        // With rtp = 40000 the range is 40000 to 40003: two pairs, enough for audio and video with
        // RTP and RTCP each. The test's own settings continue the same section, so text that opens
        // another section must come last in them. They use bare \n, which is turned into \r\n
        // here.
        const QString ini = QStringLiteral("[Settings]\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\n")
                                .arg(port).arg(rtp).arg(rtp + 3)
            + QString(settings).replace(QLatin1String("\n"), QLatin1String("\r\n"));
        EXPECT_TRUE(writeUtf16(box.iniPath(), ini));
        phone.start({}, env);
        // A constructor cannot use ASSERT to stop the test, so the result is kept for the test to
        // assert on before it calls.
        started = box.waitForTrace(QStringLiteral("started"), 1, 15000);
        EXPECT_TRUE(started) << phone.output().constData();
    }
    // Ends the program through a second instance with /exit and waits for it, up to 15 s, while
    // phone and box still exist. In the tests that loop, this happens before the next row starts
    // its own program.
    ~TestPhone()
    {
        run(box, {QStringLiteral("/exit")});
        phone.waitForExit(15000);
    }

    // A caller from user@host with one extra header line, started in the background.
    std::unique_ptr<Sipp> call(const QString& user, const QString& host = QStringLiteral("127.0.0.1"),
                               const QString& header = kNoHeader,
                               const QString& scenario = QStringLiteral("uac_incoming.xml"),
                               const QString& to = QString(), std::chrono::milliseconds pause = 300ms)
    {
        auto sipp = std::make_unique<Sipp>(scenario);
        sipp->setRemote(QStringLiteral("127.0.0.1"), port);
        sipp->setService(QStringLiteral("100"));
        sipp->setFields({{user, host}});
        sipp->setKey(QStringLiteral("header"), header);
        sipp->setKey(QStringLiteral("to"), to.isEmpty() ? QStringLiteral("sip:100@127.0.0.1:%1").arg(port) : to);
        sipp->setPause(pause);
        // A failed start is reported, but the object is returned all the same, so the pointer is
        // never null for the tests.
        EXPECT_TRUE(sipp->startBackground()) << qPrintable(sipp->errorString());
        return sipp;
    }

    // The order matters: phone is constructed from box and must be destroyed before it.
    Sandbox box;
    Phone phone;
    quint16 port = 0;
    quint16 rtp = 0;  ///< the first of the four RTP ports of rtpPortMin..rtpPortMax
    bool started = false;
};

// The refusals tested here share the status 486, so this text tells them apart. The quotes make
// "Denied" match only as the whole text.
QString reasonText(const QString& text)
{
    return QStringLiteral("text=\"%1\"").arg(text);
}

} // namespace

TEST(IncomingCall, RingsThenRefusesDuplicatesAndCallsOverTheLimit)
{
    struct Case {
        const char* name;
        const char* settings;
        const char* secondHost;  // host of the second caller, who is also "alice"
        const char* thirdHost;   // a third caller "carol" at this host, or null
        const char* reason;      // the refusal of the last call, or null: it rings too
    } cases[] = {
        {"same user and host", "callWaiting=1\n", "127.0.0.1", nullptr, "Call already exists"},
        {"same user at another host", "callWaiting=1\n", "127.0.0.2", nullptr, nullptr},
        {"no call waiting", "callWaiting=0\n", "127.0.0.2", nullptr, "Active calls limit"},
        {"third call over the limit", "callWaiting=1\nmaxConcurrentCalls=2\n", "127.0.0.2", "127.0.0.1", "Active calls limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty denyIncoming turns the deny rules off, so a refusal can only come from the
        // duplicate check or a limit.
        TestPhone phone(QString::fromLatin1(c.settings) + "denyIncoming=\n");
        ASSERT_TRUE(phone.started);
        auto first = phone.call(QStringLiteral("alice"));
        // The next caller starts only once this one rings; otherwise it would be open which of the
        // two is refused.
        ASSERT_TRUE(first->waitForMessage(kRinging)) << qPrintable(first->messages());
        auto second = phone.call(QStringLiteral("alice"), QString::fromLatin1(c.secondHost));
        // Points to the caller whose fate the row describes; second and third keep the ownership.
        Sipp* last = second.get();
        std::unique_ptr<Sipp> third;
        if (c.thirdHost) {
            ASSERT_TRUE(second->waitForMessage(kRinging)) << qPrintable(second->messages());
            third = phone.call(QStringLiteral("carol"), QString::fromLatin1(c.thirdHost));
            last = third.get();
        }
        if (c.reason) {
            EXPECT_TRUE(last->waitForMessage(reasonText(QString::fromLatin1(c.reason))))
                << qPrintable(last->messages());
            // No wait is needed: the status line stands before the reason in the same reply, so it
            // is already in the log.
            EXPECT_TRUE(last->messages().contains(kBusy));
            // Only a refused caller is expected to finish by itself; one that rings is not waited
            // for, as nobody answers it here.
            EXPECT_EQ(last->wait(10s), 0);
        } else {
            EXPECT_TRUE(last->waitForMessage(kRinging)) << qPrintable(last->messages());
        }
        EXPECT_FALSE(first->messages().contains(kOk));
    }
}

// With callWaiting=0 a single active call is the limit, so bob is answered only if alice's ended
// call has left the count. Otherwise he would get "Active calls limit".
TEST(IncomingCall, EndedCallsAreNotCounted)
{
    TestPhone phone(QStringLiteral("callWaiting=0\ndenyIncoming=\nautoAnswer=all\n"));
    ASSERT_TRUE(phone.started);
    // Each call is answered, held briefly and ended before the next comes.
    for (const char* user : {"alice", "bob"}) {
        auto caller = phone.call(QString::fromLatin1(user));
        // Waiting for sipp to finish, and not just for the 200, puts the end of this call before
        // the start of the next.
        EXPECT_EQ(caller->wait(15s), 0) << qPrintable(caller->messages());
        EXPECT_TRUE(caller->messages().contains(kOk));
    }
}

// A few seconds after start the program drops what starting mapped of its files: the calls
// after that are answered as before.
TEST(IncomingCall, AnsweredOnceStartUpsMappingsAreDropped)
{
    TestPhone phone(QStringLiteral("callWaiting=0\ndenyIncoming=\nautoAnswer=all\n"));
    ASSERT_TRUE(phone.started);
    // Calls made before this line would say nothing about the state after the release.
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("start-up-pages-released"), 1, 15000)) << phone.box.trace().join('|').toStdString();
    for (const char* user : {"alice", "bob"}) {
        auto caller = phone.call(QString::fromLatin1(user));
        EXPECT_EQ(caller->wait(15s), 0) << qPrintable(caller->messages());
        EXPECT_TRUE(caller->messages().contains(kOk));
    }
}

// The button rule refuses only while DND is 1, and with a text of its own; the other refusals here
// read "Denied".
TEST(IncomingCall, DenyRules)
{
    struct Case {
        const char* rule;
        const char* extra;
        const char* reason;  // null: the call rings
    } cases[] = {
        {"", "", nullptr},
        {"button", "DND=1\n", "Do Not Disturb"},
        {"button", "DND=0\n", nullptr},
        {"all", "", "Denied"},
        // The local account has no user name: a call to a named user is another user's.
        {"user", "", "Denied"},
        // Domain rules need an account that is not the local one.
        {"domain", "", nullptr},
        {"remotedomain", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        SCOPED_TRACE(c.extra);
        TestPhone phone(QStringLiteral("denyIncoming=%1\n").arg(QString::fromLatin1(c.rule)) + QString::fromLatin1(c.extra));
        ASSERT_TRUE(phone.started);
        auto caller = phone.call(QStringLiteral("alice"));
        if (c.reason) {
            EXPECT_TRUE(caller->waitForMessage(reasonText(QString::fromLatin1(c.reason)))) << qPrintable(caller->messages());
            EXPECT_TRUE(caller->messages().contains(kBusy));
            // A refused call must not ring first. The refusal is already in the log, so a 180 sent
            // before it would be there too.
            EXPECT_FALSE(caller->messages().contains(kRinging));
        } else {
            EXPECT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
        }
    }
}

TEST(IncomingCall, DenyRulesOfAnAccount)
{
    // The account "100" of "veskara.test" is current; its registrar never answers, which the
    // rules do not look at.
    const QString account = QStringLiteral(
                                "accountId=1\n[Account1]\nlabel=Test\nserver=127.0.0.1:%1\ndomain=veskara.test\n"
                                "username=100\npassword=secret\n")
                                .arg(freeLoopbackPort());
    struct Case {
        const char* rule;
        const char* to;
        const char* callerHost;
        bool denied;
    } cases[] = {
        {"user", "sip:100@other.test", "127.0.0.1", false},
        {"user", "sip:101@veskara.test", "127.0.0.1", true},
        {"domain", "sip:101@veskara.test", "127.0.0.1", false},
        {"domain", "sip:100@other.test", "127.0.0.1", true},
        {"userdomain", "sip:100@veskara.test", "127.0.0.1", false},
        {"userdomain", "sip:100@other.test", "127.0.0.1", true},
        {"userdomain", "sip:101@veskara.test", "127.0.0.1", true},
        {"remotedomain", "sip:101@other.test", "veskara.test", false},
        {"remotedomain", "sip:100@veskara.test", "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        SCOPED_TRACE(c.to);
        // The account comes last: its accountId line still belongs to [Settings], then it opens
        // [Account1], and anything after that would fall into the account's section.
        TestPhone phone(QStringLiteral("denyIncoming=%1\n").arg(QString::fromLatin1(c.rule)) + account);
        ASSERT_TRUE(phone.started);
        auto caller = phone.call(QStringLiteral("alice"), QString::fromLatin1(c.callerHost), kNoHeader,
                                 QStringLiteral("uac_incoming.xml"), QString::fromLatin1(c.to));
        if (c.denied) {
            EXPECT_TRUE(caller->waitForMessage(reasonText(QStringLiteral("Denied")))) << qPrintable(caller->messages());
            EXPECT_FALSE(caller->messages().contains(kRinging));
        } else {
            // Ringing is enough to show that the rule let the call through; it is not answered.
            EXPECT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
        }
    }
}

TEST(IncomingCall, AutoAnswerByHeaderAndPattern)
{
    // A null header means an ordinary call. In autoAnswerNumber the semicolon separates patterns,
    // a blank after it does no harm and * stands for any rest, so "bob; al*" matches alice through
    // its second pattern.
    struct Case {
        const char* name;
        const char* settings;
        const char* user;
        const char* header;
        bool answered;
        int minDelayMs;  // at least this long from 180 to 200
    } cases[] = {
        {"X-AUTOANSWER TRUE", "autoAnswer=header\n", "alice", "X-AUTOANSWER: TRUE", true, 0},
        {"X-AUTOANSWER no", "autoAnswer=header\n", "alice", "X-AUTOANSWER: no", false, 0},
        {"Call-Info answer-after", "autoAnswer=header\n", "alice", "Call-Info: <sip:x>;answer-after=2", true, 1500},
        {"Call-Info auto answer", "autoAnswer=header\n", "alice", "Call-Info: <sip:x>;info=\"Auto Answer\"", true, 0},
        {"no header", "autoAnswer=header\n", "alice", nullptr, false, 0},
        {"pattern matches", "autoAnswer=all\nautoAnswerNumber=bob; al*\n", "alice", nullptr, true, 0},
        {"pattern does not match", "autoAnswer=all\nautoAnswerNumber=bob;carol\n", "alice", nullptr, false, 0},
        {"all with a delay", "autoAnswer=all\nautoAnswerDelay=2\n", "alice", nullptr, true, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPhone phone(QStringLiteral("denyIncoming=\n") + QString::fromLatin1(c.settings));
        ASSERT_TRUE(phone.started);
        auto caller = phone.call(QString::fromLatin1(c.user), QStringLiteral("127.0.0.1"),
                                 c.header ? QString::fromLatin1(c.header) : kNoHeader);
        if (!c.answered) {
            // The call must be seen to ring first, or the missing 200 below could just mean that
            // it never arrived.
            EXPECT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
            // Longer than any delay of the answered cases.
            EXPECT_FALSE(caller->waitForMessage(kOk, 4s)) << qPrintable(caller->messages());
            // A caller that is never answered would not complete its scenario, so the wait for its
            // end is skipped.
            continue;
        }
        QElapsedTimer clock;
        // Only the rows with a delay insist on a 180, because the time is measured from it.
        if (c.minDelayMs > 0) {
            ASSERT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
            clock.start();
        }
        EXPECT_TRUE(caller->waitForMessage(kOk, 15s)) << qPrintable(caller->messages());
        if (c.minDelayMs > 0) {
            // The rows ask for 2 s but demand 1.5 s: the clock starts when the 180 is noticed in
            // the log, a little after it was sent, so the measured time comes out short.
            EXPECT_GE(clock.elapsed(), c.minDelayMs);
        }
        EXPECT_EQ(caller->wait(15s), 0) << qPrintable(caller->messages());
    }
}

// A private session bus for the program and the test.
class SessionBus {
public:
    // The daemon gets a relative socket path, which ends up in its own folder. Clients run
    // elsewhere, so address carries the full path.
    SessionBus()
        : daemon(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                  QStringLiteral("--address=unix:path=bus")})
    {
        // Counts as started only when the socket file exists; a client that came earlier would
        // have nothing to connect to.
        started = daemon.start([this] { return QFile::exists(daemon.folder() + QStringLiteral("/bus")); });
        address = QStringLiteral("unix:path=") + daemon.folder() + QStringLiteral("/bus");
    }

    // Sends a method of the program's media-key player; true when it was answered.
    bool send(const QString& method) const
    {
        QProcess send;
        // With --print-reply dbus-send waits for the reply and exits with an error if there is
        // none or if it is an error. Without it, exit code 0 would only mean that the message was
        // sent.
        send.start(QStringLiteral("dbus-send"),
                   {QStringLiteral("--bus=") + address, QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.mpris.MediaPlayer2.veskara_phone"), QStringLiteral("/org/mpris/MediaPlayer2"),
                    QStringLiteral("org.mpris.MediaPlayer2.Player.") + method});
        // Covers a timeout, a failed start and a crash of dbus-send as well; each of them gives
        // false.
        return send.waitForFinished(10000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
    }

    Peer daemon;
    QString address;
    bool started = false;
};

TEST(IncomingCall, MediaKeysAnswerAndDecline)
{
    // Declared before the phone, so the bus is still there when the program is told to exit.
    SessionBus bus;
    ASSERT_TRUE(bus.started) << bus.daemon.output().constData();
    TestPhone phone(QStringLiteral("denyIncoming=\ncallWaiting=1\nenableMediaButtons=1\n"),
                    {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address}});
    ASSERT_TRUE(phone.started);
    // A key sent before the program has its media keys set up might reach nobody.
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("media-keys 1")));

    // PlayPause answers the ringing call; its video is accepted since it was offered.
    auto video = phone.call(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), kNoHeader,
                            QStringLiteral("uac_incoming_video.xml"));
    ASSERT_TRUE(video->waitForMessage(kRinging)) << qPrintable(video->messages());
    // The 180 only shows what went out to the caller; this line shows that the program has put up
    // its window for the call.
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("ringin")));
    ASSERT_TRUE(bus.send(QStringLiteral("PlayPause")));
    ASSERT_TRUE(video->waitForMessage(kOk)) << qPrintable(video->messages());
    // Keeps only what follows the first 200 and its Content-Length. The INVITE stands earlier in
    // the log and offers video itself, so its m=video line would match the pattern below.
    const QString answer = video->messages().section(kOk, 1).section(QStringLiteral("Content-Length"), 1);
    // In SDP a media line with port 0 is a refused stream, so a first digit from 1 to 9 means that
    // video was accepted.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("m=video [1-9]")).match(answer).hasMatch()) << qPrintable(answer);
    EXPECT_EQ(video->wait(15s), 0);

    // Stop declines the next one with 486; the same INVITE again is answered 487.
    auto declined = phone.call(QStringLiteral("bob"), QStringLiteral("127.0.0.1"), kNoHeader,
                               QStringLiteral("uac_incoming_twice.xml"));
    ASSERT_TRUE(declined->waitForMessage(kRinging)) << qPrintable(declined->messages());
    // The first call's "ringin" is still in the trace, so the second is waited for.
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("ringin"), 2));
    ASSERT_TRUE(bus.send(QStringLiteral("Stop")));
    EXPECT_TRUE(declined->waitForMessage(kBusy)) << qPrintable(declined->messages());
    EXPECT_TRUE(declined->waitForMessage(QStringLiteral("SIP/2.0 487"))) << qPrintable(declined->messages());
    EXPECT_EQ(declined->wait(15s), 0) << qPrintable(declined->messages());
}

// The caller's user part holds a command substitution, a quote and an ampersand. If the command
// line went through a shell, these would be run or would cut the line, and the recorded argument
// would differ.
TEST(IncomingCall, CommandsGetTheCallerAsOneArgument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("record.sh"));
    const QString out = dir.filePath(QStringLiteral("calls.txt"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes the first two arguments with a bar between them, so a caller split into several
    // arguments shows up as a shortened line. arg() replaces only %1 and leaves each %s to printf.
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> '%1'\n").arg(out).toUtf8());
    // Closing writes out the buffered text, and Linux does not execute a file that is still open
    // for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The setting names the script and one fixed word; the program adds the caller after it. The
    // word thus arrives as $1 and the caller as $2.
    TestPhone phone(QStringLiteral("denyIncoming=\ncmdIncomingCall=\"%1\" incoming\ncmdCallRing=\"%1\" ring\n").arg(script));
    ASSERT_TRUE(phone.started);
    // Shell syntax in the caller's user part stays text.
    const QString user = QStringLiteral("a$(id)'&x");
    auto caller = phone.call(user);
    ASSERT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
    // Both commands append to one file, in no fixed order, so the test waits for two complete
    // lines and then looks for each.
    EXPECT_TRUE(waitUntil([&] { return readBytes(out).count('\n') == 2; }, 10000)) << readBytes(out).constData();
    const QString lines = QString::fromUtf8(readBytes(out));
    // The line end is part of the match, so nothing may follow the user part.
    EXPECT_TRUE(lines.contains(QStringLiteral("incoming|") + user + QLatin1Char('\n'))) << qPrintable(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("ring|") + user + QLatin1Char('\n'))) << qPrintable(lines);
}

// A row ends in one of three ways: answered, redirected with a 302, or simply ringing. When
// forwarding and auto-answer are both on, the shorter delay wins, and with both at 0 forwarding
// does.
TEST(IncomingCall, ForwardingIsDecidedAfterTheRules)
{
    struct Case {
        const char* name;
        const char* settings;
        bool forwarded;
        bool answered;
        bool delayed;  // it rings before it is forwarded
    } cases[] = {
        {"at once", "forwarding=all\nforwardingNumber=200\nforwardingDelay=0\n", true, false, false},
        {"after a delay", "forwarding=all\nforwardingNumber=200\nforwardingDelay=1\n", true, false, true},
        {"button off", "forwarding=button\nFWD=0\nforwardingNumber=200\nforwardingDelay=0\n", false, false, false},
        {"no number", "forwarding=all\nforwardingNumber=\nforwardingDelay=0\n", false, false, false},
        // The answer after 1 s comes before the forwarding after 3 s, which is not started.
        {"auto-answer first", "forwarding=all\nforwardingNumber=200\nforwardingDelay=3\nautoAnswer=all\nautoAnswerDelay=1\n", false, true, false},
        // Forwarding at once wins over answering at once.
        {"forward before auto-answer", "forwarding=all\nforwardingNumber=200\nforwardingDelay=0\nautoAnswer=all\nautoAnswerDelay=0\n", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPhone phone(QStringLiteral("denyIncoming=\n") + QString::fromLatin1(c.settings));
        ASSERT_TRUE(phone.started);
        auto caller = phone.call(QStringLiteral("alice"));
        if (c.answered) {
            EXPECT_TRUE(caller->waitForMessage(kOk)) << qPrintable(caller->messages());
        } else if (c.forwarded) {
            // Redirected with 302 and exactly one Contact: the forwarding number.
            ASSERT_TRUE(caller->waitForMessage(QStringLiteral("SIP/2.0 302 "))) << qPrintable(caller->messages());
            const QString messages = caller->messages();
            // Cut from the status line to the first blank line, so that only this reply's headers
            // are examined; the log also holds the caller's own INVITE, whose Contact must not be
            // counted.
            const QString reply = messages.mid(messages.indexOf(QStringLiteral("SIP/2.0 302 ")));
            const QString head = reply.left(reply.indexOf(QStringLiteral("\n\n")));
            EXPECT_TRUE(head.startsWith(QStringLiteral("SIP/2.0 302 Moved Temporarily"), Qt::CaseInsensitive)) << qPrintable(head);
            // "m" is the short form of Contact in SIP; without it a second contact written that
            // way would go uncounted.
            const QRegularExpression contact(QStringLiteral("^(Contact|m):"),
                                             QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
            EXPECT_EQ(head.count(contact), 1) << qPrintable(head);
            EXPECT_TRUE(head.contains(QRegularExpression(QStringLiteral("Contact:\\s*<?sip:200@"),
                                                         QRegularExpression::CaseInsensitiveOption)))
                << qPrintable(head) << qPrintable(phone.box.trace().join('\n'));
            // An index into sipp's log, negative when no 180 was logged; it can therefore be
            // compared with the index of the 302.
            const int ringing = caller->findMessage(kRinging);
            if (c.delayed) {
                // It rings first, and is forwarded when the delay of 1 s has passed.
                const int moved = caller->findMessage(QStringLiteral("SIP/2.0 302 "));
                ASSERT_GE(ringing, 0) << qPrintable(messages);
                ASSERT_GT(moved, ringing) << qPrintable(messages);
                const QList<Sipp::LoggedMessage> logged = caller->loggedMessages();
                // Measured between the times in sipp's log, with 200 ms of slack below the
                // configured second.
                EXPECT_GE(logged[ringing].at.msecsTo(logged[moved].at), 800) << qPrintable(messages);
            } else {
                // Forwarding without a delay must not let the call ring first.
                EXPECT_LT(ringing, 0) << qPrintable(messages);
            }
        } else {
            EXPECT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
        }
        // Separate from the branches above because it looks at the program's trace and splits the
        // rows differently: the answered row also belongs to those in which no forward may appear.
        if (c.forwarded) {
            EXPECT_TRUE(phone.box.waitForTrace(QStringLiteral("forward")));
            // Forwarded at once or not, the call had its tab, which tells how it ended.
            EXPECT_TRUE(phone.box.waitForTrace(QStringLiteral("status-line Incoming Call"), 1, 3000))
                << qPrintable(phone.box.trace().join('\n'));
        } else {
            // Past the time any forward of the row would have been due.
            EXPECT_FALSE(phone.box.waitForTrace(QStringLiteral("forward"), 1, 4500));
        }
    }
}

// One program takes all three calls. The asserted identity replaces the caller's own address;
// where it has no display name, its user part becomes the name and the number stays empty, as for
// 901.
TEST(IncomingCall, RingingWindowNamesTheAssertedCaller)
{
    struct Case {
        const char* header;
        const char* shown;  // name and number as the window shows them
    } cases[] = {
        {nullptr, "name=alice number="},
        {"P-Asserted-Identity: \"Boss\" <sip:900@pbx.invalid>", "name=Boss number=900"},
        {"Remote-Party-Id: <sip:901@pbx.invalid>;party=calling", "name=901 number="},
    };
    TestPhone phone(QStringLiteral("denyIncoming=\ncallWaiting=1\n"));
    ASSERT_TRUE(phone.started);
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        auto caller = phone.call(QStringLiteral("alice"), QStringLiteral("127.0.0.%1").arg(++count),
                                 c.header ? QString::fromLatin1(c.header) : kNoHeader);
        ASSERT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
        ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("ringin"), count));
        // The lines of earlier calls stay in the trace, so the loop overwrites until the last
        // "ringin" is left.
        QString line;
        for (const QString& entry : phone.box.trace())
            if (entry.startsWith(QLatin1String("ringin ")))
                line = entry;
        // Compared at the end of the line, so "number=" with nothing after it proves that the
        // number is empty.
        EXPECT_TRUE(line.endsWith(QLatin1String(" ") + QString::fromLatin1(c.shown))) << qPrintable(line);
    }
}

TEST(IncomingCall, CallerNamedByTheContactWhoseNumberEndsTheCallersNumber)
{
    TestPhone phone(QStringLiteral("denyIncoming=\n"), {},
                    "<?xml version=\"1.0\"?>\r\n<contacts><contact name=\"Ann Lee\" number=\"12345678\"/>"
                    "<contact name=\"Someone\" number=\"555\"/></contacts>");
    ASSERT_TRUE(phone.started);
    // The contact's 12345678 is the end of this number, while 555 does not occur in it. Only the
    // name is taken from the contact; the number stays as the caller sent it.
    auto caller = phone.call(QStringLiteral("0012345678"));
    ASSERT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("ringin")));
    // The incoming-call window and the call's tab in the messages window.
    EXPECT_FALSE(phone.box.trace().filter(QStringLiteral(" name=Ann Lee number=0012345678")).isEmpty())
        << qPrintable(phone.box.trace().join(u'\n'));
    // Waited for separately, since the tab may be named after the window has come up.
    EXPECT_TRUE(phone.box.waitForTrace(QStringLiteral("tab-name 0012345678@127.0.0.1 Ann Lee")))
        << qPrintable(phone.box.trace().join(u'\n'));
}

// The counterpart of PlayPause in MediaKeysAnswerAndDecline: the scenario offers the same video,
// but /answer takes the audio alone.
TEST(IncomingCall, AnswerFromASecondInstanceIsAudioOnly)
{
    TestPhone phone(QStringLiteral("denyIncoming=\n"));
    ASSERT_TRUE(phone.started);
    auto caller = phone.call(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), kNoHeader,
                             QStringLiteral("uac_incoming_video.xml"));
    ASSERT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
    EXPECT_TRUE(caller->messages().contains(QStringLiteral("SIP/2.0 100 ")));
    // Nothing may have answered the call before the command, or the 200 below would not be its
    // doing.
    EXPECT_FALSE(caller->messages().contains(kOk));
    EXPECT_TRUE(run(phone.box, {QStringLiteral("/answer")}).finished);
    ASSERT_TRUE(caller->waitForMessage(kOk)) << qPrintable(caller->messages());
    // The answer keeps the audio and refuses the offered video line with port 0.
    const QString answer = caller->messages().section(kOk, 1).section(QStringLiteral("Content-Length"), 1);
    // Refusing the video must not cost the call its audio, so that line is checked as well.
    EXPECT_TRUE(answer.contains(QStringLiteral("m=audio ")));
    EXPECT_FALSE(QRegularExpression(QStringLiteral("m=video [1-9]")).match(answer).hasMatch()) << qPrintable(answer);
    EXPECT_EQ(caller->wait(15s), 0);
}

// The first call must last until the second is answered, not just until it rings, so alice's log
// is checked at both moments.
TEST(IncomingCall, SingleCallModeEndsTheConnectedCallOnAnswer)
{
    // Needs callWaiting=1: without it bob would be refused while alice is connected and could not
    // be answered.
    TestPhone phone(QStringLiteral("denyIncoming=\ncallWaiting=1\nsingleMode=1\n"));
    ASSERT_TRUE(phone.started);
    // alice stays on the line longer than the test runs.
    auto alice = phone.call(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), kNoHeader,
                            QStringLiteral("uac_incoming.xml"), QString(), 60s);
    ASSERT_TRUE(alice->waitForMessage(kRinging)) << qPrintable(alice->messages());
    EXPECT_TRUE(run(phone.box, {QStringLiteral("/answer")}).finished);
    ASSERT_TRUE(alice->waitForMessage(kOk)) << qPrintable(alice->messages());

    auto bob = phone.call(QStringLiteral("bob"));
    ASSERT_TRUE(bob->waitForMessage(kRinging)) << qPrintable(bob->messages());
    // bob is ringing by now, and this alone must not have ended alice's call.
    EXPECT_FALSE(alice->messages().contains(QStringLiteral("BYE sip:")));
    EXPECT_TRUE(run(phone.box, {QStringLiteral("/answer")}).finished);
    EXPECT_TRUE(bob->waitForMessage(kOk)) << qPrintable(bob->messages());
    // The address after BYE restricts the match to a request line; a CSeq header names the method
    // too, but at its end. alice's own side pauses for 60 s, so a BYE this early comes from the
    // program.
    EXPECT_TRUE(alice->waitForMessage(QStringLiteral("BYE sip:"))) << qPrintable(alice->messages());
}

// Which sound a ringing call asks for, read from the program's trace (there is no sound card
// here, so the sound itself cannot be heard).
TEST(IncomingCall, RingToneOrCallWaitingTone)
{
    // Answers by header only, so alice's call is picked up at once while bob's, which has no such
    // header, keeps ringing.
    TestPhone phone(QStringLiteral("denyIncoming=\nautoAnswer=header\n"));
    ASSERT_TRUE(phone.started);
    const QString ringTone = QStringLiteral("sound ringtone.wav loop ring");
    const QString waitingTone = QStringLiteral("sound ringing2.wav once");

    // The first call is answered by its header; it is preceded by the auto-answer tone.
    auto first = phone.call(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), QStringLiteral("X-AUTOANSWER: TRUE"),
                            QStringLiteral("uac_incoming.xml"), QString(), 20s);
    ASSERT_TRUE(first->waitForMessage(kOk, 15s)) << qPrintable(first->messages());
    // The trace line of the answer is written just after the 200 goes out.
    ASSERT_TRUE(waitUntil([&] { return firstIndex(phone.box.trace(), QStringLiteral("answer ")) >= 0; }))
        << phone.box.trace().join('\n').toStdString();
    // Both positions are taken from one copy of the trace, so comparing them compares the order in
    // which the lines were written.
    const QStringList lines = phone.box.trace();
    const int tone = firstIndex(lines, waitingTone);
    const int answer = firstIndex(lines, QStringLiteral("answer "));
    ASSERT_GE(tone, 0) << lines.join('\n').toStdString();
    EXPECT_LT(tone, answer) << "the answer follows the tone";
    // The second call is to meet a connected call, not one still being set up.
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 15000))
        << phone.box.trace().join('\n').toStdString();

    // A second call while the first is up waits: the call-waiting tone, not the ring tone,
    // and it still rings.
    const int before = phone.box.trace().size();
    auto second = phone.call(QStringLiteral("bob"));
    ASSERT_TRUE(second->waitForMessage(kRinging)) << qPrintable(second->messages());
    // The auto-answer tone is the same sound, so the first call has already left such a line; the
    // search starts behind it.
    ASSERT_TRUE(waitUntil([&] { return firstIndex(phone.box.trace(), waitingTone, before) >= 0; }))
        << phone.box.trace().join('\n').toStdString();
    // Looked for only after the other tone has appeared, when the choice of sound has been made.
    EXPECT_EQ(firstIndex(phone.box.trace(), ringTone, before), -1);
    EXPECT_TRUE(waitUntil([&] { return firstIndex(phone.box.trace(), QStringLiteral("ringin 1 "), before) >= 0; }))
        << "the waiting call has its window: " << phone.box.trace().join('\n').toStdString();
}

// The setting for key tones must not affect the ring tone, so both of its values expect the same
// line.
TEST(IncomingCall, LoneCallRingsWithTheRingTone)
{
    for (const bool localDtmf : {true, false}) {
        SCOPED_TRACE(localDtmf ? "key tones on" : "key tones off");
        TestPhone phone(QStringLiteral("denyIncoming=\nlocalDTMF=%1\n").arg(localDtmf ? 1 : 0));
        ASSERT_TRUE(phone.started);
        auto caller = phone.call(QStringLiteral("alice"));
        ASSERT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
        EXPECT_TRUE(waitUntil([&] {
            return firstIndex(phone.box.trace(), QStringLiteral("sound ringtone.wav loop ring")) >= 0;
        })) << phone.box.trace().join('\n').toStdString();
    }
}

TEST(IncomingCall, AVideoCallAnsweredShowsTheConfiguredCameraUntilTheCallEnds)
{
    TestPhone phone(QStringLiteral("callWaiting=0\ndenyIncoming=\nautoAnswer=all\n"
                                   "videoCaptureDevice=StaticImage: Static picture\n"));
    ASSERT_TRUE(phone.started);
    // The 1.5 s pause keeps the call up long enough for the preview to appear before the caller
    // hangs up.
    auto caller = phone.call(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), kNoHeader,
                             QStringLiteral("uac_incoming_video.xml"), QString(), 1500ms);
    ASSERT_TRUE(caller->waitForMessage(kOk)) << qPrintable(caller->messages());
    EXPECT_TRUE(phone.box.waitForTrace(QStringLiteral("preview device=0 shown=1")));
    // The caller's BYE ends the last call, and the preview goes with it.
    EXPECT_EQ(caller->wait(15s), 0) << qPrintable(caller->messages());
    EXPECT_TRUE(phone.box.waitForTrace(QStringLiteral("preview-closed")));
}

// The answer's audio and video ports lie inside rtpPortMin..rtpPortMax, and stereo opus keeps
// the library's in-band FEC parameter.
TEST(IncomingCall, AnswerKeepsItsMediaInTheRtpRangeAndOpusItsParameters)
{
    // Opus is listed first and set to stereo, so that the answer carries the fmtp line examined at
    // the end.
    TestPhone phone(QStringLiteral("callWaiting=0\ndenyIncoming=\nautoAnswer=all\n"
                                   "audioCodecs=opus/48000/2 PCMU/8000/1\nopusStereo=1\n"));
    ASSERT_TRUE(phone.started);
    auto caller = phone.call(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), kNoHeader,
                             QStringLiteral("uac_incoming_video.xml"), QString(), 1000ms);
    ASSERT_TRUE(caller->waitForMessage(kOk)) << qPrintable(caller->messages());
    // The 200 with the SDP answer, one message of sipp's log.
    QString answer;
    // Splits the log at sipp's separator into single messages. The INVITE has m=audio but no 200,
    // and the 200 to the BYE has no m=audio, so only the answer passes both tests.
    for (const QString& message : caller->messages().split(QStringLiteral("\n------------------------")))
        if (message.contains(kOk) && message.contains(QStringLiteral("m=audio")))
            answer = message;
    for (const char* media : {"audio", "video"}) {
        SCOPED_TRACE(media);
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral("m=%1 (\\d+) ").arg(QLatin1String(media))).match(answer);
        ASSERT_TRUE(line.hasMatch()) << qPrintable(answer);
        const int port = line.captured(1).toInt();
        EXPECT_GE(port, phone.rtp) << qPrintable(answer);
        // The stream needs its port and the next one for RTCP. With rtp = 40000, port 40002 passes
        // with 40003, while 40003 would need 40004 and fails.
        EXPECT_LE(port + 1, phone.rtp + 3) << "RTP and RTCP inside the range\n" << qPrintable(answer);
    }
    // Takes the rest of the fmtp line for payload type 111 and stops at the line end, so
    // parameters of another codec cannot be mistaken for it.
    const QRegularExpressionMatch opus = QRegularExpression(QStringLiteral("a=fmtp:111 ([^\\r\\n]*)")).match(answer);
    ASSERT_TRUE(opus.hasMatch()) << qPrintable(answer);
    EXPECT_TRUE(opus.captured(1).contains(QStringLiteral("useinbandfec=1"))) << qPrintable(opus.captured(1));
    // Both parameters must stand in the one line: switching stereo on may add to the library's
    // parameters but not replace them.
    EXPECT_TRUE(opus.captured(1).contains(QStringLiteral("stereo=1"))) << qPrintable(opus.captured(1));
    EXPECT_EQ(caller->wait(15s), 0) << qPrintable(caller->messages());
}

// Two calls overlap: the outgoing one ends while the incoming one still waits to be forwarded.
// Clearing up after the first must not cancel the delay running for the second.
TEST(IncomingCall, EndOfAnotherCallKeepsTheForwardingOfARingingCall)
{
    TestPhone phone(QStringLiteral("denyIncoming=\nforwarding=all\nforwardingNumber=200\nforwardingDelay=3\n"));
    ASSERT_TRUE(phone.started);
    // A call that the peer ends 1.5 s after answering.
    Sipp peer(QStringLiteral("uas_answer_echo_bye.xml"));
    peer.setPause(1500ms);
    ASSERT_TRUE(peer.startBackground()) << qPrintable(peer.errorString());
    EXPECT_EQ(run(phone.box, {QStringLiteral("sip:300@127.0.0.1:%1").arg(peer.port())}).exitCode, 0);
    // The second caller may come only when this call is up; from the answer on, its remaining time
    // is about 1.5 s.
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED 200"), 1, 10000)) << qPrintable(phone.box.trace().join('\n'));

    // Meanwhile a second call rings, to be forwarded after 3 s.
    auto caller = phone.call(QStringLiteral("alice"));
    ASSERT_TRUE(caller->waitForMessage(kRinging)) << qPrintable(caller->messages());
    // The peer hangs up 1.5 s after its answer, while alice's forwarding is due 3 s after she
    // starts ringing, so the end of this call falls inside her delay.
    EXPECT_EQ(peer.wait(10s), 0) << qPrintable(peer.messages());
    // 6 s is well beyond what is left of the 3 s, so a missing 302 means that the forwarding was
    // lost and not merely late.
    EXPECT_TRUE(caller->waitForMessage(QStringLiteral("SIP/2.0 302 "), 6s))
        << qPrintable(caller->messages()) << qPrintable(phone.box.trace().join('\n'));
}
