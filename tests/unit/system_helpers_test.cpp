// Running the user's commands, splitting command lines and opening web addresses.
#include "platform/UrlOpener.h"
#include "settings/SystemHelpers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// A script in a folder whose name holds a blank; it writes its arguments, each followed by a
// zero byte, to the file named by $ARGV_OUT.
class RunCommandTest : public ::testing::Test {
protected:
    // The script finds its output file through the environment it inherits, so ARGV_OUT has to be
    // set before a test starts it. A failed ASSERT here ends the set-up, and the test body does
    // not run.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("my tools")));
        // The shell sees \0 inside the format, which printf turns into a zero byte, and printf
        // repeats the format until the arguments run out. Started without arguments it still
        // writes one zero byte, which received() reports as one empty argument.
        m_script = writeScript(QStringLiteral("argv.sh"), "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$ARGV_OUT\"\n");
        m_out = m_dir.filePath(QStringLiteral("argv.out"));
        qputenv("ARGV_OUT", QFile::encodeName(m_out));
    }

    // The file is closed before its path is handed out, so the whole body is on disk when the
    // script starts. The owner's execute permission is what lets it be started as a program.
    QString writeScript(const QString& name, const QByteArray& body)
    {
        const QString path = m_dir.filePath(QStringLiteral("my tools/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // The arguments the script received, or no value when it did not run.
    std::optional<QList<QByteArray>> received() const
    {
        QFile file(m_out);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // "a\0b\0" splits into "a", "b" and an empty rest. An empty file still splits into one
        // empty item, so removing the last one is valid there too and leaves an empty list.
        QList<QByteArray> args = file.readAll().split('\0');
        args.removeLast(); // after the last terminator
        return args;
    }

    QTemporaryDir m_dir;
    QString m_script;
    QString m_out;
};

// The process id a script wrote to `path`; 0 while there is none.
pid_t readPid(const QString& path)
{
    QFile file(path);
    // A file that exists but is still empty also gives 0, because toInt() yields 0 for text that
    // is no number. Polling loops can therefore treat "not created" and "not yet written" alike.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// A dead child keeps its /proc entry until its parent has waited for it, so this being true means
// the process was reaped, not just that it ended.
bool processGone(pid_t pid)
{
    return !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The state letter comes after the process name, which stands in parentheses and may itself hold
// blanks or parentheses. Searching for the last ')' copes with that: in "12 (a) b) Z 1" the letter
// two places after it is Z. A process without a /proc entry counts as no zombie.
bool isZombie(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

TEST_F(RunCommandTest, ParameterArrivesAsOneArgumentByteForByte)
{
    // Quotes, a command separator, substitutions, a redirection, a two-byte character, a tab and a
    // newline: a shell or a second round of splitting would change or break up at least one of
    // them.
    const QString hostile = QString::fromUtf8("+1 555 \"0\" 'x'; rm -rf ~ & echo $(id) `id` | > \\ \xC3\xA9\tend\n");
    struct Case {
        const char* name;
        QString command;
        QString parameter;
        QList<QByteArray> expected;
    };
    const QString quoted = QLatin1Char('"') + m_script + QLatin1Char('"');
    // The parameter follows the command's own arguments and is not split, and a null one adds no
    // argument. The fourth command ends in "a b" c\"d "" and so yields a b, c"d and an empty
    // argument before the parameter n.
    const Case cases[] = {
        {"unquoted path with a blank", m_script, QStringLiteral("12345"), {"12345"}},
        {"hostile number", m_script, hostile, {hostile.toUtf8()}},
        {"quoted program with its own argument", quoted + QStringLiteral(" -q"), hostile, {"-q", hostile.toUtf8()}},
        {"quoted arguments", quoted + QStringLiteral(" \"a b\" c\\\"d \"\""), QStringLiteral("n"), {"a b", "c\"d", "", "n"}},
        {"no parameter", quoted + QStringLiteral(" -v"), QString(), {"-v"}},
    };
    for (const Case& c : cases) {
        // Without this a script that failed to start would leave the previous case's output to be
        // compared.
        QFile::remove(m_out);
        // Waiting (noWait false) means the script has finished writing when this returns.
        RunCommand(c.command, c.parameter, false);
        EXPECT_EQ(received(), std::optional(c.expected)) << c.name;
    }
}

TEST_F(RunCommandTest, NoShellReadsTheCommand)
{
    // It lies directly in m_dir, not in the folder with the blank, because its path goes into the
    // commands unquoted and has to arrive as one argument.
    const QString marker = m_dir.filePath(QStringLiteral("marker"));
    RunCommand(QStringLiteral("true; touch ") + marker, QString(), false);
    RunCommand(QStringLiteral("\"") + m_script + QStringLiteral("\" x; touch ") + marker, QString(), false);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(received(), std::optional(QList<QByteArray>{"x;", "touch", marker.toUtf8()}));
}

TEST_F(RunCommandTest, ProgramOutlivingTheWaitIsLeftRunningThenReaped)
{
    const QString pidFile = m_dir.filePath(QStringLiteral("pid"));
    // exec puts sleep in the shell's place under the same process id, so the id in the file is
    // that of the sleeping process and the later SIGTERM ends it directly.
    const QString sleeper = writeScript(QStringLiteral("sleeper.sh"), "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 600\n");

    QElapsedTimer clock;
    clock.start();
    RunCommand(QLatin1Char('"') + sleeper + QLatin1Char('"'), pidFile, false);
    // The sleeper runs for 600 s, so returning at all shows that the wait is limited; this bound
    // shows that it lasts at least 10 s, which is also what the test costs in time.
    EXPECT_GE(clock.elapsed(), 10000);

    const pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processGone(pid));
    EXPECT_FALSE(isZombie(pid));

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    QDeadlineTimer deadline(5000);
    // Reaping comes some time after the signal, hence the polling. The loop only sleeps and
    // processes no Qt events, so the reaping must not depend on this thread's event loop.
    while (!processGone(pid) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(processGone(pid)) << "not reaped, zombie: " << isZombie(pid);
}

TEST_F(RunCommandTest, NoWaitReturnsAtOnceAndTheChildIsReaped)
{
    const QString pidFile = m_dir.filePath(QStringLiteral("pid"));
    const QString quick = writeScript(QStringLiteral("quick.sh"), "#!/bin/sh\necho $$ > \"$1\"\nsleep 5\n");
    QElapsedTimer clock;
    clock.start();
    RunCommand(QLatin1Char('"') + quick + QLatin1Char('"'), pidFile, true);
    EXPECT_LT(clock.elapsed(), 5000); // the script runs 5 s

    QDeadlineTimer deadline(20000);
    pid_t pid = 0;
    // RunCommand may return before the script has written its id. The 20 s deadline is shared with
    // the next loop, so it covers the start, the 5 s run and the reaping.
    while ((pid = readPid(pidFile)) <= 0 && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_GT(pid, 0);
    while (!processGone(pid) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(processGone(pid)) << "zombie: " << isZombie(pid);
}

TEST(SplitCommandLine, WindowsRules)
{
    struct Case {
        QString command;
        bool ok;
        QString program;
        QStringList arguments;
    };
    // Backslashes matter just before a quote. In a\\b both stay, \"q\" gives literal quotes, and
    // in x\\"y z" the pair becomes one backslash while the quote opens a group, giving x\y z. A
    // doubled quote inside a group is one literal quote. An empty "" is a valid argument but not a
    // valid program.
    const Case cases[] = {
        {QStringLiteral("  /usr/bin/tool  "), true, QStringLiteral("/usr/bin/tool"), {}},
        {QStringLiteral("\"/opt/my tool/run\" -q --x=1"), true, QStringLiteral("/opt/my tool/run"), {"-q", "--x=1"}},
        {QStringLiteral("run \"a b\"\t c"), true, QStringLiteral("run"), {"a b", "c"}},
        {QStringLiteral("run a\\\\b \\\"q\\\" x\\\\\"y z\""), true, QStringLiteral("run"), {"a\\\\b", "\"q\"", "x\\y z"}},
        {QStringLiteral("run \"say \"\"hi\"\"\""), true, QStringLiteral("run"), {"say \"hi\""}},
        {QStringLiteral("run \"\" x"), true, QStringLiteral("run"), {"", "x"}},
        {QStringLiteral("\"\" -x"), false, QString(), {}},
        {QStringLiteral(""), false, QString(), {}},
    };
    for (const Case& c : cases) {
        // Both outputs start with old content, so the failing cases also prove that a refused
        // command leaves them empty.
        QString program = QStringLiteral("stale");
        QStringList arguments{QStringLiteral("stale")};
        EXPECT_EQ(SplitCommandLine(c.command, program, arguments), c.ok) << c.command.toStdString();
        EXPECT_EQ(program, c.program) << c.command.toStdString();
        EXPECT_EQ(arguments, c.arguments) << c.command.toStdString();
    }
}

TEST(OpenURL, OnlyWebAddressesAreOpened)
{
    QList<QUrl> opened;
    // The handler records the address and reports success, so the accepted cases start no browser.
    UrlOpener::setHandler([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    // Blanks around the address and the case of the scheme do not matter, but a host is required:
    // "http:" has the right scheme and is still refused.
    const std::pair<const char*, bool> cases[] = {
        {"https://veskara.example/phone?x=1", true},
        {"http://127.0.0.1:8080/update", true},
        {" HTTPS://veskara.example/ ", true},
        {"file:///etc/passwd", false},
        {"ftp://veskara.example/", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@veskara.example", false},
        {"sip:100@veskara.example", false},
        {"/usr/bin/xterm", false},
        {"veskara.example", false},
        {"http:", false},
        {"", false},
    };
    for (const auto& [address, open] : cases) {
        opened.clear();
        OpenURL(QString::fromUtf8(address));
        EXPECT_EQ(opened.size(), open ? 1 : 0) << address;
        if (open && !opened.isEmpty()) {
            EXPECT_EQ(opened.first(), QUrl(QString::fromUtf8(address).trimmed()));
        }
    }
    // The handler holds a reference to the local list, so it must be removed before the list goes
    // out of scope.
    UrlOpener::setHandler({});
}

} // namespace
