// Headset: device selection, the poll that turns button reports into call actions, and the
// LED reports. The LED states outlive the device, so the next device shows them at once.
#include "engine/Headset.h"

#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "engine/HeadsetWriter.h"
#include "platform/Log.h"
#include "platform/hid/HidDevice.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// HID usages (HID Usage Tables): the telephony page and the LED page.
constexpr uint16_t PageTelephony = 0x0B;
constexpr uint16_t UsageHandset = 0x04;
constexpr uint16_t UsageHeadset = 0x05;
constexpr uint16_t UsageHookSwitch = 0x20;
constexpr uint16_t UsageFlash = 0x21;
constexpr uint16_t UsageRedial = 0x24;
constexpr uint16_t UsagePhoneMute = 0x2F;
constexpr uint16_t PageLed = 0x08;
constexpr uint16_t LedMute = 0x09;
constexpr uint16_t LedOffHook = 0x17;
constexpr uint16_t LedRing = 0x18;
constexpr uint16_t LedOnLine = 0x2A;

// Upper bounds for one device: button entries past 256 are ignored, a report yields at most 32
// usages, and the flush on open stops after 256 reads.
constexpr size_t MaxButtonCaps = 256;
constexpr size_t MaxUsages = 32;
constexpr int MaxFlushReads = 256;

// One LED of the device: the output report that carries it, if the device has it.
struct Led {
    bool present = false;
    uint8_t reportId = 0;
};

hid_device* headsetDevice = nullptr;
// An index into the descriptor's collections(), not a position among the top-level ones; -1 while
// no device is open.
int telephonyCollection = -1;  // the selected top-level collection of the device
hid::Caps headsetCaps;
std::unique_ptr<HeadsetWriter> writer;
// Absolute means that a report carries the position of the button; otherwise a reported usage is a
// press that toggles the state. HidOpenHeadset sets both flags and HeadsetPoll interprets reports
// by them.
bool hookSwitchAbsolute = false;
bool muteButtonAbsolute = false;
Led onLineLed, offHookLed, ringLed, muteLed;
// What the program wants the lights to show: calls are up, a call rings, the microphone is muted.
// The setters keep these current even with no device open. They differ from lastHookState, which
// follows the switch on the device.
bool headsetOffHook = false;
bool headsetRing = false;
bool headsetMute = false;
bool lastHookState = false;
// Set by a first report that leaves the hook unchanged while a call rings; the next such report
// declines the call.
bool rejectArmed = false;

// Lines are dropped while the stack does not run, so a headset opened before the start leaves no
// trace in the log.
void HidLog(const QString& text)
{
    if (StackRunning())
        Log::write(3, "Hid", text);
}

QString Wide(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

const char* YesNo(bool value)
{
    return value ? "Yes" : "No";
}

void LogButtonCaps(const char* title, const std::vector<hid::FieldCaps>& caps)
{
    HidLog(QString::asprintf("%s ButtonCaps %d:", title, int(caps.size())));
    for (const hid::FieldCaps& c : caps)
        HidLog(QString::asprintf("%02hhx %d %d %d %d %d %d %02hhx %02hhx %02hhx", (unsigned char)c.usagePage,
                                 c.reportId, c.isAlias, c.isRange, c.isStringRange, c.isDesignatorRange, c.isAbsolute,
                                 (unsigned char)c.usageMin, (unsigned char)c.usageMax, (unsigned char)c.usageMin));
}

// Both ends are inclusive: an entry for 0x20 to 0x2F covers the hook switch (0x20), redial (0x24)
// and phone mute (0x2F).
bool Covers(const hid::FieldCaps& c, uint16_t page, uint16_t usage)
{
    return c.usagePage == page && usage >= c.usageMin && usage <= c.usageMax;
}

// The entry to open: the last headset or handset collection of the telephony page, else the
// first collection of that page.
const hid_device_info* SelectTelephony(const hid_device_info* list)
{
    // The result points into the list, so it is valid only until the enumeration is freed.
    const hid_device_info* preferred = nullptr;
    const hid_device_info* first = nullptr;
    for (const hid_device_info* entry = list; entry; entry = entry->next) {
        if (entry->usage_page != PageTelephony)
            continue;
        if (!first)
            first = entry;
        if (entry->usage == UsageHeadset || entry->usage == UsageHandset)
            preferred = entry;
    }
    return preferred ? preferred : first;
}

// Which top-level collection of its node an entry stands for: entries of one node come in
// the order of its collections.
int CollectionOfEntry(const hid_device_info* list, const hid_device_info* selected, const hid::ReportDescriptor& descriptor)
{
    // Counts the earlier entries with the same path. If the selected entry is the third of its
    // path, the ordinal is 2 and the third top-level collection is tried. Its usage must match
    // too; otherwise the first top-level collection with the same page and usage is taken, and -1
    // means that none fits.
    size_t ordinal = 0;
    for (const hid_device_info* entry = list; entry && entry != selected; entry = entry->next)
        if (qstrcmp(entry->path, selected->path) == 0)
            ++ordinal;
    const std::vector<int> tops = descriptor.topLevelCollections();
    if (ordinal < tops.size()) {
        const hid::Collection& c = descriptor.collections()[size_t(tops[ordinal])];
        if (c.usagePage == selected->usage_page && c.usage == selected->usage)
            return tops[ordinal];
    }
    for (const int top : tops) {
        const hid::Collection& c = descriptor.collections()[size_t(top)];
        if (c.usagePage == selected->usage_page && c.usage == selected->usage)
            return top;
    }
    return -1;
}

// Moves an error noted by the writer to the device's own record. HeadsetPoll calls it, so this
// happens on the user-interface thread and not on the writer's.
void CollectWriteError()
{
    if (!writer || !headsetDevice)
        return;
    const std::string error = writer->takeError();
    if (!error.empty())
        hid::recordError(headsetDevice, error);
}

} // namespace

