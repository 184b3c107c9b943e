// ReportDescriptor: our parser of HID report descriptors. It finds the collections, the
// fields of the input, output and feature reports with their usages, report ids and bit
// positions, and answers what a HID parser answers: the capabilities of a top-level
// collection, its button and value capabilities, the buttons that are on in a report and
// setting buttons (LEDs) in a report to send.
//
// Report layout as Linux presents it: an input report read from hidraw starts with its
// report id only when the device numbers its reports; an output or feature report always
// starts with the report number (0 when the device has none), followed by the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hid {

enum class ReportType { Input = 0, Output = 1, Feature = 2 };

/// Results of the report operations, with the values a HID parser gives them.
enum Status : uint32_t {
    StatusSuccess = 0x00110000,
    StatusInvalidReportType = 0xC0110002,
    StatusInvalidReportLength = 0xC0110003,
    StatusUsageNotFound = 0xC0110004,
    StatusBufferTooSmall = 0xC0110007,
    StatusIncompatibleReportId = 0xC011000A,
};

/// What a top-level collection offers. Report byte lengths count the report-number byte.
struct Caps {
    uint16_t usage = 0;
    uint16_t usagePage = 0;
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
    uint16_t featureReportByteLength = 0;
    uint16_t numberLinkCollectionNodes = 0;
    uint16_t numberInputButtonCaps = 0;
    uint16_t numberInputValueCaps = 0;
    uint16_t numberInputDataIndices = 0;
    uint16_t numberOutputButtonCaps = 0;
    uint16_t numberOutputValueCaps = 0;
    uint16_t numberOutputDataIndices = 0;
    uint16_t numberFeatureButtonCaps = 0;
    uint16_t numberFeatureValueCaps = 0;
    uint16_t numberFeatureDataIndices = 0;
};

/// One usage, or one range of usages, of a report field: a button (1-bit variable or array
/// field) or a value. A single usage has usageMin == usageMax and isRange false.
struct FieldCaps {
    uint16_t usagePage = 0;
    uint8_t reportId = 0;
    bool isAlias = false;
    bool isRange = false;
    bool isStringRange = false;
    bool isDesignatorRange = false;
    bool isAbsolute = true;
    uint16_t usageMin = 0;
    uint16_t usageMax = 0;
    uint16_t linkCollection = 0;  ///< index of the collection within its top-level collection
    uint16_t dataIndexMin = 0;
    uint16_t dataIndexMax = 0;
    // Values only.
    uint16_t bitSize = 0;
    uint16_t reportCount = 0;
    int32_t logicalMin = 0;
    int32_t logicalMax = 0;
};

struct Collection {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint8_t type = 0;    ///< 0 physical, 1 application, 2 logical...
    int parent = -1;     ///< index into collections(), -1 for a top-level collection
    int topLevel = 0;    ///< index of its top-level collection
};

class ReportDescriptor
{
public:
    /// Parses a descriptor; nothing is read outside [data, data + size).
    /// @return nullopt for a malformed descriptor, with the reason in *error
    static std::optional<ReportDescriptor> parse(const uint8_t* data, size_t size, std::string* error = nullptr);

    /// True when the device numbers its reports (the descriptor has a Report ID item).
    bool usesReportIds() const { return numbered; }
    const std::vector<Collection>& collections() const { return allCollections; }
    /// Indices (into collections()) of the top-level collections, in descriptor order.
    std::vector<int> topLevelCollections() const;

    /// Capabilities of a top-level collection (an index from topLevelCollections()).
    Caps caps(int topLevel) const;
    std::vector<FieldCaps> buttonCaps(ReportType type, int topLevel) const;
    std::vector<FieldCaps> valueCaps(ReportType type, int topLevel) const;

    /// The buttons of usagePage that are on in a report of the top-level collection.
    /// At most `maximum` usages are stored; more gives StatusBufferTooSmall.
    Status getUsages(ReportType type, uint16_t usagePage, int topLevel, const uint8_t* report, size_t length,
                     std::vector<uint16_t>* usages, size_t maximum) const;
    /// Switches on the buttons `usages` of usagePage in an output or feature report whose
    /// first byte holds the report number; the other bits stay as they are.
    Status setUsages(ReportType type, uint16_t usagePage, int topLevel, const std::vector<uint16_t>& usages,
                     uint8_t* report, size_t length) const;

private:
    struct UsageRange {
        uint32_t min;  ///< page << 16 | usage
        uint32_t max;
    };
    struct Field {
        ReportType type;
        uint8_t reportId;
        uint32_t bitOffset;  ///< after the report-number byte
        uint16_t bitSize;
        uint16_t count;
        uint32_t flags;  ///< the main item's data: 1 constant, 2 variable, 4 relative...
        int32_t logicalMin;
        int32_t logicalMax;
        std::vector<UsageRange> usages;
        int collection;
        int topLevel;
        size_t firstCaps;  ///< its entries in caps[type]
        size_t capsCount;
        bool button;
    };
    struct Report {
        ReportType type;
        uint8_t id;
        uint32_t bits;
    };
    friend class DescriptorParser;

    uint32_t reportBits(ReportType type, uint8_t id) const;
    const Report* findReport(ReportType type, uint8_t id) const;
    /// The usage (page << 16 | id) of a field's element i, 0 when none.
    static uint32_t usageAt(const Field& field, uint32_t index);
    static uint32_t usageCount(const Field& field);

    bool numbered = false;
    std::vector<Collection> allCollections;
    std::vector<Field> fields;
    std::vector<Report> reports;
    std::vector<FieldCaps> allCaps[3];
    std::vector<int> capsTopLevel[3];
};

} // namespace hid
