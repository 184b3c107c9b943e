// The life of a call's record across the events posted to the main window: a call from the
// program's stack to a peer process rings, connects and is hung up by the peer while none of
// its events has been delivered yet. Delivered late, or dropped with the window, the record
// is freed exactly once (run under AddressSanitizer this also shows no freed memory is read).
#include "engine/CallCallbacks.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "main/CmainDlg.h"
#include "main/UserMessages.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "tests/support/ProgramFolders.h"
#include "tests/support/SipRemotePeer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace siptest;
using sip::CallState;

namespace {

const bool servingAsPeer = runPeerIfAsked();

// The main window, noting each call state it handles.
class NotingMainDlg : public CmainDlg {
public:
    std::vector<CallState> handled;

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == UM_CALL_STATE)
            handled.push_back(static_cast<CallEvent*>(event)->info->state);
        CmainDlg::customEvent(event);
    }
};

class CallLifetime : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        UseProgramFolders(root);
        shortcuts.clear();
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
        baseline = CallData::instances();
        window = std::make_unique<NotingMainDlg>();

        // The program's stack as Alice, its call callbacks posting to the window as the
        // engine installs them.
        alice = std::make_unique<Peer>(QStringLiteral("alice"), QString(), QString(), sip::SrtpMode::Disabled, &Stack());
        ASSERT_EQ(alice->accountStatus, sip::Success);
        engine::AddCallCallbacks(engineCallbacks, [this]() -> QObject* { return window.get(); });
        alice->onState = [this](int id, const sip::CallInfo& info) {
            if (info.state != CallState::Null && window)
                posted.push_back(info.state);
            engineCallbacks.onCallState(id, info);
        };
        alice->onMedia = [this](int id, const sip::CallInfo& info) { engineCallbacks.onCallMediaState(id, info); };
        bob = std::make_unique<RemotePeer>(QStringLiteral("bob"));
        ASSERT_GT(bob->port, 0);
    }

    void TearDown() override
    {
        bob.reset();
        window.reset();
        alice.reset();
        QCoreApplication::sendPostedEvents();
        FreeLangPack();
        EXPECT_EQ(CallData::instances(), baseline) << "a call record leaked or was freed twice";
    }

    // Runs the program's stack and reads the peer's reports until pred holds, without
    // delivering any posted event.
    bool driveUntil(const std::function<bool()>& pred, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!pred()) {
            if (deadline.hasExpired())
                return false;
            Stack().iterate();
            bob->proc.waitForReadyRead(5);
        }
        return true;
    }

    QString bobLine(const QString& prefix)
    {
        QString found;
        driveUntil([&] {
            for (const QString& line : bob->lines)
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            return false;
        });
        return found;
    }

    // Alice calls Bob, who rings, answers and hangs up; Alice's stack has then released the
    // call. Every event of it is still queued.
    void CallAnsweredAndEndedByThePeer()
    {
        int id = -1;
        ASSERT_EQ(Stack().makeCall(alice->account, bob->uri(), {}, &id), sip::Success);
        const QString in = bobLine(QStringLiteral("incoming "));
        ASSERT_FALSE(in.isEmpty());
        const QString bobId = in.section(QLatin1Char(' '), 1);
        bob->send(QStringLiteral("answer %1 180").arg(bobId));
        ASSERT_TRUE(driveUntil([&] { return alice->lastState(id) == CallState::Early; }));
        bob->send(QStringLiteral("answer %1 200").arg(bobId));
        ASSERT_TRUE(driveUntil([&] { return alice->lastState(id) == CallState::Confirmed; }));
        ASSERT_FALSE(bobLine(QStringLiteral("state %1 CONFIRMED").arg(bobId)).isEmpty());
        bob->send(QStringLiteral("hangup %1 0").arg(bobId));
        ASSERT_TRUE(driveUntil([&] { return alice->lastState(id) == CallState::Disconnected; }));
        ASSERT_TRUE(driveUntil([&] { return Stack().enumCalls().empty(); }));

        ASSERT_TRUE(window->handled.empty()) << "events were delivered before their time";
        EXPECT_EQ(GetCallData(id), nullptr);
        EXPECT_EQ(CallData::instances(), baseline + 1) << "the queued last state owns the record";
        for (CallState state : {CallState::Calling, CallState::Early, CallState::Confirmed})
            EXPECT_NE(std::find(posted.begin(), posted.end(), state), posted.end()) << int(state);
        EXPECT_EQ(posted.back(), CallState::Disconnected);
    }

    QTemporaryDir root;
    int baseline = 0;
    std::unique_ptr<NotingMainDlg> window;
    std::unique_ptr<Peer> alice;
    std::unique_ptr<RemotePeer> bob;
    sip::Callbacks engineCallbacks;
    std::vector<CallState> posted;
};

TEST_F(CallLifetime, LateDeliveryHandlesEveryStateAndFreesTheRecordOnce)
{
    ASSERT_NO_FATAL_FAILURE(CallAnsweredAndEndedByThePeer());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window->handled, posted);
    EXPECT_EQ(CallData::instances(), baseline);
}

TEST_F(CallLifetime, WindowGoneWithEventsQueuedFreesTheRecordOnce)
{
    ASSERT_NO_FATAL_FAILURE(CallAnsweredAndEndedByThePeer());
    window.reset();
    EXPECT_EQ(CallData::instances(), baseline);
}

} // namespace
