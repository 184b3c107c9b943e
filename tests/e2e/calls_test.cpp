// Calls driven from outside the program: its command line at start and a second instance's
// text dial, hang up, cancel and send messages at a sipp peer; the call-length limit and
// post-dial digits as the peer sees them; a "qfon:" URL that tries to set a password.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Sipp.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace e2e;

namespace {

// Position of the first match of a pattern in sipp's message log, -1 when none.
qsizetype Find(const QString& messages, const QString& pattern, qsizetype from = 0)
{
    // The pattern is a regular expression, so an unescaped dot matches any character. A result of
    // -1 passed on as the next start makes the search begin at the last character, so a failed
    // step makes the following one fail too.
    return messages.indexOf(QRegularExpression(pattern), from);
}

} // namespace

// Two things are checked from outside: sipp's exit code tells that the SIP exchange ran to its
// end, and the trace in the sandbox tells which states the phone itself went through.
TEST(Calls, CommandLineDialsAndSecondInstanceHangsUp)
{
    Sipp peer(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    WriteSettings(box);
    Phone phone(box);
    // A URL with "//" and a final "/" dials the address inside.
    StartPhone(phone, box, {QStringLiteral("sip://200@127.0.0.1:%1/").arg(peer.port())});
    ASSERT_TRUE(peer.waitForMessage(QStringLiteral("INVITE sip:200@127.0.0.1:%1").arg(peer.port())))
        << peer.messages().toStdString() << box.trace().join('\n').toStdString();
    // The hang-up has to wait for this state. Ended earlier, the call would be cancelled, and the
    // peer would not get the BYE it is expected to see.
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 10000)) << box.trace().join('\n').toStdString();

    // Exit code 0 speaks only for the second process. What the command did to the first one shows
    // in the two checks that follow.
    EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
    EXPECT_EQ(peer.wait(), 0) << "the call ended with a BYE\n" << peer.messages().toStdString();
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 DISCONNCTD"))) << box.trace().join('\n').toStdString();
    ExitPhone(phone, box);
}

TEST(Calls, HangupCallingCancelsARingingCall)
{
    Sipp peer(QStringLiteral("uas_ring_cancel.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    WriteSettings(box);
    Phone phone(box);
    StartPhone(phone, box, {QStringLiteral("sip:201@127.0.0.1:%1").arg(peer.port())});
    // SIP lets a caller send CANCEL only after a provisional response, so the command must not run
    // before the phone has seen the ringing.
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 EARLY"), 1, 10000)) << box.trace().join('\n').toStdString();
    // Ringing without early media: the local ring-back plays.
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("ringback")));

    EXPECT_EQ(run(box, {QStringLiteral("/hangupcalling")}).exitCode, 0);
    EXPECT_EQ(peer.wait(), 0) << "cancelled\n" << peer.messages().toStdString();
    EXPECT_TRUE(peer.messages().contains(QStringLiteral("CANCEL sip:201@")));
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 DISCONNCTD")));
    ExitPhone(phone, box);
}

TEST(Calls, NumberAndTextSendsAMessage)
{
    Sipp peer(QStringLiteral("uas_message.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    WriteSettings(box);
    Phone phone(box);
    // The second argument turns the number into the receiver of a message; the same number alone
    // would be dialled.
    StartPhone(phone, box, {QStringLiteral("202@127.0.0.1:%1").arg(peer.port()), QStringLiteral("hello there")});
    EXPECT_EQ(peer.wait(), 0) << peer.messages().toStdString() << box.trace().join('\n').toStdString();
    const QString messages = peer.messages();
    EXPECT_TRUE(messages.contains(QStringLiteral("MESSAGE sip:202@127.0.0.1"))) << messages.toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("hello there"))) << messages.toStdString();
    // The text must replace the call, not come in addition to it.
    EXPECT_FALSE(messages.contains(QStringLiteral("INVITE")));
    ExitPhone(phone, box);
}

