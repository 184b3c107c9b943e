// The SIP layer with two peer processes: transfers (blind and with Replaces), calls of the
// serverless account kept out of the conference, recording, a player into a call, SRTP
// with the keys kept out of the log.
#include "tests/support/SipRemotePeer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace siptest;
using sip::CallState;
using sip::MediaStatus;

namespace {

// Initialised at namespace scope, so runPeerIfAsked() is called before gtest builds a fixture or
// runs a test.
const bool servingAsPeer = runPeerIfAsked();

// Alice lives in the test process and her stack is called directly. Bob and Carol are driven by
// text: send() gives them a command, waitFor() looks for a line they printed. SetUp() only
// prepares sound files, so a test must call startPeers() before it uses any of the three.
class SipCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory has to exist before the paths below are formed from it.
        files.reset(new QTemporaryDir);
        tone = files->path() + QStringLiteral("/tone.wav");
        shortTone = files->path() + QStringLiteral("/short.wav");
        ASSERT_TRUE(writeToneWav(tone, 440, 6000));
        ASSERT_TRUE(writeToneWav(shortTone, 660, 800));
    }

    // Meant to run once at the start of a test. An ASSERT that fails here returns from this
    // function only, not from the test that called it.
    void startPeers(bool srtp = false, const QString& alicePlays = {})
    {
        // Mandatory leaves Alice no plain RTP to fall back on, so an SRTP test cannot pass by
        // quietly losing its encryption.
        const sip::SrtpMode mode = srtp ? sip::SrtpMode::Mandatory : sip::SrtpMode::Disabled;
        alice = std::make_unique<Peer>(QStringLiteral("alice"), alicePlays, QString(), mode);
        ASSERT_EQ(alice->startStatus, sip::Success);
        ASSERT_EQ(alice->accountStatus, sip::Success);
        // Bob plays the tone and Carol gets an empty path, so a 440 Hz sound heard in these calls
        // comes from Bob unless alicePlays is set too. Only Bob is given the srtp flag; Carol
        // keeps the default.
        bob = std::make_unique<RemotePeer>(QStringLiteral("bob"), tone, files->path() + QStringLiteral("/bob.wav"), srtp);
        carol = std::make_unique<RemotePeer>(QStringLiteral("carol"), QString(), files->path() + QStringLiteral("/carol.wav"));
        ASSERT_GT(bob->port, 0);
        ASSERT_GT(carol->port, 0);
    }

    // Alice calls peer, which answers: Alice's call id.
    int call(RemotePeer& peer, int n = 1)
    {
        // Stays -1 if makeCall() does not set it. The helper returns a value, so it can use only
        // EXPECT: a fatal ASSERT needs a function returning void.
        int id = -1;
        EXPECT_EQ(alice->stack.makeCall(alice->account, peer.uri(), {}, &id), sip::Success);
        // n selects which matching line to wait for. A second call to the same peer must pass 2,
        // or the line of the first call would be found again.
        const QString in = peer.waitFor(QStringLiteral("incoming "), n);
        EXPECT_FALSE(in.isEmpty());
        // The peer numbers its calls itself, so its id is taken from its own line: "incoming 0"
        // gives "answer 0 200".
        peer.send(QStringLiteral("answer %1 200").arg(in.section(QLatin1Char(' '), 1)));
        // Waiting for active media, not merely for an answered call, lets the tests hold, record
        // or transfer as soon as they have the id.
        EXPECT_TRUE(waitUntil([&] { return alice->lastMedia(id) == MediaStatus::Active; }));
        return id;
    }

    // Members are destroyed in reverse order: Carol, Bob, Alice, and the directory last. Moving
    // files below the peers would delete the directory while they may still be writing to it.
    std::unique_ptr<QTemporaryDir> files;
    QString tone, shortTone;
    std::unique_ptr<Peer> alice;
    std::unique_ptr<RemotePeer> bob, carol;
};

