// How the program ends when the desktop ends it: SIGTERM, SIGINT and SIGHUP do what "/exit"
// does (BYE for calls, unregistration, settings saved); and what its log file lets others see.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Sipp.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace e2e;

namespace {

QString AccountAt(const Sipp& registrar)
{
    return QStringLiteral("accountId=1\r\n[Account1]\r\nlabel=Test\r\nserver=%1\r\ndomain=veskara.test\r\n"
                          "username=bob\r\npassword=bobs-Secret-77\r\nauthID=authbob\r\nregisterRefresh=120\r\n")
        .arg(registrar.address());
}

} // namespace

TEST(Shutdown, SignalsEndThePhoneAsExitDoes)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Sipp registrar(QStringLiteral("uas_registrar_digest.xml"));
        ASSERT_TRUE(registrar.startBackground()) << registrar.errorString().toStdString();
        Sandbox box;
        WriteSettings(box, AccountAt(registrar));
        Phone phone(box);
        phone.start();
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000)) << registrar.messages().toStdString();

        ASSERT_EQ(::kill(static_cast<pid_t>(phone.pid()), sig), 0);
        ASSERT_TRUE(phone.waitForExit());
        EXPECT_FALSE(phone.crashed());
        EXPECT_EQ(phone.exitCode(), 0);
        EXPECT_TRUE(box.trace().contains(QStringLiteral("destroyed"))) << box.trace().join('\n').toStdString();

        EXPECT_EQ(registrar.wait(), 0) << registrar.messages().toStdString();
        const QStringList registers = registrar.requests(QStringLiteral("REGISTER"));
        ASSERT_EQ(registers.size(), 3) << registrar.messages().toStdString();
        EXPECT_TRUE(registers[2].contains(QRegularExpression(QStringLiteral("(Expires: 0|expires=0)"))))
            << registers[2].toStdString();
        // Saved as on "/exit": the file now holds every key, the window's place among them.
        EXPECT_TRUE(readUtf16(box.iniPath()).contains(QStringLiteral("\r\nmainW="))) << readUtf16(box.iniPath()).toStdString();
    }
}

TEST(Shutdown, TerminationDuringACallSendsBye)
{
    Sipp peer(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    WriteSettings(box);
    Phone phone(box);
    StartPhone(phone, box, {QStringLiteral("sip:200@127.0.0.1:%1").arg(peer.port())});
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 10000)) << box.trace().join('\n').toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(phone.pid()), SIGTERM), 0);
    ASSERT_TRUE(phone.waitForExit());
    EXPECT_FALSE(phone.crashed());
    EXPECT_EQ(peer.wait(), 0) << "the call ended with a BYE\n" << peer.messages().toStdString();
}

TEST(LogFile, OnlyItsOwnerReadsItAndAValueCannotForgeALine)
{
    Sandbox box;
    WriteSettings(box, QStringLiteral("enableLog=1\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {});
    const QString forged = QStringLiteral("2026-12-26 10:00:00.000 mainDlg message: forged entry");
    run(box, {QStringLiteral("/dtmf:1\n") + forged});
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("command-line")));
    ExitPhone(phone, box);

    const QString log = box.programDir() + QStringLiteral("/veskara-phone_log.txt");
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QString text = QString::fromUtf8(readBytes(log));
    // The argument holds blanks: it stands quoted in the command line.
    EXPECT_TRUE(text.contains(QStringLiteral("Command line: \"/dtmf:1\\n") + forged + u'"')) << text.toStdString();
    for (const QString& line : text.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(forged)) << "a line of its own: " << line.toStdString();
}

// A dialled address that fails its checks opens a box (single-call mode). The second instance
// gets its answer at once, a later command waits for the box, and "/exit" ends cleanly.
TEST(HandOver, ABoxOpenedByAHandedOverCommandDoesNotHoldTheOthers)
{
    Sandbox box;
    WriteSettings(box, QStringLiteral("singleMode=1\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {});
    const RunResult first = run(box, {QStringLiteral("sip:") + QString(1000, u'9') + QStringLiteral("@127.0.0.1")}, 5000);
    EXPECT_TRUE(first.finished) << "answered while the box is up";
    EXPECT_EQ(first.exitCode, 0);
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("message-box"))) << box.trace().join('\n').toStdString();
    const RunResult second = run(box, {QStringLiteral("/dtmf:5")}, 5000);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(run(box, {QStringLiteral("/exit")}).exitCode, 0);
    ASSERT_TRUE(phone.waitForExit());
    EXPECT_FALSE(phone.crashed());
    EXPECT_EQ(box.traceCount(QStringLiteral("destroyed")), 1) << box.trace().join('\n').toStdString();
}
