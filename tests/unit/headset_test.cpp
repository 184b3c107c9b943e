// The headset's state machine against fake devices: which collection it picks, the hook
// switch and mute button in their absolute and relative forms, the reject rule, redial, the
// LED reports, a read error closing the device and the next device getting the lights.
#include "engine/Headset.h"
#include "platform/hid/HidBackend.h"
#include "settings/Settings.h"
#include "tests/support/FakeHid.h"
#include "tests/support/HidDescriptors.h"

#include <gtest/gtest.h>

using namespace hidtest;

namespace {

class HeadsetMachine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hid::setBackend(hid::makeSocketBackend(root.path()));
        HeadsetHooks& h = headsetHooks();
        h.startPoll = [this](int periodMs) { pollPeriod = periodMs; };
        h.stopPoll = [this] { pollPeriod = 0; };
        h.makeCall = [this](const QString& number, bool video, bool raw) {
            calls.push_back(number + (video ? " video" : "") + (raw ? " raw" : ""));
            return true;
        };
        h.answerFirstRinging = [this] { return ++answered > 0; };
        h.declineLastRinging = [this] { return ++declined > 0; };
        h.dial = [this](int action) { dialled.push_back(action); };
        // The dialer's mute handler ends in HidSetMute, as the program's does.
        h.muteMicrophone = [this](bool muted) {
            microphone.push_back(muted);
            HidSetMute(muted);
        };
        appSettings.lastCallNumber.clear();
        appSettings.lastCallHasVideo = false;
        HidSetOffHookRing(false, false);
    }
    void TearDown() override
    {
        HidCloseHeadset(true);
        HidSetMute(false);
        HidSetOffHookRing(false, false);
        headsetHooks() = HeadsetHooks{};
        hid::setBackend(nullptr);
    }

    FakeHidDevice& add(const char* name, const HeadsetForm& form)
    {
        FakeHidSpec spec;
        spec.name = name;
        spec.descriptor = HeadsetDescriptor(form);
        return root.add(spec);
    }
    // Opens, and takes the LED reports of the open.
    std::vector<Bytes> open(FakeHidDevice& node, size_t reports)
    {
        HidOpenHeadset();
        EXPECT_TRUE(node.connected());
        return receive(node, reports);
    }
    static std::vector<Bytes> receive(FakeHidDevice& node, size_t count)
    {
        std::vector<Bytes> got;
        while (got.size() < count)
            if (auto r = node.receive(2000))
                got.push_back(*r);
            else
                break;
        return got;
    }
    void press(FakeHidDevice& node, const Bytes& report)
    {
        ASSERT_TRUE(node.send(report));
        HeadsetPoll();
    }

    FakeHidRoot root;
    int pollPeriod = 0;
    std::vector<QString> calls;
    int answered = 0;
    int declined = 0;
    std::vector<int> dialled;
    std::vector<bool> microphone;
};

} // namespace