HeadsetHooks& headsetHooks()
{
    static HeadsetHooks hooks;
    return hooks;
}

bool HeadsetOpen()
{
    return headsetDevice != nullptr;
}

// Works on local variables until the device is open and its collection is found; only then are the
// globals set, so a failed attempt leaves the headset closed. The LED flags and the writer must be
// ready before the first LED update, and the poll starts last.
void HidOpenHeadset()
{
    if (headsetDevice) {
        HidLog(QStringLiteral("Device already opened"));
        return;
    }
    // Zero for vendor and product matches every HID device; the choice is made by usage page
    // afterwards.
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* entry = list; entry; entry = entry->next) {
        HidLog(QString::asprintf("Device Found %04hx:%04hx (usage: %04hx:%04hx)", entry->vendor_id, entry->product_id,
                                 entry->usage_page, entry->usage));
        HidLog(QStringLiteral("  Manufacturer: ") + Wide(entry->manufacturer_string));
        HidLog(QStringLiteral("  Product:      ") + Wide(entry->product_string));
    }
    const hid_device_info* selected = SelectTelephony(list);
    if (!selected) {
        HidLog(QStringLiteral("Telephony Device not found"));
        hid_free_enumeration(list);
        return;
    }
    HidLog(QString::asprintf("Device Selected %04hx:%04hx (usage: %04hx:%04hx)", selected->vendor_id,
                             selected->product_id, selected->usage_page, selected->usage));
    hid_device* device = hid_open_path(selected->path);
    const hid::ReportDescriptor* descriptor = hid::descriptorOf(device);
    const int collection = descriptor ? CollectionOfEntry(list, selected, *descriptor) : -1;
    // The selected entry belongs to this list, so its path and usages have to be used before this
    // call.
    hid_free_enumeration(list);
    if (!device || collection < 0) {
        HidLog(QStringLiteral("hid_open_path() returned error"));
        hid_close(device);
        return;
    }
    headsetDevice = device;
    telephonyCollection = collection;
    const hid::Caps caps = descriptor->caps(collection);
    headsetCaps = caps;
    HidLog(QString::asprintf("Device Opened %02hhx %02hhx /iof-rl %d %d %d /nlc %d /ni-bvd %d %d %d /no-bvd %d %d %d "
                             "/nf-bvd %d %d %d",
                             (unsigned char)caps.usagePage, (unsigned char)caps.usage, caps.inputReportByteLength,
                             caps.outputReportByteLength, caps.featureReportByteLength, caps.numberLinkCollectionNodes,
                             caps.numberInputButtonCaps, caps.numberInputValueCaps, caps.numberInputDataIndices,
                             caps.numberOutputButtonCaps, caps.numberOutputValueCaps, caps.numberOutputDataIndices,
                             caps.numberFeatureButtonCaps, caps.numberFeatureValueCaps, caps.numberFeatureDataIndices));
    // Reads happen on the user-interface thread and must return at once when no report is queued.
    hid_set_nonblocking(device, 1);

    std::vector<hid::FieldCaps> inputs = descriptor->buttonCaps(hid::ReportType::Input, collection);
    inputs.resize(std::min(inputs.size(), MaxButtonCaps));
    LogButtonCaps("Input", inputs);
    // A device without the button must not keep an earlier device's kind.
    hookSwitchAbsolute = false;
    muteButtonAbsolute = false;
    // If several entries cover the same button, the last one decides its kind.
    for (const hid::FieldCaps& c : inputs) {
        if (Covers(c, PageTelephony, UsageHookSwitch))
            hookSwitchAbsolute = c.isAbsolute;
        if (Covers(c, PageTelephony, UsagePhoneMute))
            muteButtonAbsolute = c.isAbsolute;
    }

    // Cleared first, so that an LED this device lacks is not written with the report id of an
    // earlier device.
    onLineLed = offHookLed = ringLed = muteLed = Led{};
    std::vector<hid::FieldCaps> outputs = descriptor->buttonCaps(hid::ReportType::Output, collection);
    outputs.resize(std::min(outputs.size(), MaxButtonCaps));
    LogButtonCaps("Output", outputs);
    for (const hid::FieldCaps& c : outputs) {
        const std::pair<uint16_t, Led*> leds[] = {{LedOnLine, &onLineLed}, {LedOffHook, &offHookLed}, {LedRing, &ringLed}, {LedMute, &muteLed}};
        for (const auto& [usage, led] : leds)
            if (Covers(c, PageLed, usage))
                *led = Led{true, c.reportId};
    }

    // Reports queued before the open describe presses the program never saw happen.
    std::vector<unsigned char> buffer(size_t(std::max(1, int(caps.inputReportByteLength))) + 64);
    // The count limits the loop, so a device that sends without pause cannot hold the
    // user-interface thread here. A failed read is logged and the open goes on.
    int flushed = 0;
    int got = 0;
    while (flushed++ < MaxFlushReads && (got = hid_read_timeout(device, buffer.data(), buffer.size(), 0)) > 0) {
    }
    if (got < 0)
        HidLog(QStringLiteral("FlushQueue failed"));

    // The real switch position is not read here; it is taken to agree with the call state. With a
    // call up the switch counts as off-hook, so a first off-hook report is no change, while a
    // first on-hook report from an absolute switch ends the calls.
    lastHookState = headsetOffHook;
    rejectArmed = false;
    // The writer gets a duplicate of the device node, separate from the handle used for reading.
    // It must exist before the next line, because HidUpdateLeds submits its reports to it.
    writer = std::make_unique<HeadsetWriter>(hid::duplicateNode(device));
    HidUpdateLeds(0, 0);
    if (headsetHooks().startPoll)
        headsetHooks().startPoll(200);
}

