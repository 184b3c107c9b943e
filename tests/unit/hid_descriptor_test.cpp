// The report-descriptor parser over the forms real headsets use and over malformed
// descriptors: the collections and capabilities it finds, the buttons it reads from a report
// and sets in one, and that it never reads past the descriptor's end (each descriptor lies
// in a buffer of exactly its size; scripts/asan.sh runs this under AddressSanitizer).
#include "platform/hid/ReportDescriptor.h"
#include "tests/support/HidDescriptors.h"

#include <gtest/gtest.h>

#include <memory>

using namespace hidtest;
using hid::ReportDescriptor;
using hid::ReportType;

namespace {

// Feeds descriptor bytes to the parser and checks the collections, capabilities and buttons that
// come out, or the refusal with its error text. The tests go the same way: Parse gives the
// descriptor, a top-level collection is looked up in it, and that collection's index is then
// passed to the calls that list capabilities or decode and fill reports. An index belongs to the
// descriptor it came from. Status codes tell a wrong length, a foreign report number and an
// unknown usage apart.
std::optional<ReportDescriptor> Parse(const Bytes& bytes, std::string* error = nullptr)
{
    // A heap copy of exactly the descriptor's size: a read past it is a sanitizer error.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    // The copy is freed on return while the tests go on using the result, so the parsed descriptor
    // must not point into these bytes.
    return ReportDescriptor::parse(bytes.empty() ? nullptr : exact.get(), bytes.size(), error);
}

// Returns an index into collections(), not a position in the top-level list, or -1 if there is no
// collection on the telephony page 0x0B.
int TelephonyCollection(const ReportDescriptor& d)
{
    for (const int top : d.topLevelCollections())
        if (d.collections()[size_t(top)].usagePage == 0x0B)
            return top;
    return -1;
}

struct ButtonSeen {
    uint16_t page;
    uint8_t reportId;
    uint16_t usage;
    bool absolute;
    bool operator==(const ButtonSeen&) const = default;
};

std::vector<ButtonSeen> Buttons(const ReportDescriptor& d, ReportType type, int top)
{
    std::vector<ButtonSeen> list;
    // Flattens ranges into one entry per usage; a single usage is expected to have usageMin equal
    // to usageMax. The 32-bit counter lets a range that ends at 0xFFFF finish, where a 16-bit one
    // would wrap to 0 and loop forever.
    for (const hid::FieldCaps& c : d.buttonCaps(type, top))
        for (uint32_t u = c.usageMin; u <= c.usageMax; ++u)
            list.push_back({c.usagePage, c.reportId, uint16_t(u), c.isAbsolute});
    return list;
}

} // namespace

