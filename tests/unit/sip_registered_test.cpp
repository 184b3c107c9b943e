// The SIP layer with accounts registered at Kamailio on 127.0.0.1: calls of registered
// accounts in the local conference (mixed, recorded, members leaving), messages through
// the proxy, and a buddy's presence.
#include "tests/support/SipKamailio.h"
#include "tests/support/SipRemotePeer.h"

#include <gtest/gtest.h>

using namespace siptest;
using sip::CallState;
using sip::MediaStatus;

namespace {

// Set during static initialisation, so the call comes before SetUp() can start the proxy or a
// peer.
const bool servingAsPeer = runPeerIfAsked();

// Unlike a direct call between two stacks, calls and messages here go to names in veskara.test and
// are routed by Kamailio. This works only for users who have registered, so SetUp() registers all
// three before a test begins.
class SipRegistered : public ::testing::Test {
protected:
    void SetUp() override
    {
        files.reset(new QTemporaryDir);
        tone = files->path() + QStringLiteral("/tone.wav");
        ASSERT_TRUE(writeToneWav(tone, 440, 8000));
        // Must be up before anyone registers. Its log is added to many failure messages, since a
        // routing problem shows there and not in the stacks.
        kamailio = std::make_unique<Kamailio>();
        ASSERT_TRUE(kamailio->ready) << kamailio->log();
        alice = std::make_unique<Peer>(QStringLiteral("alice"));
        ASSERT_EQ(alice->startStatus, sip::Success);
        sip::AccountConfig acc;
        // The address uses the domain, while the registrar below gives the place where Kamailio
        // really listens.
        acc.id = QStringLiteral("\"Alice\" <sip:alice@veskara.test>");
        acc.registrar = kamailio->registrar();
        acc.keepAliveInterval = 0;
        acc.isDefault = true;
        // The tests use this account, not alice->account.
        ASSERT_EQ(alice->stack.addAccount(acc, &account), sip::Success);
        ASSERT_TRUE(waitUntil([&] { return !alice->regStates.empty(); })) << kamailio->log();
        // The wait above ends at the first registration report of any kind, so its code is checked
        // separately.
        ASSERT_EQ(alice->regStates.back().code, 200);
        bob = std::make_unique<RemotePeer>(QStringLiteral("bob"), tone, files->path() + QStringLiteral("/bob.wav"));
        carol = std::make_unique<RemotePeer>(QStringLiteral("carol"), QString(), files->path() + QStringLiteral("/carol.wav"));
        for (RemotePeer* p : {bob.get(), carol.get()}) {
            ASSERT_GT(p->port, 0);
            p->send(QStringLiteral("register %1 veskara.test").arg(kamailio->registrar()));
            // The whole line is compared: a refused registration also prints a "reg" line but with
            // another code.
            ASSERT_EQ(p->waitFor(QStringLiteral("reg ")), QStringLiteral("reg 200")) << kamailio->log();
        }
    }

    int call(RemotePeer& peer, int n = 1)
    {
        int id = -1;
        // Calls the peer by name in the domain, so the proxy has to look up where he registered.
        // No port appears in the address.
        EXPECT_EQ(alice->stack.makeCall(account, QStringLiteral("sip:%1@veskara.test").arg(peer.user), {}, &id),
                  sip::Success);
        const QString in = peer.waitFor(QStringLiteral("incoming "), n);
        EXPECT_FALSE(in.isEmpty()) << kamailio->log();
        peer.send(QStringLiteral("answer %1 200").arg(in.section(QLatin1Char(' '), 1)));
        EXPECT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::Active; }));
        return id;
    }

    bool bothInConference(int a, int b)
    {
        sip::CallInfo x, y;
        // The operands are evaluated from left to right, so x and y are read only after both
        // callInfo() calls succeeded. Active is required too, because a member still on hold would
        // add no sound to the mix.
        return alice->stack.callInfo(a, &x) == sip::Success && alice->stack.callInfo(b, &y) == sip::Success
               && x.inConference && y.inConference && x.mediaStatus == MediaStatus::Active
               && y.mediaStatus == MediaStatus::Active;
    }

    // Destruction runs from the bottom up: the peers go first, while Kamailio is still there, then
    // Kamailio, and the directory last.
    std::unique_ptr<QTemporaryDir> files;
    QString tone;
    std::unique_ptr<Kamailio> kamailio;
    std::unique_ptr<Peer> alice;
    int account = -1;
    std::unique_ptr<RemotePeer> bob, carol;
};