// The order matters: the poll stops first, the dark-light reports are submitted while the writer
// still exists, and the writer finishes before the device is closed. Without resetLights the flags
// stay for the next device, as after a read error in HeadsetPoll.
void HidCloseHeadset(bool resetLights)
{
    if (!headsetDevice)
        return;
    if (headsetHooks().stopPoll)
        headsetHooks().stopPoll();
    // The mute flag is kept, because the microphone's state does not end with the calls; its LED
    // is written again with its present value.
    if (resetLights) {
        headsetOffHook = false;
        headsetRing = false;
        HidUpdateLeds(0, 0);
    }
    HidLog(QStringLiteral("Device Closed"));
    writer.reset();  // the last reports, with a bounded wait
    hid_close(headsetDevice);
    headsetDevice = nullptr;
    telephonyCollection = -1;
}

// The arguments only choose which LEDs to refresh; whether each is lit comes from the state flags,
// so callers set the flag first. Off-hook also selects the on-line LED, since both show the same
// flag. The second argument is checked for ring alone.
void HidUpdateLeds(unsigned short first, unsigned short second)
{
    if (!headsetDevice)
        return;
    const hid::ReportDescriptor* descriptor = hid::descriptorOf(headsetDevice);
    const int length = headsetCaps.outputReportByteLength;
    HidLog(QString::asprintf("OUT --- Update LEDs state, Usages: 0x%02hx 0x%02hx ---", first, second));
    HidLog(QString::asprintf("OUT Report length %d", length));
    // A length of 0 means the device takes no output reports, so it has no LEDs to write.
    if (length == 0 || !descriptor)
        return;
    std::vector<const Led*> wanted;
    if (first == 0 || first == LedOffHook) {
        wanted.push_back(&onLineLed);
        wanted.push_back(&offHookLed);
    }
    if (first == 0 || first == LedRing || second == LedRing)
        wanted.push_back(&ringLed);
    if (first == 0 || first == LedMute)
        wanted.push_back(&muteLed);
    // A report sets all its LEDs at once, so it must carry the state of those not asked for too,
    // or they would go dark. Suppose off-hook and ring share report 2, with off-hook true and ring
    // false: the off-hook LED builds report 2 with usage 0x17, and the ring LED then finds id 2
    // already sent.
    std::vector<uint8_t> sent;  // each report once
    for (const Led* led : wanted) {
        if (!led->present || std::find(sent.begin(), sent.end(), led->reportId) != sent.end())
            continue;
        const uint8_t id = led->reportId;
        sent.push_back(id);
        // The buffer starts as zeros, which leaves LEDs off; the first byte is the report id and
        // setUsages adds the lit ones.
        std::vector<uint8_t> report(size_t(length), 0);
        report[0] = id;
        std::vector<uint16_t> usages;
        auto carries = [id](const Led& l) { return l.present && l.reportId == id; };
        if (carries(onLineLed) && headsetOffHook)
            usages.push_back(LedOnLine);
        if (carries(offHookLed) && headsetOffHook)
            usages.push_back(LedOffHook);
        if (carries(ringLed) && headsetRing)
            usages.push_back(LedRing);
        if (carries(muteLed) && headsetMute)
            usages.push_back(LedMute);
        descriptor->setUsages(hid::ReportType::Output, PageLed, telephonyCollection, usages, report.data(), report.size());
        QString bytes = QStringLiteral("Report:");
        for (const uint8_t b : report)
            bytes += QString::asprintf(" 0x%02hx", (unsigned short)b);
        HidLog(bytes);
        HidLog(QString::asprintf("OUT set %d Usage(s), report id %d", int(usages.size()), id));
        // An unnumbered device's report is as long as its data: hidraw drops the 0 byte.
        writer->submit(std::move(report));
    }
}

