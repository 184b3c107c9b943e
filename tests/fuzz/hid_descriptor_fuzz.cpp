// Fuzz target: the HID report-descriptor parser, then every query over what it parsed, with
// the rest of the input as a report.
#include "platform/hid/ReportDescriptor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte splits the input: descriptor, then one report.
    if (size < 1)
        return 0;
    const size_t descriptorSize = std::min<size_t>(size - 1, size_t(data[0]) * 4);
    const uint8_t* descriptor = data + 1;
    std::vector<uint8_t> report(descriptor + descriptorSize, data + size);
    const auto parsed = hid::ReportDescriptor::parse(descriptor, descriptorSize);
    if (!parsed)
        return 0;
    for (const int top : parsed->topLevelCollections()) {
        (void)parsed->caps(top);
        for (const auto type : {hid::ReportType::Input, hid::ReportType::Output, hid::ReportType::Feature}) {
            const auto buttons = parsed->buttonCaps(type, top);
            (void)parsed->valueCaps(type, top);
            for (const auto& button : buttons) {
                std::vector<uint16_t> usages;
                (void)parsed->getUsages(type, button.usagePage, top, report.data(), report.size(), &usages, 16);
                if (type == hid::ReportType::Input)
                    continue;
                std::vector<uint8_t> out = report;
                const std::vector<uint16_t> on{button.usageMin, button.usageMax, uint16_t(button.usageMax + 1)};
                (void)parsed->setUsages(type, button.usagePage, top, on, out.data(), out.size());
            }
        }
    }
    return 0;
}
