// The program and a second instance of it: what the second process hands over, what the
// first does with it, and who counts as the same instance.
#include "e2e/fixture/Fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

QByteArray NewSettingsFile()
{
    QByteArray bytes("\xFF\xFE", 2);
    for (char c : QByteArray("[Settings]"))
        bytes.append(c).append('\0');
    return bytes;
}

// Starts the first instance and waits until it takes requests.
void StartFirst(Phone& first, Sandbox& box, const QStringList& arguments = {})
{
    first.start(arguments);
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("started"))) << first.output().constData();
}

} // namespace

TEST(SingleInstance, FreshFolderThenExitFromASecondInstance)
{
    Sandbox box;
    Phone first(box);
    StartFirst(first, box);
    EXPECT_EQ(box.traceCount(QStringLiteral("shown")), 1);
    EXPECT_EQ(readBytes(box.iniPath()), NewSettingsFile()) << "nothing saved yet";

    const RunResult second = run(box, {QStringLiteral("/exit")});
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0);
    ASSERT_TRUE(first.waitForExit());
    EXPECT_FALSE(first.crashed());
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(box.traceCount(QStringLiteral("destroyed")), 1) << "closed for good, not hidden";

    // Destruction saves the settings: every key of "Settings", accountId first.
    const QStringList lines = readUtf16(box.iniPath()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("[Settings]"));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("accountId="))) << lines[1].toStdString();
    EXPECT_EQ(lines.size() - 1, 101);
}

TEST(SingleInstance, SecondInstanceHandsOverItsCommandLine)
{
    // With the SIP stack running, a command line is handed over as data kind 1 and executed
    // at once. What executing it does (dialling, an "Invalid Number" box) is the command
    // line's business; here it counts that the text arrives, masked where it holds a
    // password, and that switches which end at once send nothing.
    struct Case {
        const char* name;
        QStringList arguments;
        QString firstLine;  // the command's trace line; empty: nothing at all is traced
        QString answered;   // the answer's trace line, which comes first, if any
    } cases[] = {
        {"number", {"123"}, "command-line 123", "copydata kind=1 answer=0 text=123"},
        {"empty command line", {}, "raised", {}},
        {"password is not written out", {"/password:secret"}, "command-line /password:***",
         "copydata kind=1 answer=0 text=/password:***"},
        {"minimized", {"/minimized"}, {}, {}},
        {"hidden", {"/hidden"}, {}, {}},
        {"reset is handed over, not run", {"/reset"}, "command-line /reset", "copydata kind=1 answer=0 text=/reset"},
        // "/reset" dials and its "Invalid Number" box stays up here: the next command waits
        // behind it, answered at once all the same.
        {"exit in other letter case is a command", {"/EXIT"}, "copydata kind=1 answer=0 text=/EXIT", {}},
    };
    Sandbox box;
    Phone first(box);
    StartFirst(first, box);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = box.trace().size();
        const RunResult second = run(box, c.arguments);
        EXPECT_TRUE(second.finished);
        EXPECT_EQ(second.exitCode, 0);
        if (c.firstLine.isEmpty()) {
            const QStringList lines = box.trace().mid(before);
            EXPECT_TRUE(lines.isEmpty()) << lines.join(',').toStdString();
        } else {
            // The command runs after the answer has gone out.
            EXPECT_TRUE(waitUntil([&] { return box.trace().mid(before).contains(c.firstLine); }, 5000))
                << box.trace().mid(before).join(',').toStdString();
            // Lines of the previous command (its dial, its status) may still come in between.
            const QStringList lines = box.trace().mid(before);
            if (!c.answered.isEmpty()) {
                const qsizetype answer = lines.indexOf(c.answered);
                EXPECT_GE(answer, 0) << lines.join(',').toStdString();
                EXPECT_LT(answer, lines.indexOf(c.firstLine)) << "answered first\n" << lines.join(',').toStdString();
            }
        }
        EXPECT_TRUE(first.running());
    }
    EXPECT_TRUE(QFile::exists(box.iniPath())) << "the handed-over /reset deleted nothing";
    EXPECT_FALSE(box.trace().join('\n').contains(QStringLiteral("secret")));
}