// When both change, both flags are set before one update. When a ringing call is answered, ring
// goes off and off-hook comes on, and a shared report is written once with the final state instead
// of passing through a mixed one.
void HidSetOffHookRing(bool offHook, bool ring)
{
    const bool hookChanged = offHook != headsetOffHook;
    const bool ringChanged = ring != headsetRing;
    if (hookChanged && ringChanged) {
        HidLog(QStringLiteral("Set off-hook: %1").arg(QLatin1String(YesNo(offHook))));
        HidLog(QStringLiteral("Set ring: %1").arg(QLatin1String(YesNo(ring))));
        headsetOffHook = offHook;
        headsetRing = ring;
        HidUpdateLeds(LedOffHook, LedRing);
    } else if (hookChanged) {
        HidLog(QStringLiteral("Set off-hook: %1").arg(QLatin1String(YesNo(offHook))));
        headsetOffHook = offHook;
        HidUpdateLeds(LedOffHook, 0);
    } else if (ringChanged) {
        HidSetRing(ring);
    }
}

void HidSetRing(bool ring)
{
    if (ring == headsetRing)
        return;
    HidLog(QStringLiteral("Set ring: %1").arg(QLatin1String(YesNo(ring))));
    headsetRing = ring;
    HidUpdateLeds(LedRing, 0);
}

// Also reached from HeadsetPoll through the muteMicrophone hook. The flag still has its old value
// at that point, so the change passes this test and the LED is written.
void HidSetMute(bool mute)
{
    if (mute == headsetMute)
        return;
    HidLog(QStringLiteral("Set mute: %1").arg(QLatin1String(YesNo(mute))));
    headsetMute = mute;
    HidUpdateLeds(LedMute, 0);
}

