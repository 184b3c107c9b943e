// What calls leave in the call log of the settings file, with sipp as caller and as called
// party: missed, answered and refused calls with their lengths and reasons, the ring position,
// and display names that hold the stored form's separators.
#include "contacts/CallLogStorage.h"
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Sipp.h"
#include "platform/IniFile.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace e2e;

namespace {

// The program on its local account, on a SIP port of its own, with extra settings lines.
class LoggingPhone {
public:
    /// contacts: the bytes of a contacts file to start with (none when empty).
    explicit LoggingPhone(const QString& settings = {}, const QStringList& arguments = {}, const QByteArray& contacts = {})
        : phone(box)
    {
        // The contacts file and the settings are written before StartPhone, so the program finds
        // them when it starts. A constructor cannot use the ASSERT macros, so a failed write is
        // recorded and the set-up goes on.
        if (!contacts.isEmpty()) {
            QFile file(box.programDir() + QStringLiteral("/Contacts.xml"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(contacts) == contacts.size());
        }
        // The settings open a range of four ports from this one: 20000 would give 20000 to 20003.
        const quint16 rtp = freeLoopbackUdpPair();
        port = freeLoopbackPort();
        // The extra lines follow the [Settings] header, so bare keys land in that section, and a
        // later header in them can open another. They must end in a plain \n, because \r\n would
        // become \r\r\n. The arg calls apply to the literal alone, so a percent sign in the extra
        // lines is left as it is.
        const QString ini = QStringLiteral("[Settings]\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\ndenyIncoming=\r\n")
                                .arg(port).arg(rtp).arg(rtp + 3)
            + QString(settings).replace(QLatin1String("\n"), QLatin1String("\r\n"));
        EXPECT_TRUE(writeUtf16(box.iniPath(), ini));
        // Taken before the program starts, as the lower bound for every time it logs; in whole
        // seconds, so a call in the same second still passes.
        startedAt = QDateTime::currentSecsSinceEpoch();
        StartPhone(phone, box, arguments);
    }
    // Runs also when a failed ASSERT leaves a test early. The body comes before the members are
    // destroyed, so box is still there for the exit.
    ~LoggingPhone() { ExitPhone(phone, box); }

    // A caller from user@127.0.0.1 showing a display name, started in the background.
    std::unique_ptr<Sipp> Call(const QString& scenario, const QString& user, const QString& display, std::chrono::milliseconds pause)
    {
        auto sipp = std::make_unique<Sipp>(scenario);
        sipp->setRemote(QStringLiteral("127.0.0.1"), port);
        sipp->setService(QStringLiteral("100"));
        sipp->setFields({{user, QStringLiteral("127.0.0.1")}});
        sipp->setKey(QStringLiteral("to"), QStringLiteral("sip:100@127.0.0.1:%1").arg(port));
        // This scenario is given a header key instead of a display name, so the display argument
        // is dropped; its callers pass an empty one.
        if (scenario == QLatin1String("uac_incoming.xml"))
            sipp->setKey(QStringLiteral("header"), QStringLiteral("X-Test: none"));
        else
            sipp->setKey(QStringLiteral("display"), display);
        sipp->setPause(pause);
        EXPECT_TRUE(sipp->startBackground()) << qPrintable(sipp->errorString());
        // The caller owns the running sipp and must keep it until wait() has given the exit code.
        return sipp;
    }

    // Each read opens the settings file through a new IniFile, so polling does not rest on what an
    // earlier object had read.
    QString Entry(int key) const { return IniFile(box.iniPath()).readString(QStringLiteral("Calls"), QString::number(key)); }
    QString LastKey() const { return IniFile(box.iniPath()).readString(QStringLiteral("Settings"), QStringLiteral("callsLastKey")); }

    // Waits until the entry under key holds its final information.
    ::testing::AssertionResult WaitForEntry(int key, const QString& info) const
    {
        // The separator is part of the comparison, so the whole last field has to match: "Ended"
        // would not be accepted for "...;5;Call Ended".
        if (waitUntil([&] { return Entry(key).endsWith(u';' + info); }, 15000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "entry " << key << " is \"" << Entry(key).toStdString() << "\"\n"
                                             << box.trace().join('\n').toStdString();
    }

    // The stored time lies within the run.
    void ExpectTimeOfTheRun(const QString& value) const
    {
        // Fields count from zero, so "100;Old;1;1600000000;5;Call Ended" gives 1600000000. Text
        // that is no number gives 0, which fails the first check.
        const qint64 time = value.section(u';', 3, 3).toLongLong();
        EXPECT_GE(time, startedAt);
        EXPECT_LE(time, QDateTime::currentSecsSinceEpoch());
    }

    // Declared before phone, which is constructed from it and so has to be destroyed first.
    Sandbox box;
    Phone phone;
    quint16 port = 0;
    qint64 startedAt = 0;
};

TEST(CallLog, IncomingCallCancelledWhileRingingIsMissed)
{
    LoggingPhone phone;
    auto caller = phone.Call(QStringLiteral("uac_incoming_cancel.xml"), QStringLiteral("201"), QStringLiteral("Alice"), 1000ms);
    EXPECT_EQ(caller->wait(), 0) << caller->messages().toStdString();
    ASSERT_TRUE(phone.WaitForEntry(0, QStringLiteral("Canceled")));
    const QString value = phone.Entry(0);
    // The fields are number, name, type, time, length and final information. A missed call has
    // type 2 and length 0, and the anchors leave no room for a seventh field.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^201@127\\.0\\.0\\.1;Alice;2;\\d+;0;Canceled$")).match(value).hasMatch())
        << value.toStdString();
    phone.ExpectTimeOfTheRun(value);
    EXPECT_EQ(phone.LastKey(), QStringLiteral("0"));
    EXPECT_TRUE(phone.Entry(1).isEmpty()) << "one entry for the call";
}

TEST(CallLog, MissedCallOfAContactIsLoggedUnderItsName)
{
    // The caller's number has two zeros in front of the contact's, so plain equality would not
    // find the contact. The contact's name must also win over the display name the caller sends.
    LoggingPhone phone({}, {}, "<contacts><contact name=\"Ann Lee\" number=\"12345678\"/></contacts>");
    auto caller = phone.Call(QStringLiteral("uac_incoming_cancel.xml"), QStringLiteral("0012345678"),
                             QStringLiteral("Someone"), 500ms);
    EXPECT_EQ(caller->wait(), 0) << caller->messages().toStdString();
    ASSERT_TRUE(phone.WaitForEntry(0, QStringLiteral("Canceled")));
    CallLogEntry entry;
    CallLog::ParseCallValue(phone.Entry(0), entry);
    EXPECT_EQ(entry.name, QStringLiteral("Ann Lee")) << phone.Entry(0).toStdString();
    EXPECT_EQ(entry.number, QStringLiteral("0012345678@127.0.0.1"));
    EXPECT_EQ(entry.type, 2);
}

TEST(CallLog, DisplayNameWithSeparatorsStaysOneEntryOfSixFields)
{
    LoggingPhone phone;
    // Stored as it stands, the three semicolons in this name would make eight separators instead
    // of five, and the later fields would shift. The percent sign has to survive the round trip as
    // well.
    const QString name = QStringLiteral("Eve; 100% sure;2;0");
    auto caller = phone.Call(QStringLiteral("uac_incoming_cancel.xml"), QStringLiteral("202"), name, 500ms);
    EXPECT_EQ(caller->wait(), 0) << caller->messages().toStdString();
    ASSERT_TRUE(phone.WaitForEntry(0, QStringLiteral("Canceled")));
    const QString value = phone.Entry(0);
    EXPECT_EQ(value.count(u';'), 5) << value.toStdString();
    CallLogEntry entry;
    CallLog::ParseCallValue(value, entry);
    EXPECT_EQ(entry.name.toStdString(), name.toStdString());
    EXPECT_EQ(entry.type, 2);
    EXPECT_EQ(entry.info, QStringLiteral("Canceled"));
}

TEST(CallLog, AnsweredCallEndedByTheCallerKeepsItsLength)
{
    LoggingPhone phone(QStringLiteral("autoAnswer=all\n"));
    auto caller = phone.Call(QStringLiteral("uac_incoming.xml"), QStringLiteral("203"), {}, 3000ms);
    EXPECT_EQ(caller->wait(), 0) << caller->messages().toStdString();
    ASSERT_TRUE(phone.WaitForEntry(0, QStringLiteral("Call Ended")));
    CallLogEntry entry;
    CallLog::ParseCallValue(phone.Entry(0), entry);
    EXPECT_EQ(entry.number, QStringLiteral("203@127.0.0.1"));
    EXPECT_EQ(entry.type, 1);
    // The caller's pause is three seconds; one second either way allows for call set-up and for
    // rounding to whole seconds.
    EXPECT_GE(entry.duration, 2) << phone.Entry(0).toStdString();
    EXPECT_LE(entry.duration, 4) << phone.Entry(0).toStdString();
    phone.ExpectTimeOfTheRun(phone.Entry(0));
}

TEST(CallLog, AutoAnsweredCallsAreLoggedOnceTheAnswerIsOut)
{
    // Without key tones the answer follows no auto-answer tone.
    LoggingPhone phone(QStringLiteral("autoAnswer=all\nlocalDTMF=0\n"));
    // One program takes both calls, 205 under key 0 and 206 under key 1. Each caller has finished
    // and its entry is complete before the next one starts, so the calls never overlap.
    for (int key = 0; key < 2; ++key) {
        SCOPED_TRACE(key);
        const QString user = QString::number(205 + key);
        auto caller = phone.Call(QStringLiteral("uac_incoming.xml"), user, {}, 500ms);
        EXPECT_EQ(caller->wait(), 0) << caller->messages().toStdString();
        ASSERT_TRUE(phone.WaitForEntry(key, QStringLiteral("Call Ended")));
        CallLogEntry entry;
        CallLog::ParseCallValue(phone.Entry(key), entry);
        EXPECT_EQ(entry.number, user + QStringLiteral("@127.0.0.1"));
        EXPECT_EQ(entry.type, 1);
        phone.ExpectTimeOfTheRun(phone.Entry(key));
    }
    EXPECT_EQ(phone.LastKey(), QStringLiteral("1"));
    // The first call was answered before its ringing state built its tab and logged it.
    const QStringList trace = phone.box.trace();
    const int answer = firstIndex(trace, QStringLiteral("answer 0 "));
    const int ringing = firstIndex(trace, QStringLiteral("call-state 0 INCOMING"));
    // Both lines must be present before their order means anything: a negative index for a missing
    // answer would pass the comparison below.
    ASSERT_GE(answer, 0) << trace.join('\n').toStdString();
    ASSERT_GE(ringing, 0) << trace.join('\n').toStdString();
    EXPECT_LT(answer, ringing) << trace.join('\n').toStdString();
}

TEST(CallLog, RefusedOutgoingCallAfterTheRingsLastKey)
{
    // Started before the phone, which gets this port in the address on its command line and dials
    // it from there.
    Sipp busy(QStringLiteral("uas_busy.xml"));
    ASSERT_TRUE(busy.startBackground()) << busy.errorString().toStdString();
    // The ring's last key was 999: this call goes under key 0.
    LoggingPhone phone(QStringLiteral("callsLastKey=999\n[Calls]\n999=100;Old;1;1600000000;5;Call Ended\n"),
                       {QStringLiteral("sip:204@127.0.0.1:%1").arg(busy.port())});
    EXPECT_EQ(busy.wait(), 0) << busy.messages().toStdString();
    ASSERT_TRUE(phone.WaitForEntry(0, QStringLiteral("Busy Here")));
    const QString value = phone.Entry(0);
    // Type 0 is an outgoing call, and a refused one has length 0. The name may be anything without
    // a separator, since this test does not set it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^204@127\\.0\\.0\\.1:%1;[^;]*;0;\\d+;0;Busy Here$").arg(busy.port())).match(value).hasMatch())
        << value.toStdString();
    // Keys wrap from 999 to 0; a counter that simply went on would have stored 1000.
    EXPECT_EQ(phone.LastKey(), QStringLiteral("0")) << phone.Entry(1).toStdString();
    // Wrapping writes key 0 only, and the entry already under 999 stays as it was.
    EXPECT_EQ(phone.Entry(999), QStringLiteral("100;Old;1;1600000000;5;Call Ended"));
}

} // namespace