TEST_F(HeadsetMachine, PicksTheLastHeadsetOrHandsetElseTheFirstTelephonyCollection)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> usages;  // one device each, in node order
        size_t opened;                // index of the node opened, or -1
    } cases[] = {
        {"headset then handset", {0x05, 0x04}, 1},
        {"handset then headset", {0x04, 0x05}, 1},
        {"another telephony usage first", {0x01, 0x05}, 1},
        {"only another telephony usage", {0x01, 0x02}, 0},
        {"none", {}, size_t(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHidRoot world;
        hid::setBackend(hid::makeSocketBackend(world.path()));
        std::vector<FakeHidDevice*> nodes;
        for (size_t i = 0; i < c.usages.size(); ++i) {
            FakeHidSpec spec;
            spec.name = "hidraw" + std::to_string(i);
            spec.descriptor = HeadsetDescriptor({true, true, false, true, c.usages[i], i == 0});
            nodes.push_back(&world.add(spec));
        }
        HidOpenHeadset();
        EXPECT_EQ(HeadsetOpen(), c.opened != size_t(-1));
        EXPECT_EQ(pollPeriod, HeadsetOpen() ? 200 : 0);
        for (size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(nodes[i]->connected(), i == c.opened) << i;
        HidCloseHeadset(true);
    }
}

TEST_F(HeadsetMachine, HookSwitchAbsoluteAndRelative)
{
    for (const bool absolute : {true, false}) {
        SCOPED_TRACE(absolute ? "absolute" : "relative");
        const HeadsetForm form{true, absolute, false, true, 0x05, false};
        FakeHidRoot world;
        hid::setBackend(hid::makeSocketBackend(world.path()));
        FakeHidSpec spec;
        spec.descriptor = HeadsetDescriptor(form);
        FakeHidDevice& node = world.add(spec);
        HidOpenHeadset();
        ASSERT_TRUE(node.connected());
        dialled.clear();
        answered = 0;

        // Lifting the hook with nothing up calls the dialer's number.
        press(node, InputReport(form, true));
        EXPECT_EQ(dialled, std::vector<int>{0});
        HidSetOffHookRing(true, false);  // the call is up
        // A report that does not hold the hook changes nothing on a relative device; on an
        // absolute one it puts the hook down.
        press(node, InputReport(form, false, false, false, true));
        if (absolute) {
            press(node, InputReport(form, true));  // lifted again: the call is up already
        }
        HidSetOffHookRing(false, true);  // the call ended; another rings
        press(node, InputReport(form, absolute ? false : true));  // hook down: the call is gone, nothing to end
        press(node, InputReport(form, true));  // lifted: answers the ringing call
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(dialled.size(), 1u);
        HidCloseHeadset(true);
    }
}

TEST_F(HeadsetMachine, TwoReportsWithoutHookChangeWhileRingingDecline)
{
    const HeadsetForm form{};
    FakeHidDevice& node = add("hidraw0", form);
    open(node, 1);
    HidSetRing(true);
    press(node, InputReport(form, false));
    EXPECT_EQ(declined, 0);  // one report only arms the rule
    press(node, InputReport(form, false));
    EXPECT_EQ(declined, 1);
    press(node, InputReport(form, false));
    EXPECT_EQ(declined, 1);  // armed again only
    press(node, InputReport(form, true));  // a hook change disarms it and answers
    EXPECT_EQ(answered, 1);
    press(node, InputReport(form, true));
    EXPECT_EQ(declined, 1);
    press(node, InputReport(form, true, true));
    EXPECT_EQ(declined, 2);  // during a call: the second report without change declines
}

TEST_F(HeadsetMachine, MuteButtonAndItsLight)
{
    const HeadsetForm relative{true, true, false, true, 0x05, false};
    FakeHidDevice& node = add("hidraw0", relative);
    // At the open every LED report goes out: here one report carries all.
    EXPECT_EQ(open(node, 1), std::vector<Bytes>{OutputReport(relative, 0)});
    press(node, InputReport(relative, false, true));
    EXPECT_EQ(microphone, std::vector<bool>{true});
    EXPECT_EQ(receive(node, 1), std::vector<Bytes>{OutputReport(relative, LedMute)});
    press(node, InputReport(relative, false, false));  // no press: no change
    press(node, InputReport(relative, false, true));
    EXPECT_EQ(microphone, (std::vector<bool>{true, false}));
    EXPECT_EQ(receive(node, 1), std::vector<Bytes>{OutputReport(relative, 0)});
    HidCloseHeadset(true);

    // An absolute button that reports the state the program has changes nothing.
    const HeadsetForm absolute{true, true, true, true, 0x05, false};
    FakeHidDevice& second = add("hidraw1", absolute);
    HidSetMute(true);
    EXPECT_EQ(open(second, 1), std::vector<Bytes>{OutputReport(absolute, LedMute)});
    microphone.clear();
    press(second, InputReport(absolute, false, true));
    EXPECT_TRUE(microphone.empty());
    press(second, InputReport(absolute, false, false));
    EXPECT_EQ(microphone, std::vector<bool>{false});
}

TEST_F(HeadsetMachine, RedialCallsTheLastNumber)
{
    const HeadsetForm form{};
    FakeHidDevice& node = add("hidraw0", form);
    open(node, 1);
    press(node, InputReport(form, false, false, true));
    EXPECT_TRUE(calls.empty());  // nothing to redial: only logged
    appSettings.lastCallNumber = QStringLiteral("sip:bob@127.0.0.1");
    appSettings.lastCallHasVideo = true;
    press(node, InputReport(form, false, false, true));
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("sip:bob@127.0.0.1 video raw")});
    press(node, InputReport(form, false, false, false, true));  // flash: only logged
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(HeadsetMachine, ReportsOfTheOtherCollectionsAreIgnored)
{
    const HeadsetForm form{true, true, false, true, 0x05, true};
    FakeHidDevice& node = add("hidraw0", form);
    open(node, 1);
    press(node, InputReport(form, true));
    EXPECT_EQ(dialled.size(), 1u);
    press(node, {0x03, 0x01});  // volume up, of the consumer collection
    press(node, {0x05, 0, 0, 0, 0, 0, 0, 0, 0});
    HidSetOffHookRing(true, true);
    press(node, {0x03, 0x02});
    EXPECT_EQ(declined, 0);
    EXPECT_EQ(dialled.size(), 1u);
}

TEST_F(HeadsetMachine, ReadErrorClosesAndTheNextDeviceGetsTheLights)
{
    const HeadsetForm form{};
    FakeHidDevice& first = add("hidraw0", form);
    open(first, 1);
    first.disconnect();
    HeadsetPoll();
    EXPECT_FALSE(HeadsetOpen());
    EXPECT_EQ(pollPeriod, 0);
    HeadsetPoll();  // the poll does nothing once the device is closed

    HidSetOffHookRing(true, false);
    HidSetMute(true);
    // A device without LEDs comes: it gets no output reports.
    FakeHidRoot world;
    hid::setBackend(hid::makeSocketBackend(world.path()));
    FakeHidSpec plain;
    plain.descriptor = HeadsetDescriptor({true, true, false, false, 0x05, false});
    FakeHidDevice& unlit = world.add(plain);
    HidOpenHeadset();
    ASSERT_TRUE(unlit.connected());
    EXPECT_FALSE(unlit.receive(300));
    HidCloseHeadset(false);

    // The next device with lights shows on-line, off-hook and mute at once.
    FakeHidSpec lit;
    lit.name = "hidraw1";
    lit.descriptor = HeadsetDescriptor({false, true, false, true, 0x05, false});
    FakeHidDevice& next = world.add(lit);
    HidOpenHeadset();
    ASSERT_TRUE(next.connected());
    const HeadsetForm unnumbered{false, true, false, true, 0x05, false};
    EXPECT_EQ(receive(next, 1), std::vector<Bytes>{OutputReport(unnumbered, LedOnLine | LedOffHook | LedMute)});
    // Closing at engine stop puts the call lights out and leaves the mute light.
    HidCloseHeadset(true);
    EXPECT_EQ(receive(next, 1), std::vector<Bytes>{OutputReport(unnumbered, LedMute)});
}

TEST_F(HeadsetMachine, ADeviceWithoutHookSwitchTakesNoKindFromAnEarlierDevice)
{
    // An absolute hook switch first; then a device with only a mute button. Its reports must
    // not read as "hook down" (which would end the calls) just because the earlier one was absolute.
    FakeHidDevice& first = add("hidraw0", HeadsetForm{});
    open(first, 1);
    HidCloseHeadset(false);
    const Bytes muteOnly = {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
                            0x95, 0x01, 0x09, 0x2F, 0x81, 0x06, 0x95, 0x07, 0x81, 0x01, 0xC0};
    FakeHidRoot world;
    hid::setBackend(hid::makeSocketBackend(world.path()));
    FakeHidSpec spec;
    spec.descriptor = muteOnly;
    FakeHidDevice& second = world.add(spec);
    HidSetOffHookRing(true, true);  // a call is up and another rings
    HidOpenHeadset();
    ASSERT_TRUE(second.connected());
    // Two reports without a hook change: the ringing call is declined, nothing was ended.
    press(second, {0x01, 0x00});
    press(second, {0x01, 0x00});
    EXPECT_EQ(declined, 1);
}
