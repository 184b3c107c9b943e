// The capture device lookup by name.
#include "engine/VideoDevice.h"

#include "engine/EngineState.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

namespace {
// Turns a camera name into the stack's device index by one linear scan; the one-argument overload
// only supplies the stack.
constexpr std::size_t kMaxVideoDevices = 16;
}

int FindVideoDevice(const QString& name, const sip::Stack& stack)
{
    const QString wanted = name.isEmpty() ? appSettings.videoCaptureDevice : name;
    if (wanted.isEmpty())
        return -1;
    const std::vector<sip::VideoDevice> devices = stack.enumVideoDevices();
    for (std::size_t i = 0; i < devices.size() && i < kMaxVideoDevices; ++i) {
        const sip::VideoDevice& device = devices[i];
        // The result is the device's index field, not the loop position; with duplicate names the
        // earlier entry wins.
        if (device.capture && device.formatCount > 0 && device.name == wanted)
            return device.index;
    }
    return -1;
}

int FindVideoDevice(const QString& name)
{
    return FindVideoDevice(name, Stack());
}
