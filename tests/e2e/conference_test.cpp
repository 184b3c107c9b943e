// Attended transfer and the local conference as the peers see them. The program's main
// window runs inside this test program, so the transfer and conference menus of the messages
// window are used as the user uses them; the peers are sipp and other instances of the
// program, registered on Kamailio.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/Tone.h"
#include "e2e/fixture/Sipp.h"

#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "engine/Recording.h"
#include "main/CmainDlg.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "sip/Sip.h"
#include "tests/support/ProgramFolders.h"
#include "tests/support/SipPeer.h"
#include "windows/CClosableTabCtrl.h"
#include "windows/MessagesDlg.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

QString IniText(const QString& extra = {})
{
    const quint16 rtp = freeLoopbackUdpPair();
    return QStringLiteral("[Settings]\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\n")
               .arg(freeLoopbackPort()).arg(rtp).arg(rtp + 3)
           + extra;
}

QString AccountSection(const Kamailio& server, const QString& user)
{
    return QStringLiteral("[Account1]\r\nlabel=%1\r\nserver=%2\r\nproxy=%2\r\ndomain=%3\r\nusername=%1\r\n"
                          "password=%4\r\n")
        .arg(user, server.address(), server.domain(), server.password(user));
}

// The program's main window inside this process, in folders of its own.
struct InProcessPhone {
    explicit InProcessPhone(const QString& ini)
    {
        root.setAutoRemove(!qEnvironmentVariableIsSet("VESKARA_KEEP_TEST_DIRS"));
        siptest::UseProgramFolders(root);
        const QString program = root.filePath(QStringLiteral("bin/veskara-phone"));
        EXPECT_TRUE(writeUtf16(root.filePath(QStringLiteral("bin/veskara-phone.ini")), ini));
        shortcuts.clear();
        appSettings.Init(program);
        window = std::make_unique<CmainDlg>();
        window->CompleteStartUp();
        started = waitUntil([] { return Stack().isRunning(); }, 15000);
    }
    ~InProcessPhone()
    {
        HangupAllCalls(false);
        waitUntil([] { return Stack().enumCalls().empty(); }, 5000);
        window->DestroyWindow();
    }
    MessagesDlg* messages() const { return window->findChild<MessagesDlg*>(QStringLiteral("messagesDlg")); }
    // The selected tab's call id, -1 when none.
    int selectedCall() const
    {
        const MessagesTab* tab = messages() ? messages()->GetTab() : nullptr;
        return tab ? tab->callId : -1;
    }
    // Selects the tab of a call, as a click on it does.
    bool select(int callId) const
    {
        MessagesDlg* dlg = messages();
        for (int i = 0; dlg && i < dlg->tabCount(); ++i)
            if (dlg->GetTab(i)->callId == callId) {
                dlg->findChild<CClosableTabCtrl*>(QStringLiteral("tabs"))->setCurrentIndex(i);
                return selectedCall() == callId;
            }
        return false;
    }
    // Triggers the menu item of that name whose data is the call id.
    bool choose(bool conference, const char* item, int callId) const
    {
        std::unique_ptr<QMenu> menu = messages()->CallMenu(conference);
        if (!menu)
            return false;
        for (QAction* action : menu->findChildren<QAction*>(QLatin1String(item)))
            if (action->data().toInt() == callId && action->isEnabled()) {
                action->trigger();
                return true;
            }
        return false;
    }

    QTemporaryDir root;
    std::unique_ptr<CmainDlg> window;
    bool started = false;
};

sip::CallInfo InfoOf(int callId)
{
    sip::CallInfo info;
    Stack().callInfo(callId, &info);
    return info;
}

bool Confirmed(int callId)
{
    return callId >= 0 && InfoOf(callId).state == sip::CallState::Confirmed;
}

int RecorderOfCall(int callId)
{
    CallData* data = GetCallData(callId);
    if (!data)
        return -1;
    std::scoped_lock lock(*data);
    return data->recorderId;
}

bool InConference(int callId)
{
    CallData* data = GetCallData(callId);
    if (!data)
        return false;
    std::scoped_lock lock(*data);
    return data->inConference;
}

// Places a call from the main window; the id of the call it made, -1 when none.
int Dial(CmainDlg& window, const QString& number)
{
    const std::vector<int> before = Stack().enumCalls();
    if (!window.MakeCall(number, false, false))
        return -1;
    for (int id : Stack().enumCalls())
        if (std::find(before.begin(), before.end(), id) == before.end())
            return id;
    return -1;
}

