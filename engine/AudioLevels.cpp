// Speaker and microphone levels over the SIP layer.
#include "engine/AudioLevels.h"

#include "engine/EngineState.h"
#include "platform/Log.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <cmath>

namespace {

// Keeps no state and asks for the stack on each call.
class StackLevelTarget final : public AudioLevelTarget
{
public:
    bool isRunning() const override { return StackRunning(); }
    std::vector<int> calls() const override { return Stack().enumCalls(); }
    int setCallPlaybackLevel(int callId, float factor) override
    {
        return Stack().setCallPlaybackLevel(callId, factor);
    }
    int setCaptureDeviceVolume(int percent) override { return Stack().setCaptureDeviceVolume(percent); }
    int setCaptureLevel(float factor) override { return Stack().setCaptureLevel(factor); }
};

// Not owned: it must outlive its use here or be replaced by nullptr first.
AudioLevelTarget* injected = nullptr;

AudioLevelTarget& target()
{
    static StackLevelTarget stack;
    return injected ? *injected : stack;
}

} // namespace

void SetAudioLevelTarget(AudioLevelTarget* t)
{
    injected = t;
}

void SetSpeakerLevel(int level, bool mute)
{
    AudioLevelTarget& t = target();
    if (!t.isRunning())
        return;
    // The division is done in float: level 80 gives 0.8, where integers would give 0.
    const float factor = mute ? 0.0f : float(level) / 100;
    for (const int callId : t.calls()) {
        // A call without sound yet gets its level when its media starts.
        t.setCallPlaybackLevel(callId, factor);
    }
}

// Up to 50, or without amplification, the factor is plain. Above that a power curve starts from
// the same value, 100 or 50, so there is no jump. Level 75 gives an excess of 25: 323 percent with
// the card's volume set, 287 without.
int MicrophoneFactorPercent(int level, bool amplification, bool deviceVolumeSet)
{
    if (!amplification || level <= 50)
        return deviceVolumeSet ? 100 : level;
    // Single precision, as the levels were always computed; the sum truncates toward zero.
    const float excess = float(level - 50);
    if (deviceVolumeSet)
        return int(std::pow(excess, 1.68f) + 100.0f);
    return int(std::pow(excess, 1.7f) + 50.0f);
}

void SetMicrophoneLevel(int level, bool mute)
{
    AudioLevelTarget& t = target();
    if (!t.isRunning())
        return;
    const bool amplification = appSettings.micAmplification;
    int percent = 0;
    // When muted, percent stays 0 and only the factor is sent.
    if (!mute) {
        bool deviceVolumeSet = false;
        if (!appSettings.swLevelAdjustment) {
            // With amplification the card reaches full volume at the middle of the slider: 30
            // gives 60, and 50 or more gives 100.
            const int volume = amplification ? (level < 50 ? 2 * level : 100) : level;
            // The card is tried before the factor is computed, because a refusal must leave the
            // flag false so that the factor carries the level instead.
            deviceVolumeSet = t.setCaptureDeviceVolume(volume) == sip::Success;
        }
        percent = MicrophoneFactorPercent(level, amplification, deviceVolumeSet);
    }
    const int rc = t.setCaptureLevel(float(percent) / 100);
    if (rc != sip::Success)
        Log::write(3, "global", u"Microphone level not set: "_qs + sip::errorText(rc));
}
