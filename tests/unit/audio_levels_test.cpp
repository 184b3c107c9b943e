// Speaker and microphone levels: what reaches the stack for each level, mute and setting.
#include "settings/Settings.h"
#include "engine/AudioLevels.h"
#include "sip/SipTypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Stands for the stack and records what the levels set.
class Recorder final : public AudioLevelTarget
{
public:
    bool isRunning() const override { return running; }
    std::vector<int> calls() const override { return callIds; }
    int setCallPlaybackLevel(int callId, float factor) override
    {
        playback.emplace_back(callId, factor);
        return sip::Success;
    }
    int setCaptureDeviceVolume(int percent) override
    {
        deviceVolume = percent;
        // The volume is recorded before the result is chosen, so a refused request still shows up
        // in deviceVolume. The rows with deviceWorks false rely on this: they expect 100 or 40
        // there although the card took nothing.
        return deviceWorks ? sip::Success : sip::ErrNotSupported;
    }
    int setCaptureLevel(float factor) override
    {
        capture = factor;
        return sip::Success;
    }

    bool running = true;
    bool deviceWorks = true;
    std::vector<int> callIds;
    std::vector<std::pair<int, float>> playback;
    // Empty means the setter was not called, which a plain number could not tell apart from a
    // level of 0. Muting depends on this: capture must hold 0 while deviceVolume stays empty.
    std::optional<int> deviceVolume;
    std::optional<float> capture;
};

class AudioLevels : public ::testing::Test {
protected:
    void SetUp() override { SetAudioLevelTarget(&stack); }
    // The target is a pointer to a member of this fixture, so it is taken back before the fixture
    // is destroyed.
    void TearDown() override { SetAudioLevelTarget(nullptr); }
    Recorder stack;
};

TEST_F(AudioLevels, SpeakerLevelGoesToEveryCall)
{
    SetSpeakerLevel(70, false);
    EXPECT_TRUE(stack.playback.empty()) << "no calls, nothing changes";

    stack.callIds = {0, 3};
    SetSpeakerLevel(70, false);
    ASSERT_EQ(stack.playback.size(), 2u);
    // The pair compares its float exactly, so level 70 must give the very value 0.7f; the
    // microphone test allows rounding with EXPECT_FLOAT_EQ.
    EXPECT_EQ(stack.playback[0], std::make_pair(0, 0.7f));
    EXPECT_EQ(stack.playback[1], std::make_pair(3, 0.7f));

    // Recorded calls pile up, so without this the two muted entries would follow the two earlier
    // ones and the size would be 4.
    stack.playback.clear();
    SetSpeakerLevel(70, true);
    ASSERT_EQ(stack.playback.size(), 2u);
    EXPECT_EQ(stack.playback[0].second, 0.0f);
    EXPECT_FALSE(stack.capture.has_value());
}

TEST_F(AudioLevels, MicrophoneLevelUsesTheCardThenTheFactor)
{
    struct Case {
        int level;
        bool mute;
        bool amplification;
        bool software;
        bool deviceWorks;
        std::optional<int> deviceVolume;
        float factor;
    };
    // With amplification and a working card, the card gets twice the level up to 50 (40 gives 80,
    // 50 gives 100) at factor 1. At 80 the card is full and the factor adds the rest, 4.03.
    // Without the card, the factor alone carries level 80 as 3.74.
    const std::vector<Case> cases = {
        {80, false, true, false, true, 100, 4.03f},
        {80, false, true, true, true, std::nullopt, 3.74f},
        {40, false, true, false, true, 80, 1.0f},
        {40, false, false, false, true, 40, 1.0f},
        {40, false, false, true, true, std::nullopt, 0.4f},
        {50, false, true, false, true, 100, 1.0f},
        // The card cannot take the volume: the factor carries the level.
        {80, false, true, false, false, 100, 3.74f},
        {40, false, false, false, false, 40, 0.4f},
        // Muted: factor 0, the card untouched.
        {80, true, true, false, true, std::nullopt, 0.0f},
        {80, true, false, true, true, std::nullopt, 0.0f},
    };
    for (const Case& c : cases) {
        appSettings.micAmplification = c.amplification;
        appSettings.swLevelAdjustment = c.software;
        stack.deviceWorks = c.deviceWorks;
        // Cleared for each row, or a value left by the previous one could pass for a call that was
        // never made.
        stack.deviceVolume.reset();
        stack.capture.reset();
        SetMicrophoneLevel(c.level, c.mute);
        EXPECT_EQ(stack.deviceVolume, c.deviceVolume) << "level " << c.level;
        ASSERT_TRUE(stack.capture.has_value());
        EXPECT_FLOAT_EQ(*stack.capture, c.factor) << "level " << c.level;
    }
}

TEST_F(AudioLevels, AmplifiedFactorsPerLevel)
{
    struct Case {
        int level;
        int device;
        int software;
    };
    // The third argument of MicrophoneFactorPercent picks the column: true for device, false for
    // software. At level 60 that is 147 against 100. Software is the smaller from 0 to 90 but the
    // larger at 100, so neither column bounds the other.
    const std::vector<Case> cases = {
        {0, 100, 0}, {30, 100, 30}, {50, 100, 50}, {51, 101, 51}, {55, 114, 65},
        {60, 147, 100}, {75, 323, 287}, {90, 591, 579}, {100, 814, 823},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MicrophoneFactorPercent(c.level, true, true), c.device) << c.level;
        EXPECT_EQ(MicrophoneFactorPercent(c.level, true, false), c.software) << c.level;
        EXPECT_EQ(MicrophoneFactorPercent(c.level, false, true), 100) << c.level;
        EXPECT_EQ(MicrophoneFactorPercent(c.level, false, false), c.level) << c.level;
    }
}

TEST_F(AudioLevels, NothingWhileTheStackIsStopped)
{
    stack.running = false;
    // With a call present, the empty playback list comes from the stopped stack and not from a
    // lack of calls.
    stack.callIds = {0};
    SetSpeakerLevel(50, false);
    SetMicrophoneLevel(50, false);
    EXPECT_TRUE(stack.playback.empty());
    EXPECT_FALSE(stack.deviceVolume.has_value());
    EXPECT_FALSE(stack.capture.has_value());
}

} // namespace