TEST_F(SipCalls, BlindTransferSendsThePeerOn)
{
    startPeers();
    const int toBob = call(*bob);
    ASSERT_EQ(alice->stack.transfer(toBob, carol->uri()), sip::Success);
    // The line has the form "refer 0 <uri>". Fields are counted from 0, so section 2 is the URI,
    // and it must arrive exactly as Alice gave it.
    EXPECT_EQ(bob->waitFor(QStringLiteral("refer 0 ")).section(QLatin1Char(' '), 2), carol->uri());
    const QString in = carol->waitFor(QStringLiteral("incoming "));
    ASSERT_FALSE(in.isEmpty());
    carol->send(QStringLiteral("answer %1 200").arg(in.section(QLatin1Char(' '), 1)));
    // The outcome comes back to Alice only after Carol has answered Bob, hence the longer wait.
    ASSERT_TRUE(waitUntil([&] { return alice->transferFinal; }, 8000));
    // Progress codes may be reported too, so 200 is accepted at any place in the list.
    EXPECT_NE(std::find(alice->transferCodes.begin(), alice->transferCodes.end(), 200), alice->transferCodes.end());
    alice->stack.hangupAll();
    ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
}

TEST_F(SipCalls, AttendedTransferReplacesTheOtherCall)
{
    startPeers();
    const int toBob = call(*bob);
    const int toCarol = call(*carol);
    // Placing the second call held the first.
    ASSERT_TRUE(waitUntil([&] { return alice->lastMedia(toBob) == MediaStatus::LocalHold; }));
    // The first id is the call whose peer is sent on, the second the call he is to take over.
    // Swapped, Carol would be asked to replace Bob.
    ASSERT_EQ(alice->stack.transferReplaces(toBob, toCarol), sip::Success);
    const QString replaced = carol->waitFor(QStringLiteral("replaced "), 1, 8000);
    ASSERT_FALSE(replaced.isEmpty()) << "carol's call with alice was not replaced";
    // Alice's call with Carol ends: Bob took it over.
    ASSERT_TRUE(waitUntil([&] { return alice->lastState(toCarol) == CallState::Disconnected; }, 8000));
    alice->stack.hangupAll();
    ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
}

TEST_F(SipCalls, ServerlessCallsStayOutOfTheConference)
{
    // The library crashes when such a call leaves a conference; the layer refuses to
    // merge it, and the calls go on.
    startPeers();
    const int toBob = call(*bob);
    const int toCarol = call(*carol);
    // Both calls have active or held media at this point, so the refusal is not due to a call that
    // is still being set up.
    EXPECT_EQ(alice->stack.conferenceAdd(toBob), sip::ErrNotSupported);
    EXPECT_EQ(alice->stack.conferenceAdd(toCarol), sip::ErrNotSupported);
    EXPECT_EQ(alice->stack.conferenceSize(), 0);
    // With both members refused the conference is empty, and recording it reports ErrNotFound
    // instead of writing a silent file.
    EXPECT_EQ(alice->stack.conferenceStartRecording(files->path() + QStringLiteral("/mix.wav")), sip::ErrNotFound);
    // Bob has had one call, so its id on his side is 0, whatever Alice calls hers.
    bob->send(QStringLiteral("hangup 0 0"));
    ASSERT_TRUE(waitUntil([&] { return alice->lastState(toBob) == CallState::Disconnected; }));
    EXPECT_TRUE(alice->stack.isCallActive(toCarol));
    alice->stack.hangupAll();
    ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
}

