// The speaker and microphone level controls behind the dialer's volume sliders and mute boxes.
// Levels are slider positions 0 to 100; the stack takes factors where 1.0 leaves the sound
// as it is, 0 silences it and more amplifies it.
#pragma once

#include <vector>

/// What the level controls need of the SIP stack. The program's stack serves by default;
/// tests put a recorder in its place.
class AudioLevelTarget
{
public:
    virtual ~AudioLevelTarget() = default;
    virtual bool isRunning() const = 0;
    virtual std::vector<int> calls() const = 0;
    /// Factor on what a call plays out.
    virtual int setCallPlaybackLevel(int callId, float factor) = 0;
    /// The sound card's input volume in percent.
    virtual int setCaptureDeviceVolume(int percent) = 0;
    /// Factor on what the microphone sends.
    virtual int setCaptureLevel(float factor) = 0;
};

/// Where the levels go from now on; nullptr: the program's stack. The caller keeps the target.
void SetAudioLevelTarget(AudioLevelTarget* target);

/// Sets every current call's playback factor to level / 100 (0 when muted). Calls that start
/// later get the level when the dialer applies the levels again. Nothing while the stack does
/// not run.
void SetSpeakerLevel(int level, bool mute);

/// Sets the microphone level. Unless software adjustment (swLevelAdjustment) is on, the sound
/// card's input volume carries the level (doubled below 50 with micAmplification), and with
/// amplification levels above 50 also raise the factor; when the card's volume cannot be set,
/// or with software adjustment, the factor carries the level. Muted: factor 0, the card's
/// volume untouched. Nothing while the stack does not run.
void SetMicrophoneLevel(int level, bool mute);

/// The microphone factor in percent (100 = unchanged) for a level, as SetMicrophoneLevel
/// computes it for the card path (deviceVolumeSet) or the software path.
int MicrophoneFactorPercent(int level, bool amplification, bool deviceVolumeSet);