// Silent keeps the window in the tray; the offscreen platform has none, so the window starts
// minimised and a second start brings it up.
TEST(SingleInstance, SilentSettingWithoutATrayStartsMinimised)
{
    Sandbox box;
    ASSERT_TRUE(writeUtf16(box.iniPath(), QStringLiteral("[Settings]\r\nsilent=1\r\n")));
    Phone first(box);
    StartFirst(first, box);
    EXPECT_EQ(box.traceCount(QStringLiteral("start-minimized")), 1);
    for (const QStringList& arguments : {QStringList{"123"}, QStringList{}})
        EXPECT_TRUE(run(box, arguments).finished);
    EXPECT_EQ(box.traceCount(QStringLiteral("copydata kind=1 answer=0 text=123")), 1);
    EXPECT_EQ(box.traceCount(QStringLiteral("raised")), 1) << "the second start without a number shows it";
}

TEST(SingleInstance, CopyFromAnotherFolderIsAnotherInstance)
{
    Sandbox box, other;
    Phone first(box), second(other);
    StartFirst(first, box);
    // The same user's runtime folder, another program file.
    second.start({}, {{QStringLiteral("XDG_RUNTIME_DIR"), box.runtimeDir()}});
    EXPECT_TRUE(other.waitForTrace(QStringLiteral("started"))) << second.output().constData();
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(second.running());
}

TEST(SingleInstance, SocketLeftByAKilledInstanceIsHarmless)
{
    Sandbox box;
    {
        Phone first(box);
        StartFirst(first, box);
        // ~Phone kills it with SIGKILL: the socket file stays behind.
    }
    Phone again(box);
    again.start();
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("started"), 2)) << again.output().constData();
    EXPECT_TRUE(again.running());
}

TEST(SingleInstance, AnotherUsersProcessIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    Sandbox box;
    Phone first(box);
    StartFirst(first, box);
    // Open the way to the socket for everyone, so that only the peer check stands.
    const QStringList sockets = QDir(box.runtimeDir()).entryList({QStringLiteral("veskara-phone-*.sock")}, QDir::System);
    ASSERT_EQ(sockets.size(), 1);
    const QString socket = box.runtimeDir() + "/" + sockets.first();
    ASSERT_EQ(chmod(QFile::encodeName(box.root()).constData(), 0711), 0);
    ASSERT_EQ(chmod(QFile::encodeName(box.runtimeDir()).constData(), 0711), 0);
    ASSERT_EQ(chmod(QFile::encodeName(socket).constData(), 0777), 0);

    // Sends "42" as data kind 1 and prints the answer, or "none" when the connection ends first.
    const QString client = QStringLiteral(
        "import socket,struct,sys\n"
        "s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); r=b''\n"
        "try:\n"
        "  t='42\\0'.encode('utf-16-le'); s.sendall(struct.pack('<III',1,1,len(t))+t)\n"
        "  while len(r)<4:\n"
        "    c=s.recv(4)\n"
        "    if not c: break\n"
        "    r+=c\n"
        "except OSError: pass\n"
        "print(struct.unpack('<i',r)[0] if len(r)==4 else 'none')\n");
    auto ask = [&](const QStringList& prefix) {
        QProcess p;
        p.start(prefix.first(), prefix.mid(1) + QStringList{"/usr/bin/python3", "-c", client, socket});
        EXPECT_TRUE(p.waitForFinished(10000));
        return (p.readAllStandardOutput().trimmed() + p.readAllStandardError()).toStdString();
    };
    EXPECT_EQ(ask({"env"}), "0") << "the same user gets an answer";
    EXPECT_EQ(ask({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}), "none");
    EXPECT_EQ(box.traceCount(QStringLiteral("copydata")), 1) << "only the same user's request arrived";
    EXPECT_TRUE(first.running());
}
