// Hold, resume and blind transfer of a call as a sipp peer sees them, driven by a second
// instance's commands.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/Sipp.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace e2e;

namespace {

// The program on its local account with the settings lines given, started with a command line.
struct TestPhone {
    explicit TestPhone(const QStringList& arguments, const QString& settings = {}) : phone(box)
    {
        const quint16 rtp = freeLoopbackUdpPair();
        const QString ini = QStringLiteral("[Settings]\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\n")
                                .arg(freeLoopbackPort()).arg(rtp).arg(rtp + 3)
            + QString(settings).replace(QLatin1String("\n"), QLatin1String("\r\n"));
        EXPECT_TRUE(writeUtf16(box.iniPath(), ini));
        phone.start(arguments);
        started = box.waitForTrace(QStringLiteral("started"), 1, 15000);
        EXPECT_TRUE(started) << phone.output().constData();
    }
    ~TestPhone()
    {
        run(box, {QStringLiteral("/exit")});
        EXPECT_TRUE(phone.waitForExit(15000));
        EXPECT_FALSE(phone.crashed());
    }
    Sandbox box;
    Phone phone;
    bool started = false;
};

// The SDP direction of the n-th INVITE (1: the first) in sipp's log, empty when absent.
QString InviteDirection(const Sipp& peer, int n)
{
    int at = -1;
    for (int i = 0; i < n; ++i)
        if ((at = peer.findMessage(QStringLiteral("INVITE sip:"), at + 1)) < 0)
            return {};
    // Only that INVITE's own body counts; an offer without a direction attribute is sendrecv.
    const QString invite = peer.loggedMessages()[at].text;
    if (!invite.contains(QStringLiteral("\nv=0")))
        return {};
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\ba=(sendonly|recvonly|sendrecv|inactive)\\b")).match(invite);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("sendrecv");
}

} // namespace

TEST(Transfer, HoldResumeThenBlindTransfer)
{
    Sipp peer(QStringLiteral("uas_hold_transfer.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    TestPhone phone({QStringLiteral("sip:300@127.0.0.1:%1").arg(peer.port())});
    ASSERT_TRUE(phone.started);
    Sandbox& box = phone.box;
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 10000)) << box.trace().join('\n').toStdString();

    EXPECT_EQ(run(box, {QStringLiteral("qfon:hold")}).exitCode, 0);
    ASSERT_TRUE(peer.waitForMessage(QStringLiteral("a=recvonly"))) << peer.messages().toStdString();
    EXPECT_EQ(InviteDirection(peer, 2), QStringLiteral("sendonly")) << peer.messages().toStdString();
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("status-line Call on Local Hold"))) << box.trace().join('\n').toStdString();

    EXPECT_EQ(run(box, {QStringLiteral("qfon:hold")}).exitCode, 0);
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("status-line Call is Active"))) << box.trace().join('\n').toStdString();
    EXPECT_EQ(InviteDirection(peer, 3), QStringLiteral("sendrecv")) << peer.messages().toStdString();

    EXPECT_EQ(run(box, {QStringLiteral("/transfer:200")}).exitCode, 0);
    EXPECT_EQ(peer.wait(20s), 0) << peer.messages().toStdString() << box.trace().join('\n').toStdString();
    const QString messages = peer.messages();
    const QRegularExpressionMatch referTo =
        QRegularExpression(QStringLiteral("^Refer-To:\\s*(.*)$"), QRegularExpression::MultilineOption).match(messages);
    ASSERT_TRUE(referTo.hasMatch()) << messages.toStdString();
    // The stack writes the target as a bare addr-spec, the same URI as the bracketed form.
    EXPECT_TRUE(referTo.captured(1).trimmed().contains(QRegularExpression(QStringLiteral("^<?sip:200@127\\.0\\.0\\.1:%1>?$").arg(peer.port()))))
        << referTo.captured(1).toStdString();
    EXPECT_GT(messages.indexOf(QStringLiteral("BYE sip:")), messages.indexOf(QStringLiteral("SIP/2.0 200 OK\n"), messages.indexOf(QStringLiteral("NOTIFY sip:"))));
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("status-line Call transfered successfully, disconnecting call")))
        << box.trace().join('\n').toStdString();
}

TEST(Transfer, RefusedTargetIsNeverSent)
{
    Sipp peer(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(peer.startBackground()) << peer.errorString().toStdString();
    // An address with no host is refused before anything is sent.
    TestPhone phone({QStringLiteral("sip:301@127.0.0.1:%1").arg(peer.port())});
    ASSERT_TRUE(phone.started);
    Sandbox& box = phone.box;
    ASSERT_TRUE(box.waitForTrace(QStringLiteral("call-state 0 CONFIRMED"), 1, 10000)) << box.trace().join('\n').toStdString();
    EXPECT_EQ(run(box, {QStringLiteral("/transfer:<sip:>")}).exitCode, 0);
    EXPECT_TRUE(box.waitForTrace(QStringLiteral("transfer-refused"))) << box.trace().join('\n').toStdString();
    EXPECT_FALSE(peer.messages().contains(QStringLiteral("REFER ")));
    EXPECT_EQ(run(box, {QStringLiteral("/hangupall")}).exitCode, 0);
    EXPECT_EQ(peer.wait(), 0) << peer.messages().toStdString();
}