// Places a call and waits until it is confirmed; its id, -1 when it was not.
int DialConfirmed(CmainDlg& window, const QString& number)
{
    const int id = Dial(window, number);
    return id >= 0 && waitUntil([&] { return Confirmed(id); }, 10000) ? id : -1;
}

bool AccountRegistered()
{
    sip::AccountInfo info;
    return Stack().accountInfo(pjAccountId, &info) == sip::Success && info.registered;
}

QString Header(const QString& messages, const QString& name, qsizetype from = 0)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1:\\s*(.*?)\\r?$").arg(name), QRegularExpression::MultilineOption)
            .match(messages, from);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString Tag(const QString& header)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(";\\s*tag=([^;>\\s]+)")).match(header);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The sample rate in the header of a WAV file the stack writes, 0 when there is none yet.
int WavRate(const QString& path)
{
    const QByteArray bytes = readBytes(path);
    if (!bytes.startsWith("RIFF") || bytes.size() < 28)
        return 0;
    return uchar(bytes[24]) | uchar(bytes[25]) << 8 | uchar(bytes[26]) << 16;
}

int argc = 1;
char programName[] = "veskara-phone";
char* argv[] = {programName, nullptr};

} // namespace

TEST(AttendedTransfer, ReferCarriesTheOtherCallsDialog)
{
    QApplication app(argc, argv);
    Sipp held(QStringLiteral("uas_answer_hold.xml"));
    Sipp transferred(QStringLiteral("uas_refer_replaces.xml"));
    ASSERT_TRUE(held.startBackground()) << qPrintable(held.errorString());
    ASSERT_TRUE(transferred.startBackground()) << qPrintable(transferred.errorString());
    InProcessPhone phone(IniText());
    ASSERT_TRUE(phone.started);

    const int first = Dial(*phone.window, QStringLiteral("sip:400@127.0.0.1:%1").arg(held.port()));
    ASSERT_TRUE(waitUntil([&] { return Confirmed(first); }, 10000));
    // The second call holds the first.
    const int second = Dial(*phone.window, QStringLiteral("sip:500@127.0.0.1:%1").arg(transferred.port()));
    ASSERT_TRUE(waitUntil([&] { return Confirmed(second); }, 10000));
    ASSERT_TRUE(held.waitForMessage(QStringLiteral("a=recvonly"))) << qPrintable(held.messages());
    ASSERT_TRUE(waitUntil([&] { return phone.selectedCall() == second; }, 5000));

    // Transfer menu of the second call: "Attended Transfer" lists the first.
    ASSERT_TRUE(phone.choose(false, "attendedTransferTarget", first));
    // The stack runs in this process: spin the event loop while the peer works.
    waitUntil([&] { return !transferred.isRunning(); }, 20000);
    EXPECT_EQ(transferred.wait(1s), 0) << qPrintable(transferred.messages());

    const QString heldLog = held.messages();
    const qsizetype answer = heldLog.indexOf(QStringLiteral("SIP/2.0 200 OK"));
    ASSERT_GE(answer, 0) << qPrintable(heldLog);
    const QString callId = Header(heldLog, QStringLiteral("Call-ID"), answer);
    const QString peerTag = Tag(Header(heldLog, QStringLiteral("To"), answer));
    const QString ownTag = Tag(Header(heldLog, QStringLiteral("From"), answer));
    ASSERT_FALSE(callId.isEmpty() || peerTag.isEmpty() || ownTag.isEmpty()) << qPrintable(heldLog);

    const QString referLog = transferred.messages();
    const QString referTo = Header(referLog, QStringLiteral("Refer-To"), referLog.indexOf(QStringLiteral("REFER sip:")));
    ASSERT_FALSE(referTo.isEmpty()) << qPrintable(referLog);
    // The target is the held party, where it was dialled, with the dialog it has with us.
    EXPECT_TRUE(referTo.contains(QStringLiteral("sip:400@127.0.0.1:%1").arg(held.port()))) << qPrintable(referTo);
    const qsizetype replacesAt = referTo.indexOf(QStringLiteral("Replaces="), 0, Qt::CaseInsensitive);
    ASSERT_GE(replacesAt, 0) << qPrintable(referTo);
    QString replaces = QUrl::fromPercentEncoding(referTo.mid(replacesAt + 9).toUtf8());
    replaces = replaces.left(replaces.indexOf(QRegularExpression(QStringLiteral("[>&]|$"))));
    QStringList parts = replaces.split(u';');
    ASSERT_FALSE(parts.isEmpty());
    EXPECT_EQ(parts.takeFirst(), callId) << qPrintable(referTo);
    parts.sort();
    EXPECT_EQ(parts, QStringList({QStringLiteral("from-tag=") + ownTag, QStringLiteral("to-tag=") + peerTag}))
        << qPrintable(referTo);

    // The transfer done, the transferred call ends; the held one is still ours.
    EXPECT_TRUE(waitUntil([&] { return InfoOf(second).state == sip::CallState::Disconnected || !Stack().isCallActive(second); }, 10000));
    EXPECT_TRUE(Confirmed(first));
    HangupCall(first);
    waitUntil([&] { return !held.isRunning(); }, 10000);
    EXPECT_EQ(held.wait(1s), 0) << qPrintable(held.messages());
}