TEST(Calls, UrlCannotSetAPassword)
{
    const QString secret = QStringLiteral("Zq8secretWord");
    Sandbox box;
    // With logging on, the search at the end also covers any log written below the sandbox root.
    WriteSettings(box, QStringLiteral("enableLog=1\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {QStringLiteral("qfon:/password:") + secret});
    // The same from a second instance, in capitals and behind an account switch.
    for (const QString& text : {QStringLiteral("qfon:/account:1 /password:") + secret,
                                QStringLiteral("sip:/PASSWORD:") + secret})
        EXPECT_EQ(run(box, {text}).exitCode, 0);
    // One refusal comes from the start argument and two from the loop. Waiting for all three
    // ensures that each URL was handled before the phone exits.
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("command-refused"), 3)) << box.trace().join('\n').toStdString();
    // The phone exits before the search, so files it writes while closing are looked at as well.
    ExitPhone(phone, box);

    QDirIterator files(box.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QByteArray bytes = readBytes(path);
        // Text may be stored in either encoding, and the settings file is UTF-16. The 13
        // characters of the password take 13 bytes in UTF-8 but 26 in UTF-16, so a search for the
        // first form misses the second.
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << path.toStdString();
        EXPECT_FALSE(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2).contains(secret))
            << path.toStdString();
    }
}

TEST(Calls, CallLengthLimitHangsUpWithItsReason)
{
    Sipp peer(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    WriteSettings(box, QStringLiteral("autoHangUpTime=3\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {QStringLiteral("sip:203@127.0.0.1:%1").arg(peer.port())});
    // No second instance hangs up here, so the peer can finish only when the phone ends the call
    // itself. The 20 s leave ample room for the limit of 3 s.
    EXPECT_EQ(peer.wait(std::chrono::seconds(20)), 0) << peer.messages().toStdString();
    const QString messages = peer.messages();
    const int ack = peer.findMessage(QStringLiteral("ACK sip:"));
    // The search starts at the ACK; qMax turns a missing one (-1) into a start at 0.
    const int bye = peer.findMessage(QStringLiteral("BYE sip:"), qMax(ack, 0));
    // Both indexes are used on the list below, so a missing message must stop the test here.
    ASSERT_GE(ack, 0) << messages.toStdString();
    ASSERT_GT(bye, ack) << messages.toStdString();
    const QList<Sipp::LoggedMessage> logged = peer.loggedMessages();
    // The limit counts from the confirmed call: about 3 s from the ACK to the BYE.
    const qint64 afterAck = logged[ack].at.msecsTo(logged[bye].at);
    // The limit is 3000 ms; the range allows 200 ms less, as the peer's log times are not the
    // phone's timer, and 1500 ms more for a slow machine. An ACK at 10.0 s and a BYE at 13.1 s
    // give 3100, which passes.
    EXPECT_GE(afterAck, 2800) << messages.toStdString();
    EXPECT_LE(afterAck, 4500) << messages.toStdString();
    // The stack puts no Warning header on a BYE; the reason travels in its Reason header.
    EXPECT_TRUE(logged[bye].text.contains(
        QRegularExpression(QStringLiteral("Reason: *SIP *; *cause=200 *; *text=\"Call duration exceeded\""))))
        << logged[bye].text.toStdString();
    ExitPhone(phone, box);
}

TEST(Calls, PostDialDigitsGoAsInfoAfterTheCallConnects)
{
    Sipp peer(QStringLiteral("uas_answer_info.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    Sandbox box;
    // Digits sent as INFO requests appear in sipp's message log; digits sent in the audio stream
    // would not.
    WriteSettings(box, QStringLiteral("DTMFMethod=3\r\n"));
    Phone phone(box);
    // The angle brackets close the address, so ",55" stays out of the INVITE and is left as two
    // digits to send later.
    StartPhone(phone, box, {QStringLiteral("<sip:100@127.0.0.1:%1>,55").arg(peer.port())});
    ASSERT_TRUE(peer.waitForMessage(QStringLiteral("INFO sip:"), std::chrono::seconds(15))) << peer.messages().toStdString();
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED")));
    EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
    EXPECT_EQ(peer.wait(), 0) << peer.messages().toStdString();

    const QString messages = peer.messages();
    const qsizetype invite = Find(messages, QStringLiteral("INVITE sip:100@127.0.0.1"));
    const qsizetype ack = Find(messages, QStringLiteral("ACK sip:"), invite);
    const qsizetype first = Find(messages, QStringLiteral("Signal=5"), ack);
    // Both digits are 5, so the search resumes one character after the first match; from the same
    // position it would find that match again.
    const qsizetype second = Find(messages, QStringLiteral("Signal=5"), first + 1);
    ASSERT_GE(invite, 0) << messages.toStdString();
    // A missing ACK gives -1 and fails here too, as the INVITE's position is at least 0.
    EXPECT_GT(ack, invite);
    EXPECT_GT(first, ack) << messages.toStdString();
    EXPECT_GT(second, first) << messages.toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("application/dtmf-relay")));
    ExitPhone(phone, box);
}