TEST_F(SipRegistered, ConferenceMixesRecordsAndOutlivesAMember)
{
    const int toBob = call(*bob);
    // Placing this call holds Bob's, so Bob joins the conference from hold and has to be made
    // active again.
    const int toCarol = call(*carol);
    ASSERT_EQ(alice->stack.conferenceAdd(toBob), sip::Success);
    ASSERT_EQ(alice->stack.conferenceAdd(toCarol), sip::Success);
    // Success from conferenceAdd() does not mean that the media is already running, so the
    // recording waits until both calls are active members.
    ASSERT_TRUE(waitUntil([&] { return bothInConference(toBob, toCarol); }, 8000));
    EXPECT_GE(alice->stack.conferenceSize(), 2);
    const QString mix = files->path() + QStringLiteral("/mix.wav");
    ASSERT_EQ(alice->stack.conferenceStartRecording(mix), sip::Success);
    // Bob's tone fills the file meanwhile. The recording is stopped before the file is measured.
    spin(1500);
    EXPECT_EQ(alice->stack.conferenceStopRecording(), sip::Success);
    EXPECT_GT(wavEnergy(mix), 100.0) << "the conference recording holds no sound";

    // A member hangs up; the other is taken out and stays up, held.
    bob->send(QStringLiteral("hangup 0 0"));
    ASSERT_TRUE(waitUntil([&] { return alice->lastState(toBob) == CallState::Disconnected; }));
    // The conference has lost Bob, yet Carol must still be removable without her call ending.
    EXPECT_EQ(alice->stack.conferenceRemove(toCarol), sip::Success);
    // A call that breaks on leaving may do so a little later, so it is looked at after half a
    // second.
    spin(500);
    EXPECT_TRUE(alice->stack.isCallActive(toCarol));
    alice->stack.hangupAll();
    ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
    // Ends Carol's side before her file is read. Bob was the one playing the tone, so its energy
    // there shows that the conference passed his sound on to her.
    carol.reset();
    EXPECT_GT(wavEnergy(files->path() + QStringLiteral("/carol.wav")), 100.0) << "Carol did not hear Bob";
}

TEST_F(SipRegistered, MessagesAndPresenceGoThroughTheProxy)
{
    int messageId = -1;
    ASSERT_EQ(alice->stack.sendMessage(account, QStringLiteral("sip:bob@veskara.test"), QStringLiteral("hi via proxy"),
                                       {}, nullptr, &messageId),
              sip::Success);
    // No content type was given, and the message arrives as text/plain.
    EXPECT_EQ(bob->waitFor(QStringLiteral("pager ")), QStringLiteral("pager text/plain hi via proxy"));
    ASSERT_TRUE(waitUntil([&] { return !alice->pagerStatus.empty(); }));
    EXPECT_EQ(alice->pagerStatus.back().code, 200);

    // Nobody registered as dave: the proxy's 404 is a failure (the stack keeps no code).
    ASSERT_EQ(alice->stack.sendMessage(account, QStringLiteral("sip:dave@veskara.test"), QStringLiteral("x"), {},
                                       nullptr, &messageId),
              sip::Success);
    // The report for Bob's message is still in the list, so the wait is for a second entry instead
    // of a non-empty list.
    ASSERT_TRUE(waitUntil([&] { return alice->pagerStatus.size() == 2; }));
    EXPECT_NE(alice->pagerStatus.back().code, 200);
    EXPECT_FALSE(alice->pagerStatus.back().reason.isEmpty());

    int buddy = -1;
    ASSERT_EQ(alice->stack.addBuddy(QStringLiteral("sip:bob@veskara.test"), true, nullptr, &buddy), sip::Success);
    bob->send(QStringLiteral("publish on-the-phone In a call"));
    // An earlier state may be reported before Bob's publication arrives, so the wait is for the
    // activity itself and not for the first event.
    ASSERT_TRUE(waitUntil([&] {
        sip::BuddyInfo b;
        return alice->stack.buddyInfo(buddy, &b) == sip::Success && b.activity == QLatin1String("on-the-phone");
    }, 8000)) << kamailio->log();
    // The one in the wait is local to the lambda, so the details are fetched again for the checks
    // below.
    sip::BuddyInfo b;
    ASSERT_EQ(alice->stack.buddyInfo(buddy, &b), sip::Success);
    EXPECT_EQ(b.status, sip::BuddyStatus::Online);
    EXPECT_EQ(b.statusText, QStringLiteral("In a call"));
    EXPECT_FALSE(alice->buddyEvents.empty());
}

} // namespace
