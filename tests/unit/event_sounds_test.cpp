// The event sound player against a stack that only counts players: one sound at a time, a
// late end of an old sound changes nothing, and what waits for a one-shot sound goes on once.
#include "engine/EventSounds.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Drives the sound player against a stack that numbers its players from 1 and keeps the live ones
// in a set, whose size shows how many sounds are open. play() returns a generation that identifies
// the sound, and ended() takes that number, so a late report can be told from a current one. No
// audio runs here: the tests call ended() themselves. A path containing "missing" makes opening
// fail.
class PlayerStack : public sip::Stack {
public:
    bool isRunning() const override { return true; }
    int playerCreate(const QString& path, sip::PlayTarget, int, bool, float level, int* id) override
    {
        if (path.contains(u"missing"))
            return sip::ErrFile;
        *id = next++;
        live.insert(*id);
        lastLevel = level;
        return sip::Success;
    }
    // erase() returns how many ids it removed, so destroying a player twice gives ErrNotFound.
    int playerDestroy(int id) override { return live.erase(id) ? sip::Success : sip::ErrNotFound; }
    std::set<int> live;
    int next = 1;
    float lastLevel = -1;
};

} // namespace

TEST(EventSounds, LateEndOfAnOldSoundKeepsTheNewRingTone)
{
    PlayerStack stack;
    EventSoundPlayer player(stack);
    int answered = 0;
    const quint64 tone = player.play("ringing2.wav", sip::PlayTarget::Speaker, true, 0.4f, [&] { ++answered; });
    // Must be read before the next play(), which destroys this player. The set holds one id here,
    // so begin() is the tone's.
    const quint64 oldGeneration = player.generationOf(*stack.live.begin());
    ASSERT_EQ(oldGeneration, tone);
    // The ring tone of a new call cuts the tone; its end report arrives afterwards.
    player.play("ringtone.wav", sip::PlayTarget::RingDevice, false, 0.5f);
    EXPECT_EQ(answered, 1) << "what waited for the cut sound went on";
    EXPECT_FALSE(player.ended(oldGeneration));
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(stack.live.size(), 1u);
    EXPECT_EQ(answered, 1);
}

TEST(EventSounds, OneShotEndRunsItsContinuationOnce)
{
    PlayerStack stack;
    EventSoundPlayer player(stack);
    int answered = 0;
    const quint64 g = player.play("ringing2.wav", sip::PlayTarget::Speaker, true, 0.4f, [&] { ++answered; });
    EXPECT_EQ(answered, 0) << "not before the tone ends";
    EXPECT_TRUE(player.ended(g));
    // With nothing playing, 0 is accepted too, but the continuation must not run again.
    EXPECT_TRUE(player.ended(0));
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(stack.live.empty());
}

TEST(EventSounds, MissingFileCompletesAtOnce)
{
    PlayerStack stack;
    EventSoundPlayer player(stack);
    int answered = 0;
    // The continuation runs before play() returns, and 0 stands for "no sound started".
    EXPECT_EQ(player.play("missing.wav", sip::PlayTarget::Speaker, true, 0.4f, [&] { ++answered; }), 0u);
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(player.playing());
}

TEST(EventSounds, StopKeepsTheWaitAndGenerationsNeverRepeat)
{
    PlayerStack stack;
    EventSoundPlayer player(stack);
    int answered = 0;
    const quint64 first = player.play("ringing2.wav", sip::PlayTarget::Speaker, true, 0.4f, [&] { ++answered; });
    player.stop();
    EXPECT_EQ(answered, 0) << "a stop alone does not end the wait";
    const quint64 second = player.play("msgin.wav", sip::PlayTarget::RingDevice, true, 1.0f);
    EXPECT_EQ(answered, 1) << "the next sound does";
    EXPECT_NE(first, second);
    // The stopped sound's number is stale, so its late end must not close the second sound.
    EXPECT_FALSE(player.ended(first));
    EXPECT_TRUE(player.ended(second));
    EXPECT_EQ(answered, 1);
}

TEST(EventSounds, RingLevelFollowsTheSetting)
{
    EXPECT_FLOAT_EQ(RingLevel(50), 0.5f);
    EXPECT_FLOAT_EQ(RingLevel(0), 0.0f);
    EXPECT_FLOAT_EQ(RingLevel(100), 1.0f);
    // A setting above 100 is held at full level instead of amplifying.
    EXPECT_FLOAT_EQ(RingLevel(250), 1.0f);
}