// Kamailio with bob, who plays a tone, and carol, who records what she hears; both answer
// at once. merge() has alice (this process) call both and join the calls in her conference.
class Conference : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
        ASSERT_TRUE(siptest::writeToneWav(tone, 1000, 60000) && siptest::writeToneWav(silence, 0, 60000));
        const QString answering = QStringLiteral("accountId=1\r\nautoAnswer=all\r\nautoAnswerDelay=0\r\ndenyIncoming=\r\n");
        ASSERT_TRUE(writeUtf16(bobBox.iniPath(), IniText(answering) + AccountSection(server, QStringLiteral("bob"))));
        ASSERT_TRUE(writeUtf16(carolBox.iniPath(), IniText(answering) + AccountSection(server, QStringLiteral("carol"))));
        StartPhone(bob, bobBox, {}, {{QStringLiteral("VESKARA_SOUND_PLAY"), tone}});
        StartPhone(carol, carolBox, {},
                   {{QStringLiteral("VESKARA_SOUND_PLAY"), silence}, {QStringLiteral("VESKARA_SOUND_RECORD"), heard}});
        ASSERT_TRUE(bobBox.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000));
        ASSERT_TRUE(carolBox.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000));
    }
    void TearDown() override
    {
        ExitPhone(bob, bobBox);
        ExitPhone(carol, carolBox);
        // Calls placed, answered, merged, recorded and ended: never a stack call under a
        // call's lock (the stack's callbacks take those locks).
        EXPECT_EQ(CallData::stackCallsUnderLock(), 0);
    }

    std::unique_ptr<InProcessPhone> startAlice(const QString& extra = {})
    {
        // alice's microphone: silence.
        qputenv("VESKARA_SOUND_PLAY", silence.toLocal8Bit());
        auto alice = std::make_unique<InProcessPhone>(IniText(QStringLiteral("accountId=1\r\n") + extra)
                                                      + AccountSection(server, QStringLiteral("alice")));
        if (!alice->started || !waitUntil(AccountRegistered))
            return nullptr;
        return alice;
    }

    // alice calls bob, then (after bobUp) carol, and merges bob's call from carol's tab.
    // False when any step fails.
    bool merge(InProcessPhone& alice, const std::function<bool()>& bobUp = {})
    {
        toBob = DialConfirmed(*alice.window, QStringLiteral("bob"));
        if (toBob != -1 && bobUp && !bobUp())
            return false;
        toCarol = toBob == -1 ? -1 : DialConfirmed(*alice.window, QStringLiteral("carol"));
        if (toCarol == -1 || !waitUntil([&] { return alice.selectedCall() == toCarol; }, 5000))
            return false;
        // Conference menu of carol's call: "Merge" lists bob's.
        return alice.choose(true, "conferenceTarget", toBob) && waitUntil([&] {
            return InConference(toBob) && InConference(toCarol) && InfoOf(toBob).mediaStatus == sip::MediaStatus::Active
                   && InfoOf(toCarol).mediaStatus == sip::MediaStatus::Active;
        }, 10000);
    }

    // What carol hears during the next seconds, and its sample rate. Her phone starts its
    // file again when her call's media is renegotiated.
    QByteArray carolHears(int seconds, int* rate) const
    {
        *rate = WavRate(heard) > 0 ? WavRate(heard) : 8000;
        qsizetype from = readBytes(heard).size();
        waitUntil([&] {
            const qsizetype size = readBytes(heard).size();
            if (size < from)
                from = 0;
            return size > from + seconds * *rate * 2;
        }, 15000);
        return readBytes(heard).mid(from);
    }

    QApplication app{argc, argv};
    Kamailio server;
    QTemporaryDir work;
    const QString tone = work.filePath(QStringLiteral("tone.wav"));
    const QString silence = work.filePath(QStringLiteral("silence.wav"));
    const QString heard = work.filePath(QStringLiteral("heard.wav"));
    Sandbox bobBox, carolBox;
    Phone bob{bobBox}, carol{carolBox};
    int toBob = -1, toCarol = -1;
};