TEST_F(SipCalls, RecordingAndAPlayerIntoTheCall)
{
    startPeers();
    const int toBob = call(*bob);
    const QString wav = files->path() + QStringLiteral("/call.wav");
    // The refused format comes first: it must not leave a recording behind that would block the
    // WAV one on the next line.
    EXPECT_EQ(alice->stack.startCallRecording(toBob, files->path() + QStringLiteral("/call.mp3")), sip::ErrNotSupported);
    ASSERT_EQ(alice->stack.startCallRecording(toBob, wav), sip::Success);
    sip::CallInfo info;
    ASSERT_EQ(alice->stack.callInfo(toBob, &info), sip::Success);
    EXPECT_TRUE(info.recording);
    // Gives the file over a second of Bob's tone. The recording is stopped before its energy is
    // measured.
    spin(1200);
    ASSERT_EQ(alice->stack.stopCallRecording(toBob), sip::Success);
    EXPECT_GT(wavEnergy(wav), 200.0) << "the recording holds none of Bob's tone";

    // Alice's microphone is silent: what Bob hears comes from the player.
    int player = -1;
    ASSERT_EQ(alice->stack.playerCreate(shortTone, sip::PlayTarget::Call, toBob, true, 1.0f, &player), sip::Success);
    ASSERT_GE(player, 0);
    EXPECT_TRUE(waitUntil([&] { return !alice->playerEofs.empty(); }, 5000)) << "no end of the sound reported";
    // The wait above is only an EXPECT, so the list may still be empty here. In that case -1 is
    // compared, which cannot equal a valid player id, and front() is not called on an empty
    // vector.
    EXPECT_EQ(alice->playerEofs.empty() ? -1 : alice->playerEofs.front(), player);
    EXPECT_EQ(alice->stack.playerDestroy(player), sip::Success);
    // The first destroy gave the id up, so a second one must fail cleanly instead of touching a
    // freed player.
    EXPECT_EQ(alice->stack.playerDestroy(player), sip::ErrNotFound);
    // Without a sound card there is no speaker to play on.
    EXPECT_EQ(alice->stack.playerCreate(shortTone, sip::PlayTarget::Speaker, -1, true, 1.0f, &player),
              sip::ErrNotSupported);
    alice->stack.hangup(toBob);
    EXPECT_FALSE(bob->waitFor(QStringLiteral("state 0 DISCONNCTD")).isEmpty());
    // Bob's side is torn down before bob.wav is read, so the file is no longer being written. The
    // line above makes sure his call had ended first.
    bob.reset();
    EXPECT_GT(wavEnergy(files->path() + QStringLiteral("/bob.wav")), 50.0) << "Bob heard no player";
}

TEST_F(SipCalls, SrtpCallsKeepTheirKeysOutOfTheLog)
{
    // Alice plays the tone as well here, and Mandatory applies to her side while Bob is started
    // with srtp on.
    startPeers(true, tone);
    const int toBob = call(*bob);
    sip::CallInfo info;
    ASSERT_EQ(alice->stack.callInfo(toBob, &info), sip::Success);
    EXPECT_EQ(info.mediaEncryption, sip::MediaEncryption::Srtp);
    alice->stack.hangup(toBob);
    ASSERT_TRUE(waitUntil([&] { return alice->stack.callCount() == 0; }));
    // Stopped before the log is opened, so that the text read below covers the whole life of the
    // call.
    alice->stack.stop();
    QFile log(alice->dir.path() + QStringLiteral("/stack.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Without this check the two key searches could pass on a log that holds no SDP at all.
    EXPECT_TRUE(text.contains(QStringLiteral("a=crypto"))) << "the SDP is not in the log at this level";
    // The lookahead matches "inline:" unless "<hidden>" follows directly: "inline:<hidden>" is
    // accepted, "inline:abc" is found as a leak.
    const QRegularExpression inlineKey(QStringLiteral("inline:(?!<hidden>)"));
    EXPECT_FALSE(inlineKey.match(text).hasMatch()) << "an SRTP key is in the log";
    // Looks for a run of at least 20 base64 characters after "key ". Ordinary words such as "key
    // exchange" stay below that length.
    const QRegularExpression namedKey(QStringLiteral("key [A-Za-z0-9+/]{20,}"));
    const QRegularExpressionMatch m = namedKey.match(text);
    EXPECT_FALSE(m.hasMatch()) << m.captured().toStdString();
}

} // namespace
