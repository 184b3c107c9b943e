// FindVideoDevice over a stack whose device list the test sets: exact names, the setting for
// an empty name, and the devices that never match.
#include "engine/VideoDevice.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <gtest/gtest.h>

namespace {

// Checks how FindVideoDevice turns a device name into an index, against a stack whose enumeration
// returns whatever list the test assigned to it. The device helper builds the entries, one test
// walks a table of names and settings, one goes past the search limit, and one uses a plain
// sip::Stack. The table test writes the global appSettings, so it empties the capture device
// setting again before it ends.
class DeviceListStack : public sip::Stack {
public:
    std::vector<sip::VideoDevice> enumVideoDevices() const override { return devices; }
    std::vector<sip::VideoDevice> devices;
};

// One format is the default, so a call spells out the count only for the device that must be
// refused for having none.
sip::VideoDevice device(int index, const char* name, bool capture, bool render, int formats = 1)
{
    sip::VideoDevice d;
    d.index = index;
    d.name = QString::fromUtf8(name);
    d.capture = capture;
    d.render = render;
    d.formatCount = formats;
    return d;
}

TEST(FindVideoDevice, ByNameOrSetting)
{
    DeviceListStack stack;
    stack.devices = {
        device(0, "Screen: output", false, true),
        device(1, "V4L2: /dev/video0", true, false),
        device(2, "Caméra intégrée", true, true),
        device(3, "Broken: no formats", true, false, 0),
        device(4, "StaticImage: Static picture", true, false),
    };
    const struct {
        const char* name;
        const char* setting;
        // The index of the device found, or -1 when none qualifies.
        int expected;
    } cases[] = {
        {"V4L2: /dev/video0", "", 1},
        {"Caméra intégrée", "", 2},               // capture and render counts, names in UTF-8
        {"StaticImage: Static picture", "V4L2: /dev/video0", 4},
        {"v4l2: /dev/video0", "", -1},            // exact, case included
        {"V4L2: /dev/video", "", -1},             // no prefix match
        {"Screen: output", "", -1},               // render only
        {"Broken: no formats", "", -1},
        {"", "V4L2: /dev/video0", 1},             // empty: the setting names it
        {"", "Nowhere", -1},
        {"", "", -1},
        {"Unknown camera", "StaticImage: Static picture", -1},
    };
    for (const auto& c : cases) {
        // Assigned for each row, so that no row sees the setting of the row before.
        appSettings.videoCaptureDevice = QString::fromUtf8(c.setting);
        EXPECT_EQ(FindVideoDevice(QString::fromUtf8(c.name), stack), c.expected)
            << "name '" << c.name << "' setting '" << c.setting << "'";
    }
    appSettings.videoCaptureDevice.clear();
}

TEST(FindVideoDevice, LooksAtTheFirstSixteenDevicesOnly)
{
    DeviceListStack stack;
    for (int i = 0; i < 17; ++i)
        stack.devices.push_back(device(i, QStringLiteral("cam %1").arg(i).toUtf8().constData(), true, false));
    // Indices 0 to 15 are the sixteen devices examined. The seventeenth, cam 16, can capture as
    // well and still gives -1.
    EXPECT_EQ(FindVideoDevice(QStringLiteral("cam 15"), stack), 15);
    EXPECT_EQ(FindVideoDevice(QStringLiteral("cam 16"), stack), -1);
}

TEST(FindVideoDevice, AStoppedStackHasNoDevices)
{
    sip::Stack stack;
    EXPECT_EQ(FindVideoDevice(QStringLiteral("StaticImage: Static picture"), stack), -1);
}

} // namespace