TEST_F(Conference, PeersHearEachOtherUntilOneIsSeparated)
{
    {
        std::unique_ptr<InProcessPhone> started = startAlice();
        ASSERT_TRUE(started);
        InProcessPhone& alice = *started;
        ASSERT_TRUE(merge(alice)) << int(InfoOf(toBob).mediaStatus) << ' ' << int(InfoOf(toCarol).mediaStatus);

        // Three seconds of the mix reach carol.
        int rate = 0;
        const QByteArray mix = carolHears(3, &rate);
        EXPECT_GT(mix.size(), rate) << "carol's recording grows";
        EXPECT_GT(TonePower(mix, rate, 1000), 0.3) << "bob's tone reaches carol";

        // "Separate" on carol's call: she leaves the conference and stays active; bob, left
        // alone, is held.
        ASSERT_TRUE(alice.select(toCarol));
        std::unique_ptr<QMenu> menu = alice.messages()->CallMenu(true);
        QAction* separate = menu->findChild<QAction*>(QStringLiteral("separate"));
        ASSERT_TRUE(separate && separate->isEnabled());
        separate->trigger();
        EXPECT_TRUE(waitUntil([&] {
            return !InConference(toBob) && !InConference(toCarol)
                   && InfoOf(toBob).mediaStatus == sip::MediaStatus::LocalHold
                   && InfoOf(toCarol).mediaStatus == sip::MediaStatus::Active;
        }, 10000)) << int(InfoOf(toBob).mediaStatus) << ' ' << int(InfoOf(toCarol).mediaStatus);
        EXPECT_TRUE(bobBox.waitForTrace(QStringLiteral("status-line Call on Remote Hold"), 1, 10000))
            << qPrintable(bobBox.trace().join(u'\n'));

        // Separated, carol no longer hears bob: two seconds of what reaches her lack his tone.
        const QByteArray alone = carolHears(2, &rate);
        EXPECT_GT(alone.size(), rate) << "carol's recording grows";
        EXPECT_LT(TonePower(alone, rate, 1000), 0.05) << "bob's tone no longer reaches carol";
    }
}