TEST(HidDescriptor, HeadsetFormsGiveTheirCapabilities)
{
    struct Case {
        const char* name;
        // The braces read, in order: report ids, absolute hook, absolute mute, LEDs, usage of the
        // collection, extra collections.
        HeadsetForm form;
        size_t topLevels;
    } cases[] = {
        {"report ids, absolute hook, relative mute", {true, true, false, true, 0x05, false}, 1},
        {"no report ids", {false, true, false, true, 0x05, false}, 1},
        {"relative hook, absolute mute", {true, false, true, true, 0x05, false}, 1},
        {"handset without LEDs", {true, true, true, false, 0x04, false}, 1},
        {"beside consumer controls and a vendor page", {true, true, false, true, 0x05, true}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto d = Parse(HeadsetDescriptor(c.form), &error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->usesReportIds(), c.form.reportIds || c.form.consumerAndVendor);
        EXPECT_EQ(d->topLevelCollections().size(), c.topLevels);
        const int top = TelephonyCollection(*d);
        ASSERT_GE(top, 0);
        const hid::Caps caps = d->caps(top);
        EXPECT_EQ(caps.usagePage, 0x0B);
        EXPECT_EQ(caps.usage, c.form.usage);
        // The length counts the number byte even for a form without report ids, although such a
        // report is passed to getUsages below without that byte.
        EXPECT_EQ(caps.inputReportByteLength, 2);  // report number byte and one data byte
        EXPECT_EQ(caps.outputReportByteLength, c.form.leds ? 2 : 0);
        EXPECT_EQ(caps.featureReportByteLength, 0);
        EXPECT_EQ(caps.numberLinkCollectionNodes, 1);
        EXPECT_EQ(caps.numberInputButtonCaps, 4);
        EXPECT_EQ(caps.numberInputDataIndices, 4);
        EXPECT_EQ(caps.numberOutputButtonCaps, c.form.leds ? 5 : 0);

        // 0 means the report carries no number; HID reserves that value, so a real report id
        // starts at 1.
        const uint8_t in = c.form.reportIds ? 1 : 0;
        // The comparison is ordered, so this list follows the order in which the buttons are
        // declared. The form changes just the hook (0x20) and mute (0x2F) kinds; the other two
        // stay relative.
        const std::vector<ButtonSeen> inputs = {{0x0B, in, 0x20, c.form.hookAbsolute},
                                                {0x0B, in, 0x2F, c.form.muteAbsolute},
                                                {0x0B, in, 0x24, false},
                                                {0x0B, in, 0x21, false}};
        EXPECT_EQ(Buttons(*d, ReportType::Input, top), inputs);
        if (c.form.leds) {
            const uint8_t out = c.form.reportIds ? 2 : 0;
            const std::vector<ButtonSeen> leds = {
                {0x08, out, 0x09, true}, {0x08, out, 0x17, true}, {0x08, out, 0x18, true},
                {0x08, out, 0x21, true}, {0x08, out, 0x2A, true}};
            EXPECT_EQ(Buttons(*d, ReportType::Output, top), leds);
        }

        // A report with hook and redial down gives exactly those buttons.
        std::vector<uint16_t> usages;
        // The flags after the form are hook, mute and redial, so usages 0x20 and 0x24 are expected
        // and 0x2F is not.
        const Bytes report = InputReport(c.form, true, false, true);
        EXPECT_EQ(d->getUsages(ReportType::Input, 0x0B, top, report.data(), report.size(), &usages, 32), hid::StatusSuccess);
        EXPECT_EQ(usages, (std::vector<uint16_t>{0x20, 0x24}));
        // An unnumbered report whose only byte is 0 is a whole report with nothing down.
        const Bytes idle = InputReport(c.form, false);
        EXPECT_EQ(d->getUsages(ReportType::Input, 0x0B, top, idle.data(), idle.size(), &usages, 32), hid::StatusSuccess);
        // The vector still held two usages from the call before, so getUsages has to replace its
        // content, not append to it.
        EXPECT_TRUE(usages.empty());
        // Too short a report is refused, not read past.
        EXPECT_EQ(d->getUsages(ReportType::Input, 0x0B, top, report.data(), report.size() - 1, &usages, 32),
                  hid::StatusInvalidReportLength);

        if (c.form.leds) {
            Bytes out = OutputReport(c.form, 0);
            // Starts from a report with the lights off. The usages are given in descending order,
            // which must not matter: 0x17 is off-hook and 0x2A on-line.
            EXPECT_EQ(d->setUsages(ReportType::Output, 0x08, top, {0x2A, 0x17}, out.data(), out.size()), hid::StatusSuccess);
            EXPECT_EQ(out, OutputReport(c.form, LedOnLine | LedOffHook));
            // 0x99 is not among the five declared LEDs.
            EXPECT_EQ(d->setUsages(ReportType::Output, 0x08, top, {0x99}, out.data(), out.size()), hid::StatusUsageNotFound);
        }
    }
}

TEST(HidDescriptor, ReportsOfOtherCollectionsAreNotTheTelephonyCollections)
{
    const HeadsetForm form{true, true, false, true, 0x05, true};
    const auto d = Parse(HeadsetDescriptor(form));
    ASSERT_TRUE(d);
    const std::vector<int> tops = d->topLevelCollections();
    // Fatal, because the lines below index the list up to 2.
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_EQ(d->collections()[size_t(tops[0])].usagePage, 0x0C);
    EXPECT_EQ(d->collections()[size_t(tops[2])].usagePage, 0xFF00);
    const int top = tops[1];
    std::vector<uint16_t> usages;
    // The first byte is the report number 3, the second has the volume-up bit set.
    const Bytes volumeUp = {0x03, 0x01};
    // The report is well formed but belongs to another collection, which is an error status of its
    // own and not an empty list of buttons.
    EXPECT_EQ(d->getUsages(hid::ReportType::Input, 0x0B, top, volumeUp.data(), volumeUp.size(), &usages, 32),
              hid::StatusIncompatibleReportId);
    EXPECT_EQ(d->getUsages(hid::ReportType::Input, 0x0C, tops[0], volumeUp.data(), volumeUp.size(), &usages, 32),
              hid::StatusSuccess);
    EXPECT_EQ(usages, (std::vector<uint16_t>{0xE9}));
    // The vendor collection's 8-byte values are values, not buttons.
    EXPECT_EQ(d->caps(tops[2]).numberInputValueCaps, 1);
    // Eight data bytes and the report number byte.
    EXPECT_EQ(d->caps(tops[2]).inputReportByteLength, 9);
}

TEST(HidDescriptor, ArrayOfTelephonyButtons)
{
    // Telephony buttons as an array: Usage Minimum 0x20 .. Maximum 0x2F, one 8-bit slot.
    const Bytes bytes = {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x15, 0x01, 0x25, 0x10, 0x19, 0x20, 0x29, 0x2F,
                         0x75, 0x08, 0x95, 0x01, 0x81, 0x00, 0xC0};
    const auto d = Parse(bytes);
    ASSERT_TRUE(d);
    const auto caps = d->buttonCaps(ReportType::Input, 0);
    // A range declared for an array gives one capability, unlike the headset's buttons above,
    // which give one each.
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_TRUE(caps[0].isRange);
    EXPECT_EQ(caps[0].usageMin, 0x20);
    EXPECT_EQ(caps[0].usageMax, 0x2F);
    std::vector<uint16_t> usages;
    // The slot holds an index that starts at the logical minimum 1, so the usage is 0x20 + slot -
    // 1: 0x01 gives 0x20 and 0x10 gives 0x2F. 0x00 and 0x11 lie outside the range 1 to 0x10 and
    // mean that no button is down, which is still a success.
    for (const auto& [slot, expected] : std::vector<std::pair<uint8_t, std::vector<uint16_t>>>{
             {0x00, {}}, {0x01, {0x20}}, {0x10, {0x2F}}, {0x11, {}}}) {
        const Bytes report = {slot};
        EXPECT_EQ(d->getUsages(ReportType::Input, 0x0B, 0, report.data(), report.size(), &usages, 32), hid::StatusSuccess);
        EXPECT_EQ(usages, expected) << int(slot);
    }
}

TEST(HidDescriptor, MalformedDescriptors)
{
    const Bytes headset = HeadsetDescriptor({});
    // After 0xFE come the data size, 3, and a tag, then the three data bytes; the parser has to
    // step over six bytes to reach the headset's first item.
    Bytes longItem = {0xFE, 0x03, 0x10, 0xAA, 0xBB, 0xCC};  // a long item is skipped whole
    Append(longItem, headset);
    Bytes deep;
    // 40 collections are opened here and 40 closed below, so the descriptor is balanced and its
    // depth alone is the reason to refuse it.
    for (int i = 0; i < 40; ++i)
        Append(deep, {0x09, 0x01, 0xA1, 0x00});
    for (int i = 0; i < 40; ++i)
        deep.push_back(0xC0);
    // Several rows start with a complete, closed telephony collection, so the bytes after it cause
    // the refusal. For example 0x26 announces two data bytes and one follows, and the long item
    // 0xFE 0x10 announces 16 bytes and one is left. The oversized report has 255-bit fields,
    // 0x2FFF (12287) of them, which makes 3133185 bits or about 390 kB.
    struct Case {
        const char* name;
        Bytes bytes;
        bool parses;
    } cases[] = {
        {"empty", {}, false},
        {"truncated in an item's data", Bytes(headset.begin(), headset.begin() + 9), false},
        {"truncated item at the end", {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0xC0, 0x26, 0xFF}, false},
        {"long item", longItem, true},
        {"long item running past the end", {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0xC0, 0xFE, 0x10, 0x10, 0x00}, false},
        {"long item header cut", {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0xC0, 0xFE, 0x10}, false},
        {"collection never closed", Bytes(headset.begin(), headset.end() - 1), false},
        {"nesting deeper than any device", deep, false},
        {"end collection without collection", {0xC0}, false},
        {"report id 0", {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x00, 0xC0}, false},
        {"pop without push", {0xB4, 0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0xC0}, false},
        {"usage range upside down", {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x19, 0x2F, 0x29, 0x20, 0xC0}, false},
        {"report larger than hidraw carries", {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x75, 0xFF, 0x96, 0xFF, 0x2F,
                                               0x81, 0x02, 0xC0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto d = Parse(c.bytes, &error);
        EXPECT_EQ(d.has_value(), c.parses) << error;
        if (!c.parses) {
            // A refusal must come with a reason, so an empty error text fails the test too.
            EXPECT_FALSE(error.empty());
        }
    }
    // Every cut of a sound descriptor is refused or parsed, and none reads past its end.
    for (const Bytes& sound : {headset, HeadsetDescriptor({true, true, false, true, 0x05, true}), longItem})
        for (size_t cut = 0; cut < sound.size(); ++cut)
            Parse(Bytes(sound.begin(), sound.begin() + long(cut)));
}
