// Report descriptors in the forms USB telephony headsets use, built from the HID Usage
// Tables: telephony page 0x0B (Headset 0x05, Handset 0x04, Hook Switch 0x20, Flash 0x21,
// Redial 0x24, Phone Mute 0x2F) and LED page 0x08 (Mute 0x09, Off-Hook 0x17, Ring 0x18,
// Microphone 0x21, On-Line 0x2A).
//
// The telephony collection's input report: bit 0 Hook Switch, bit 1 Phone Mute, bit 2
// Redial, bit 3 Flash, 4 bits padding. Its output report: bit 0 Mute, 1 Off-Hook, 2 Ring,
// 3 Microphone, 4 On-Line LED, 3 bits padding. With report ids they are input report 1 and
// output report 2; the consumer collection uses report 3, the vendor collection report 5.
#pragma once

#include <cstdint>
#include <vector>

namespace hidtest {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

struct HeadsetForm {
    bool reportIds = true;
    bool hookAbsolute = true;
    bool muteAbsolute = false;
    bool leds = true;
    uint8_t usage = 0x05;          ///< the collection's usage: Headset, Handset...
    bool consumerAndVendor = false;  ///< a consumer control and a vendor collection beside it
};

// Input (Data,Var,Abs,No Preferred) or Input (Data,Var,Rel).
inline uint8_t ButtonFlags(bool absolute)
{
    return absolute ? 0x22 : 0x06;
}

inline Bytes TelephonyCollection(const HeadsetForm& f)
{
    Bytes d = {0x05, 0x0B, 0x09, f.usage, 0xA1, 0x01};  // Usage Page (Telephony), Usage, Collection (Application)
    if (f.reportIds)
        Append(d, {0x85, 0x01});
    Append(d, {0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01});  // Logical 0..1, Size 1, Count 1
    Append(d, {0x09, 0x20, 0x81, ButtonFlags(f.hookAbsolute)});   // Hook Switch
    Append(d, {0x09, 0x2F, 0x81, ButtonFlags(f.muteAbsolute)});   // Phone Mute
    Append(d, {0x09, 0x24, 0x81, 0x06});                          // Redial, relative
    Append(d, {0x09, 0x21, 0x81, 0x06});                          // Flash, relative
    Append(d, {0x95, 0x04, 0x81, 0x01});                          // 4 bits padding
    if (f.leds) {
        if (f.reportIds)
            Append(d, {0x85, 0x02});
        Append(d, {0x05, 0x08, 0x95, 0x01});  // Usage Page (LED)
        for (const uint8_t led : {0x09, 0x17, 0x18, 0x21, 0x2A})
            Append(d, {0x09, led, 0x91, 0x22});  // Output (Data,Var,Abs,No Preferred)
        Append(d, {0x95, 0x03, 0x91, 0x01});     // 3 bits padding
    }
    d.push_back(0xC0);
    return d;
}

inline Bytes ConsumerCollection()
{
    // Consumer Control: Volume Increment and Decrement, report 3.
    return {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01,
            0x09, 0xE9, 0x81, 0x06, 0x09, 0xEA, 0x81, 0x06, 0x95, 0x06, 0x81, 0x01, 0xC0};
}

inline Bytes VendorCollection()
{
    // Vendor page 0xFF00, report 5: 8 bytes in, 8 bytes out.
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x05, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
            0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
}

/// A headset's whole descriptor; with consumerAndVendor the telephony collection is second.
inline Bytes HeadsetDescriptor(const HeadsetForm& f)
{
    Bytes d;
    if (f.consumerAndVendor)
        Append(d, ConsumerCollection());
    Append(d, TelephonyCollection(f));
    if (f.consumerAndVendor)
        Append(d, VendorCollection());
    return d;
}

/// The telephony input report: hook, mute, redial, flash.
inline Bytes InputReport(const HeadsetForm& f, bool hook, bool mute = false, bool redial = false, bool flash = false)
{
    const uint8_t bits = uint8_t((hook ? 1 : 0) | (mute ? 2 : 0) | (redial ? 4 : 0) | (flash ? 8 : 0));
    return f.reportIds ? Bytes{0x01, bits} : Bytes{bits};
}

/// LED bits of the telephony output report.
enum LedBit : uint8_t { LedMute = 1, LedOffHook = 2, LedRing = 4, LedMicrophone = 8, LedOnLine = 16 };

/// The output report as written to hidraw: the report number first (0 without ids).
inline Bytes OutputReport(const HeadsetForm& f, uint8_t leds)
{
    return {uint8_t(f.reportIds ? 0x02 : 0x00), leds};
}

} // namespace hidtest