TEST_F(Conference, MergeWithACallOfNoRegisteredAccountLeavesBothCallsAsTheyWere)
{
    Sipp direct(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(direct.startBackground()) << qPrintable(direct.errorString());
    // The local account too: calls by address go through it.
    std::unique_ptr<InProcessPhone> alice = startAlice(QStringLiteral("enableLocalAccount=1\r\n"));
    ASSERT_TRUE(alice);
    toBob = DialConfirmed(*alice->window, QStringLiteral("bob"));
    ASSERT_NE(toBob, -1);
    const int toSipp = DialConfirmed(*alice->window, QStringLiteral("sip:400@127.0.0.1:%1").arg(direct.port()));
    ASSERT_NE(toSipp, -1);
    ASSERT_TRUE(waitUntil([&] { return alice->selectedCall() == toSipp; }, 5000));
    // The window has shown the call connected (its event may follow the stack's state).
    ASSERT_TRUE(waitUntil([&] {
        return alice->messages()->GetTab()
               && alice->messages()->GetTab()->lastStatusText == QStringLiteral("Connected");
    }, 5000));
    ASSERT_FALSE(CanJoinConference(toSipp));

    ASSERT_TRUE(alice->choose(true, "conferenceTarget", toBob));
    QApplication::processEvents();
    EXPECT_FALSE(InConference(toSipp));
    EXPECT_FALSE(InConference(toBob));
    // The selected call can still be transferred, and its tab says why nothing merged.
    std::unique_ptr<QMenu> menu = alice->messages()->CallMenu(false);
    QAction* transfer = menu ? menu->findChild<QAction*>(QStringLiteral("callTransfer")) : nullptr;
    ASSERT_TRUE(transfer);
    EXPECT_TRUE(transfer->isEnabled());
    EXPECT_EQ(alice->messages()->GetTab()->lastStatusText,
              QStringLiteral("Only calls of a registered account can join a conference"));
}

TEST_F(Conference, RemainingMemberGoesOnTalkingWhenTheOtherHangsUp)
{
    for (const bool peerHangsUp : {true, false}) {
        SCOPED_TRACE(peerHangsUp ? "bob hangs up" : "alice hangs up on bob");
        std::unique_ptr<InProcessPhone> alice = startAlice();
        ASSERT_TRUE(alice);
        ASSERT_TRUE(merge(*alice)) << int(InfoOf(toBob).mediaStatus) << ' ' << int(InfoOf(toCarol).mediaStatus);
        const int before = carolBox.trace().size();

        // Carol's call leaves the conference of one and stays active.
        if (peerHangsUp)
            EXPECT_EQ(run(bobBox, {QStringLiteral("/hangupall")}).exitCode, 0);
        else
            HangupCall(toBob);
        ASSERT_TRUE(waitUntil([&] { return !Stack().isCallActive(toBob); }, 10000));
        EXPECT_TRUE(waitUntil([&] { return !InConference(toCarol); }, 5000));
        // Whatever the stack does on its own, after a while carol's call talks.
        waitUntil([] { return false; }, 3000);
        EXPECT_EQ(InfoOf(toCarol).mediaStatus, sip::MediaStatus::Active);
        // Sound goes both ways on it.
        sip::CallStats first, later;
        ASSERT_EQ(Stack().callStats(toCarol, &first), sip::Success);
        waitUntil([] { return false; }, 1000);
        ASSERT_EQ(Stack().callStats(toCarol, &later), sip::Success);
        EXPECT_GT(later.rxPackets, first.rxPackets + 20);
        EXPECT_GT(later.txPackets, first.txPackets + 20);
        // Carol's phone never said her call was held.
        EXPECT_TRUE(carolBox.trace().mid(before).filter(QStringLiteral("status-line Call on Remote Hold")).isEmpty())
            << qPrintable(carolBox.trace().join(u'\n'));
    }
}

TEST_F(Conference, RecordingOfAMergedCallEndsWithThatCall)
{
    const QString folder = work.filePath(QStringLiteral("recordings"));
    std::unique_ptr<InProcessPhone> alice =
        startAlice(QStringLiteral("recordingFormat=mp3\r\nrecordingPath=%1\r\n").arg(folder));
    ASSERT_TRUE(alice);
    // bob's call records; carol's joins its recorder when the calls merge.
    ASSERT_TRUE(merge(*alice, [&] {
        StartRecording(GetCallData(toBob), nullptr);
        return waitUntil([&] { return RecorderOfCall(toBob) != -1; }, 5000);
    }));
    EXPECT_EQ(RecorderOfCall(toCarol), RecorderOfCall(toBob));

    // The stack recorded bob's call alone: its end finishes the file, for carol too.
    EXPECT_EQ(run(bobBox, {QStringLiteral("/hangupall")}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return !Stack().isCallActive(toBob); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return RecorderOfCall(toCarol) == -1; }, 5000));
    QStringList files;
    EXPECT_TRUE(waitUntil([&] {
        files = QDir(folder).entryList(QDir::Files);
        return files.size() == 1 && files.front().endsWith(QLatin1String(".mp3"));
    }, 10000)) << qPrintable(files.join(u' '));
}

TEST_F(Conference, IncomingCallIsHandledWithoutAStackCallUnderItsLock)
{
    // Every rule of an incoming call is looked at: a command, the limits, the headers, the
    // forwarding and the automatic answer.
    std::unique_ptr<InProcessPhone> alice = startAlice(
        QStringLiteral("autoAnswer=all\r\nautoAnswerDelay=0\r\ndenyIncoming=\r\ncmdIncomingCall=true\r\n"
                       "forwarding=all\r\nforwardingNumber=dave\r\nforwardingDelay=30\r\n"));
    ASSERT_TRUE(alice);
    EXPECT_EQ(run(bobBox, {QStringLiteral("alice")}).exitCode, 0);
    int incoming = -1;
    ASSERT_TRUE(waitUntil([&] {
        for (int id : Stack().enumCalls())
            if (Confirmed(id))
                incoming = id;
        return incoming != -1;
    }, 10000));
    EXPECT_EQ(InfoOf(incoming).role, sip::CallRole::Uas);
    HangupCall(incoming);
    EXPECT_TRUE(waitUntil([] { return Stack().enumCalls().empty(); }, 5000));
}
