// The started engine as peers and the system see it: the codec order and user agent of a
// call (placed by the VESKARA_TEST_CALL_AT_START hook), the ports of local mode, and the
// restart after a crash while the stack runs.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/Sipp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>

using namespace e2e;

namespace {

// The pid of a process that runs the sandbox's program; 0 when none runs.
qint64 ProgramPid(const Sandbox& box)
{
    const QString program = QFileInfo(box.programPath()).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == program)
            return pid;
    }
    return 0;
}

// The ports the process listens on, as "udp:5060", "tcp:5061"; a port other than 5060-5070
// shows as "any".
QStringList ListeningPorts(qint64 pid)
{
    QProcess ss;
    ss.start(QStringLiteral("nsenter"), {QStringLiteral("--net=/proc/%1/ns/net").arg(pid), QStringLiteral("ss"),
                                         QStringLiteral("-Hlntup")});
    if (!ss.waitForFinished(5000))
        return {};
    QStringList ports;
    for (const QString& line : QString::fromUtf8(ss.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() < 5 || !line.contains(QStringLiteral("pid=%1,").arg(pid)))
            continue;
        const int port = f[4].section(QLatin1Char(':'), -1).toInt();
        ports << f[0] + QLatin1Char(':') + (port >= 5060 && port <= 5070 ? QString::number(port) : QStringLiteral("any"));
    }
    ports.sort();
    return ports;
}

} // namespace

TEST(EngineStart, CallOffersTheConfiguredCodecOrderAndUserAgent)
{
    struct Case {
        const char* name;
        const char* settings;
        const char* payloads;   // the audio m= line's static formats, in order
        const char* userAgent;
    } cases[] = {
        {"u-law then A-law", "audioCodecs=PCMU/8000/1 PCMA/8000/1\r\n", "0 8", "Veskara phone/0.1.0"},
        {"empty setting: A-law then u-law", "audioCodecs=\r\n", "8 0", "Veskara phone/0.1.0"},
        {"entry without slashes is skipped", "audioCodecs=PCMU PCMA/8000/1\r\nuserAgent=Tester/2\r\n", "8",
         "Tester/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sipp peer(QStringLiteral("uas_answer.xml"));
        ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
        Sandbox box;
        // A port of its own: other runs of the program on this host may share 5060.
        const QString port = QStringLiteral("sourcePort=%1\r\n").arg(freeLoopbackPort());
        ASSERT_TRUE(writeUtf16(box.iniPath(), QStringLiteral("[Settings]\r\n") + port + QString::fromLatin1(c.settings)));
        Phone phone(box);
        phone.start({}, {{QStringLiteral("VESKARA_TEST_CALL_AT_START"), peer.uri()}});
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("test-call 0"))) << box.trace().join('\n').toStdString()
                                                                     << phone.output().constData();
        ASSERT_TRUE(peer.waitForMessage(QStringLiteral("INVITE sip:"))) << peer.messages().toStdString();

        const QString messages = peer.messages();
        const QRegularExpressionMatch audio =
            QRegularExpression(QStringLiteral("m=audio \\d+ RTP/AVP ([0-9 ]+)")).match(messages);
        ASSERT_TRUE(audio.hasMatch()) << messages.toStdString();
        // Dynamic formats (telephone events) follow the codecs.
        QStringList formats;
        for (const QString& f : audio.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (f.toInt() < 96)
                formats << f;
        EXPECT_EQ(formats.join(' ').toStdString(), c.payloads);
        EXPECT_TRUE(messages.contains(QStringLiteral("User-Agent: %1").arg(QLatin1String(c.userAgent))))
            << messages.toStdString();

        EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
        ASSERT_TRUE(phone.waitForExit());
        EXPECT_FALSE(phone.crashed());
        EXPECT_EQ(peer.wait(), 0) << "the call ended with a BYE\n" << peer.messages().toStdString();
    }
}

// Inside a network namespace of its own, so that the fixed ports are free.
TEST(EngineStart, LocalModeListensOnTheStandardPorts)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    struct Case {
        const char* name;
        const char* settings;
        const char* blocked;  // a TCP port another program holds, or null
        QStringList ports;    // sorted
    } cases[] = {
        {"no account", "", nullptr, {"tcp:5060", "tcp:5061", "udp:5060"}},
        {"source port 5070", "sourcePort=5070\r\n", nullptr, {"tcp:5060", "tcp:5061", "udp:5070"}},
        {"TLS port taken", "", "5061", {"tcp:5060", "tcp:any", "udp:5060"}},
        {"TCP port taken", "", "5060", {"tcp:5061", "tcp:any", "udp:5060"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        ASSERT_TRUE(writeUtf16(box.iniPath(), QStringLiteral("[Settings]\r\n") + QString::fromLatin1(c.settings)));
        Environment env;
        const QProcessEnvironment system = box.environment();
        for (const QString& key : system.keys())
            env.insert(key, system.value(key));
        // The blocker holds its port for the whole run; the program starts once it listens.
        const QString blocker = c.blocked ? QStringLiteral(
            "python3 -c 'import socket,time\ns=socket.socket(); s.bind((\"0.0.0.0\", %1)); s.listen(); time.sleep(60)' & "
            "until ss -Hltn | grep -q ':%1 '; do sleep 0.05; done; ").arg(QLatin1String(c.blocked)) : QString();
        Peer phone(QStringLiteral("unshare"),
                   {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("ip link set lo up && ") + blocker + QStringLiteral("exec \"$0\""), box.programPath()},
                   env);
        ASSERT_TRUE(phone.start([&] { return box.traceCount(QStringLiteral("started")) == 1; }, 15000))
            << phone.output().constData();
        const qint64 pid = ProgramPid(box);
        ASSERT_NE(pid, 0);
        EXPECT_EQ(ListeningPorts(pid).join(' ').toStdString(), c.ports.join(' ').toStdString());
        phone.stop();
    }
}

TEST(EngineStart, CrashWithTheStackRunningAfterTenSecondsRestarts)
{
    Sandbox box;
    Phone phone(box);
    phone.start();
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("engine-started"))) << phone.output().constData();
    const qint64 pid = phone.pid();
    ASSERT_NE(pid, 0);
    // The program started before its engine was seen running; the rule wants more than ten
    // seconds since the start.
    const qint64 seen = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentSecsSinceEpoch() - seen >= 12; }, 14000));
    ASSERT_EQ(::kill(pid_t(pid), SIGSEGV), 0);

    // The failing process is replaced by a new run of the program in its place.
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("engine-started"), 2, 15000)) << "a new run started its engine";
    EXPECT_TRUE(phone.running());
    const QStringList dumps = QDir(box.programDir()).entryList({QStringLiteral("dump_*.dmp")}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_TRUE(readBytes(box.programDir() + "/" + dumps.first()).contains("restart: yes"));

    EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
    ASSERT_TRUE(phone.waitForExit());
    EXPECT_FALSE(phone.crashed());
}

