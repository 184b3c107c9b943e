// The sound devices the settings name.
#include "engine/SoundDevices.h"

#include "engine/EngineState.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

void SelectSoundDevices()
{
    // The defaults are set first, so a device that has been unplugged or renamed falls back to
    // them instead of keeping an old index.
    audioInputDeviceId = -1;
    audioOutputDeviceId = -2;
    audioRingDeviceId = -2;
    for (const sip::SoundDevice& device : Stack().enumSoundDevices()) {
        // Tested apart from the playback side, since one device can offer both directions.
        if (device.inputChannels > 0 && device.name == appSettings.audioInputDevice)
            audioInputDeviceId = device.index;
        if (device.outputChannels > 0) {
            if (device.name == appSettings.audioOutputDevice)
                audioOutputDeviceId = device.index;
            if (device.name == appSettings.audioRingDevice)
                audioRingDeviceId = device.index;
        }
    }
}