// Handles at most one report per call, in a fixed order: redial, mute, then hook. Pending write
// errors are collected first, because a read error closes the device.
void HeadsetPoll()
{
    if (!headsetDevice)
        return;
    CollectWriteError();
    const hid::ReportDescriptor* descriptor = hid::descriptorOf(headsetDevice);
    std::vector<unsigned char> report(size_t(std::max(1, int(headsetCaps.inputReportByteLength))) + 64);
    const int got = hid_read_timeout(headsetDevice, report.data(), report.size(), 0);
    if (got == 0)
        return;
    if (got < 0) {
        HidLog(QStringLiteral("hid_read() returned error"));
        HidCloseHeadset(false);
        return;  // the device is gone: nothing more of this poll
    }
    HidLog(QString::asprintf("IN --- Received report %d, length %d bytes ---", report[0], got));
    std::vector<uint16_t> usages;
    const hid::Status status = descriptor->getUsages(hid::ReportType::Input, PageTelephony, telephonyCollection,
                                                     report.data(), size_t(got), &usages, MaxUsages);
    if (status != hid::StatusSuccess) {
        HidLog(QString::asprintf("HidP_GetUsages failed with code 0x%04hx", (unsigned short)(status & 0xFFFF)));
        return;
    }
    HidLog(QString::asprintf("IN get %d Usage(s):", int(usages.size())));
    // A button missing from the report counts as not pressed, so the release of a button arrives
    // as a report in which its flag stays false.
    bool hook = false, mute = false, redial = false;
    for (const uint16_t usage : usages) {
        HidLog(QString::asprintf("IN %02hhx", (unsigned char)usage));
        if (usage == UsageHookSwitch)
            hook = true;
        else if (usage == UsagePhoneMute)
            mute = true;
        else if (usage == UsageRedial)
            redial = true;
        else if (usage == UsageFlash)
            HidLog(QStringLiteral("IN Event: Flash (not implemented)"));
    }

    const HeadsetHooks& hooks = headsetHooks();
    // Redial does not end the step; the mute and hook rules below still see the same report.
    if (redial) {
        HidLog(QStringLiteral("IN Event: Redial"));
        if (!appSettings.lastCallNumber.isEmpty() && hooks.makeCall)
            hooks.makeCall(appSettings.lastCallNumber, appSettings.lastCallHasVideo, true);
    }

    // With a toggling button, a press while muted gives false, and the release report that follows
    // keeps false. An absolute button is simply taken at its reported value.
    const bool newMute = muteButtonAbsolute ? mute : (mute ? !headsetMute : headsetMute);
    if (newMute != headsetMute) {
        // The hook's handler calls HidSetMute, which updates the flag and the LED. The assignment
        // below keeps the flag right when no hook is installed.
        if (hooks.muteMicrophone)
            hooks.muteMicrophone(newMute);
        headsetMute = newMute;
    }

    // The same rule applied to the switch: a toggling one goes off-hook with the first press,
    // stays there on release and goes on-hook with the second press.
    const bool offHook = hookSwitchAbsolute ? hook : (hook ? !lastHookState : lastHookState);
    const bool wasOffHook = lastHookState;
    // Returns false when it has only armed, and true after declining. While a call rings, a first
    // report with an unchanged hook arms, the second declines, and a third would arm again.
    auto rejectRule = [&](const char* line) {
        if (!rejectArmed) {
            rejectArmed = true;
            return false;
        }
        HidLog(QLatin1String(line));
        if (hooks.declineLastRinging)
            hooks.declineLastRinging();
        return true;
    };
    if (offHook && !wasOffHook) {
        // This test comes before the ring test: lifting the handset with a call already up neither
        // answers a second, ringing call nor dials.
        if (headsetOffHook) {
        } else if (headsetRing) {
            HidLog(QStringLiteral("IN Event: Answer incoming call"));
            if (hooks.answerFirstRinging)
                hooks.answerFirstRinging();
        } else {
            HidLog(QStringLiteral("IN Event: Outgoing call"));
            if (hooks.dial)
                hooks.dial(0);
        }
    } else if (!offHook && wasOffHook) {
        // Hanging up counts only when the program has calls up; otherwise just the new switch
        // position is stored.
        if (headsetOffHook) {
            HidLog(QStringLiteral("IN Event: End call"));
            HangupAllCalls(true);
        }
    } else if (headsetRing) {
        if (!rejectRule(offHook ? "IN Event: Reject call during an active call" : "IN Event: Reject incoming call"))
            return;  // armed: the hook state stays as it was
    }
    // Reached by every decoded report except the one that arms. A hook change, or a report while
    // nothing rings, therefore also clears an earlier arming.
    lastHookState = offHook;
    rejectArmed = false;
}
