// ReportDescriptor: the item parser and the report operations.
#include "platform/hid/ReportDescriptor.h"

#include <algorithm>

namespace hid {

namespace {

// Limits a sound descriptor stays far below; a hostile one meets them first.
constexpr int kMaxDepth = 32;
// Also keeps collection indices well within the 16 bits of linkCollection.
constexpr size_t kMaxCollections = 1024;
constexpr size_t kMaxGlobalStack = 16;
// Counts entries gathered for one main item; a whole range is one entry.
constexpr size_t kMaxUsages = 4096;
constexpr uint32_t kMaxReportSize = 256;    // bits of one field element
// With kMaxReportSize this bounds a field to 256 * 12288 = 3145728 bits, so the 32-bit product in
// field() cannot overflow.
constexpr uint32_t kMaxReportCount = 12288;
// One more byte for the report number makes 16384, which still fits the 16-bit lengths in Caps.
constexpr uint32_t kMaxReportBytes = 16383; // hidraw's buffer without the report number

// The values of the prefix byte's two type bits. The fourth value, 3, is reserved, and run()
// passes over such items.
enum ItemType { Main = 0, Global = 1, Local = 2 };

// State that stays in force from one main item to the next and is saved and restored as a whole by
// Push and Pop.
struct Globals {
    uint16_t usagePage = 0;
    // The limits stay raw, with their item's byte count, because how the maximum is read depends
    // on the minimum's sign. field() decides once both are known.
    uint32_t logicalMinRaw = 0, logicalMaxRaw = 0;
    uint8_t logicalMinSize = 0, logicalMaxSize = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// The item's length tells where the sign bit is: 0xFF in one byte is -1, but in two bytes (0x00FF)
// it is 255.
int32_t SignExtend(uint32_t value, uint8_t bytes)
{
    switch (bytes) {
    case 1: return int8_t(value);
    case 2: return int16_t(value);
    default: return int32_t(value);
    }
}

// Bits count from the lowest of each byte and may cross bytes: 4 bits at offset 6 of C0 01 give 7.
// Past 32 bits the rest is ignored. There is no length check here; getUsages and setUsages check
// the report's length first.
uint32_t ReadBits(const uint8_t* data, uint32_t bitOffset, uint32_t bits)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < bits && i < 32; ++i) {
        const uint32_t bit = bitOffset + i;
        if (data[bit / 8] & (1u << (bit % 8)))
            value |= 1u << i;
    }
    return value;
}

// The counterpart of ReadBits. It clears as well as sets bits, so an old value is fully replaced
// (up to 32 bits), while neighbouring fields in the same bytes are kept.
void WriteBits(uint8_t* data, uint32_t bitOffset, uint32_t bits, uint32_t value)
{
    for (uint32_t i = 0; i < bits && i < 32; ++i) {
        const uint32_t bit = bitOffset + i;
        if (value & (1u << i))
            data[bit / 8] |= uint8_t(1u << (bit % 8));
        else
            data[bit / 8] &= uint8_t(~(1u << (bit % 8)));
    }
}

} // namespace

// Reads the items in one pass and fills the ReportDescriptor it refers to. Global items change
// `globals`, local items gather usages, and a main item turns both into a collection or field.
// After a failure the output is half filled, so parse() discards it.
class DescriptorParser
{
public:
    explicit DescriptorParser(ReportDescriptor& out) : d(out) {}

    // Each item starts with a prefix byte holding size, type and tag. For 75 08 the size is 1, the
    // type Global, the tag 7 and the value 8: a report size of 8 bits. The first bad item ends the
    // parse.
    bool run(const uint8_t* data, size_t size)
    {
        size_t pos = 0;
        while (pos < size) {
            const uint8_t prefix = data[pos];
            if (prefix == 0xFE) {  // long item: size, tag, data; no long items are defined
                if (size - pos < 3)
                    return fail("truncated long item");
                const size_t length = data[pos + 1];
                // Subtracting from the size, after the check above, avoids a sum that could wrap.
                if (size - pos - 3 < length)
                    return fail("truncated long item");
                pos += 3 + length;
                continue;
            }
            // The size code 3 means four bytes, not three.
            static const uint8_t kSizes[4] = {0, 1, 2, 4};
            const size_t length = kSizes[prefix & 3];
            if (size - pos - 1 < length)
                return fail("truncated item");
            uint32_t value = 0;
            // Item data is little-endian; an item without data has the value 0.
            for (size_t i = 0; i < length; ++i)
                value |= uint32_t(data[pos + 1 + i]) << (8 * i);
            pos += 1 + length;
            const int type = (prefix >> 2) & 3;
            const int tag = prefix >> 4;
            bool ok = true;
            if (type == Main)
                ok = mainItem(tag, value);
            else if (type == Global)
                ok = globalItem(tag, value, uint8_t(length));
            else if (type == Local)
                ok = localItem(tag, value, uint8_t(length));
            if (!ok)
                return false;
        }
        // Each collection must be closed by the end of the data.
        if (!open.empty())
            return fail("collection never closed");
        return true;
    }

    // The reason for the failure, set by fail(); meaningful once run() has returned false.
    std::string error;

private:
    bool fail(const char* why)
    {
        error = why;
        return false;
    }

    // A four-byte usage carries its own page in the upper half; a shorter one takes the current
    // page. Usage 0x30 on page 1 becomes 0x00010030.
    uint32_t extended(uint32_t value, uint8_t length) const
    {
        return length == 4 ? value : (uint32_t(globals.usagePage) << 16) | (value & 0xFFFF);
    }

    // A single usage is stored as a range with equal ends, so later code handles one form.
    bool addUsage(uint32_t min, uint32_t max)
    {
        // Inside a delimiter set just the first usage is stored. Storing the aliases too would
        // shift the usages of the elements after it.
        if (delimiterDepth > 0 && delimiterUsages++ > 0)
            return true;  // an alias of the set's first usage
        if (usages.size() >= kMaxUsages)
            return fail("too many usages");
        usages.push_back({min, max});
        return true;
    }

    bool localItem(int tag, uint32_t value, uint8_t length)
    {
        switch (tag) {
        case 0:  // Usage
            return addUsage(extended(value, length), extended(value, length));
        case 1:  // Usage Minimum
            // Kept until the matching maximum arrives, which adds both as one range.
            usageMin = extended(value, length);
            haveMin = true;
            return true;
        case 2: {  // Usage Maximum
            if (!haveMin)
                return fail("usage maximum without minimum");
            const uint32_t max = extended(value, length);
            haveMin = false;
            // Both ends must lie on one page and in order. This caps a range at 65536 usages, so
            // max - min + 1 cannot wrap.
            if (max < usageMin || (max >> 16) != (usageMin >> 16))
                return fail("bad usage range");
            return addUsage(usageMin, max);
        }
        case 10:  // Delimiter: 1 opens a set of aliases, 0 closes it
            if (value == 1) {
                if (delimiterDepth > 0)
                    return fail("nested delimiter");
                delimiterDepth = 1;
                delimiterUsages = 0;
            } else if (value == 0) {
                if (delimiterDepth == 0)
                    return fail("delimiter closed but not opened");
                delimiterDepth = 0;
            }
            return true;
        default:  // designators and strings: not used
            return true;
        }
    }

    bool globalItem(int tag, uint32_t value, uint8_t length)
    {
        switch (tag) {
        case 0: globals.usagePage = uint16_t(value); return true;
        case 1: globals.logicalMinRaw = value; globals.logicalMinSize = length; return true;
        case 2: globals.logicalMaxRaw = value; globals.logicalMaxSize = length; return true;
        case 7:
            // Checked here, before field() multiplies size and count.
            if (value > kMaxReportSize)
                return fail("report size too large");
            globals.reportSize = value;
            return true;
        case 8:
            // Id 0 is kept for reports without a number, the default in Globals.
            if (value == 0 || value > 255)
                return fail("bad report id");
            globals.reportId = uint8_t(value);
            // One report id makes the whole descriptor numbered; getUsages then expects a number
            // byte in input reports.
            d.numbered = true;
            return true;
        case 9:
            if (value > kMaxReportCount)
                return fail("report count too large");
            globals.reportCount = value;
            return true;
        case 10:
            if (stack.size() >= kMaxGlobalStack)
                return fail("push stack full");
            // Saves a copy of all global values; the current ones stay in force.
            stack.push_back(globals);
            return true;
        case 11:
            if (stack.empty())
                return fail("pop without push");
            // Brings back everything saved, the report id and usage page included.
            globals = stack.back();
            stack.pop_back();
            return true;
        default:  // physical range, units: not used
            return true;
        }
    }

    // Local items apply to the next main item alone. Without this a field would inherit the usages
    // of the collection or field before it.
    void clearLocals()
    {
        usages.clear();
        haveMin = false;
        delimiterDepth = 0;
    }

    bool mainItem(int tag, uint32_t value)
    {
        bool ok = true;
        switch (tag) {
        case 8: ok = field(ReportType::Input, value); break;
        case 9: ok = field(ReportType::Output, value); break;
        case 11: ok = field(ReportType::Feature, value); break;
        case 10: {  // Collection
            if (open.size() >= size_t(kMaxDepth))
                return fail("collections nested too deep");
            if (d.allCollections.size() >= kMaxCollections)
                return fail("too many collections");
            Collection c;
            // The first usage names the collection. Without one it gets usage 0 on the current
            // page.
            const uint32_t usage = usages.empty() ? uint32_t(globals.usagePage) << 16 : usages.front().min;
            c.usagePage = uint16_t(usage >> 16);
            c.usage = uint16_t(usage);
            c.type = uint8_t(value);
            c.parent = open.empty() ? -1 : open.back();
            // A collection opened at the outermost level is its own top level, and nested ones
            // inherit it: with 0 open, collections 1 and 2 inside it also get 0.
            c.topLevel = open.empty() ? int(d.allCollections.size()) : d.allCollections[size_t(open.back())].topLevel;
            // The index is taken before the push below, when the size still equals the new
            // collection's index.
            open.push_back(int(d.allCollections.size()));
            d.allCollections.push_back(c);
            break;
        }
        case 12:  // End Collection
            if (open.empty())
                return fail("end collection without collection");
            open.pop_back();
            break;
        default:
            break;
        }
        // Runs after field() has copied the usages. The early returns above may skip it because
        // they end the parse.
        clearLocals();
        return ok;
    }

    bool field(ReportType type, uint32_t flags)
    {
        const uint32_t bits = globals.reportSize * globals.reportCount;
        ReportDescriptor::Report* report = nullptr;
        // Type and id together identify a report, so an input and an output report with id 1 grow
        // separately.
        for (ReportDescriptor::Report& r : d.reports)
            if (r.type == type && r.id == globals.reportId)
                report = &r;
        if (!report) {
            d.reports.push_back({type, globals.reportId, 0});
            report = &d.reports.back();
        }
        // A field starts where the report's earlier fields of any collection end.
        const uint32_t offset = report->bits;
        if ((offset + bits + 7) / 8 > kMaxReportBytes)
            return fail("report too long");
        // Padding must be counted before the return below, or the fields after it would be read at
        // the wrong offset.
        report->bits += bits;
        // Padding and fields outside any collection carry nothing a caller can use.
        if (bits == 0 || (flags & 1) || open.empty())
            return true;

        ReportDescriptor::Field f;
        f.type = type;
        f.reportId = globals.reportId;
        f.bitOffset = offset;
        f.bitSize = uint16_t(globals.reportSize);
        f.count = uint16_t(globals.reportCount);
        f.flags = flags;
        f.logicalMin = SignExtend(globals.logicalMinRaw, globals.logicalMinSize);
        // The maximum is signed only when the minimum is negative (0..255 in one byte is common).
        f.logicalMax = f.logicalMin < 0 ? SignExtend(globals.logicalMaxRaw, globals.logicalMaxSize)
                                        : int32_t(globals.logicalMaxRaw);
        f.usages = usages;
        // Guarantees at least one usage per field, which the count - 1 in getUsages relies on.
        if (f.usages.empty())
            f.usages.push_back({uint32_t(globals.usagePage) << 16, uint32_t(globals.usagePage) << 16});
        f.collection = open.back();
        f.topLevel = d.allCollections[size_t(f.collection)].topLevel;
        const bool variable = flags & 2;
        // Arrays, whose slots name the active usages, and one-bit variable fields are buttons;
        // wider variable fields are values.
        f.button = !variable || f.bitSize == 1;
        // Must come before the move, as it records the field's range of caps entries in f.
        addCaps(f, variable);
        d.fields.push_back(std::move(f));
        return true;
    }

    // One entry per usage or range; a variable field's usages past its count carry no data.
    void addCaps(ReportDescriptor::Field& f, bool variable)
    {
        // The type selects the per-type tables, which all follow the order input, output, feature.
        const int t = int(f.type);
        std::vector<FieldCaps>& caps = d.allCaps[t];
        // A field's entries are appended together, so a start and a count are enough to find them
        // again in allCaps.
        f.firstCaps = caps.size();
        uint32_t remaining = f.count;
        for (size_t i = 0; i < f.usages.size(); ++i) {
            const auto& range = f.usages[i];
            uint32_t max = range.max;
            uint32_t covers = max - range.min + 1;
            if (variable) {
                if (remaining == 0)
                    break;
                // A range longer than the fields left is cut: usages 1 to 8 with a count of 5
                // become 1 to 5.
                if (covers > remaining) {
                    covers = remaining;
                    max = range.min + covers - 1;
                }
                // The last usage stands for every field left.
                const bool last = i + 1 == f.usages.size() || covers == remaining;
                // Two single usages with a count of 4 give entries covering 1 and 3 fields.
                const uint32_t fieldsCovered = last ? remaining : covers;
                remaining -= fieldsCovered;
                FieldCaps c = makeCaps(f, range.min, max, uint16_t(fieldsCovered));
                caps.push_back(c);
            } else {
                // In an array any slot can report any of the usages, so each entry carries the
                // full count.
                caps.push_back(makeCaps(f, range.min, max, f.count));
            }
            // Kept parallel to allCaps: one element for each entry.
            d.capsTopLevel[t].push_back(f.topLevel);
            FieldCaps& c = caps.back();
            // Each usage takes one index, counted separately per report type: if usages 1 to 8 get
            // 0 to 7, the next entry starts at 8.
            c.dataIndexMin = nextDataIndex[t];
            nextDataIndex[t] = uint16_t(nextDataIndex[t] + (c.usageMax - c.usageMin) + 1);
            c.dataIndexMax = uint16_t(nextDataIndex[t] - 1);
        }
        f.capsCount = caps.size() - f.firstCaps;
    }

    // Both ends are full usages on one page, so the page is taken from min and the ids from the
    // lower halves.
    FieldCaps makeCaps(const ReportDescriptor::Field& f, uint32_t min, uint32_t max, uint16_t count) const
    {
        FieldCaps c;
        c.usagePage = uint16_t(min >> 16);
        c.reportId = f.reportId;
        c.isRange = min != max;
        // Flag bit 2 marks a relative field.
        c.isAbsolute = !(f.flags & 4);
        c.usageMin = uint16_t(min);
        c.usageMax = uint16_t(max);
        // Counted from the top-level collection, which is 0 itself: collection 5 under top level 3
        // gives 2. Nested collections are stored after their top level, so this is not negative.
        c.linkCollection = uint16_t(f.collection - f.topLevel);
        c.bitSize = f.bitSize;
        c.reportCount = count;
        c.logicalMin = f.logicalMin;
        c.logicalMax = f.logicalMax;
        return c;
    }

    // Owned by the caller and must outlive the parser.
    ReportDescriptor& d;
    Globals globals;
    std::vector<Globals> stack;
    std::vector<ReportDescriptor::UsageRange> usages;
    uint32_t usageMin = 0;
    bool haveMin = false;
    int delimiterDepth = 0;
    int delimiterUsages = 0;
    // The collections now open, innermost last. Indices are used because allCollections may move
    // its elements as it grows.
    std::vector<int> open;
    uint16_t nextDataIndex[3] = {0, 0, 0};
};

std::optional<ReportDescriptor> ReportDescriptor::parse(const uint8_t* data, size_t size, std::string* error)
{
    ReportDescriptor d;
    DescriptorParser parser(d);
    // Null with size 0 passes this test, reads no items and then fails as having no collection.
    if (!data && size > 0) {
        if (error)
            *error = "no data";
        return std::nullopt;
    }
    if (!parser.run(data, size)) {
        if (error)
            *error = parser.error;
        return std::nullopt;
    }
    // Fields outside collections are not recorded, so such a descriptor would offer nothing to
    // use.
    if (d.allCollections.empty()) {
        if (error)
            *error = "no collection";
        return std::nullopt;
    }
    return d;
}

// The returned indices, in descriptor order, are what caps(), getUsages() and the others take as
// topLevel.
std::vector<int> ReportDescriptor::topLevelCollections() const
{
    std::vector<int> list;
    for (size_t i = 0; i < allCollections.size(); ++i)
        if (allCollections[i].parent < 0)
            list.push_back(int(i));
    return list;
}

// Null when the descriptor has no such report. The pointer goes into this object's own list.
const ReportDescriptor::Report* ReportDescriptor::findReport(ReportType type, uint8_t id) const
{
    for (const Report& r : reports)
        if (r.type == type && r.id == id)
            return &r;
    return nullptr;
}

// Counts padding but not the report-number byte; 0 for an unknown report.
uint32_t ReportDescriptor::reportBits(ReportType type, uint8_t id) const
{
    const Report* r = findReport(type, id);
    return r ? r->bits : 0;
}

Caps ReportDescriptor::caps(int topLevel) const
{
    Caps c;
    // An index out of range gives default Caps rather than an error.
    if (topLevel < 0 || size_t(topLevel) >= allCollections.size())
        return c;
    const Collection& top = allCollections[size_t(topLevel)];
    c.usagePage = top.usagePage;
    c.usage = top.usage;
    // The top-level collection is counted too, since its topLevel is its own index.
    for (const Collection& other : allCollections)
        if (other.topLevel == topLevel)
            ++c.numberLinkCollectionNodes;
    // Tables indexed by report type, so one loop fills the input, output and feature members.
    uint16_t* lengths[3] = {&c.inputReportByteLength, &c.outputReportByteLength, &c.featureReportByteLength};
    uint16_t* buttons[3] = {&c.numberInputButtonCaps, &c.numberOutputButtonCaps, &c.numberFeatureButtonCaps};
    uint16_t* values[3] = {&c.numberInputValueCaps, &c.numberOutputValueCaps, &c.numberFeatureValueCaps};
    uint16_t* indices[3] = {&c.numberInputDataIndices, &c.numberOutputDataIndices, &c.numberFeatureDataIndices};
    for (const Field& f : fields) {
        if (f.topLevel != topLevel)
            continue;
        const int t = int(f.type);
        // The number byte is counted even for unnumbered reports: 20 bits give 1 + 3 = 4 bytes.
        // The longest report of a type decides its length.
        const uint32_t bytes = 1 + (reportBits(f.type, f.reportId) + 7) / 8;
        *lengths[t] = uint16_t(std::max<uint32_t>(*lengths[t], bytes));
        // One field can add several caps entries, and each entry adds as many data indices as it
        // has usages.
        for (size_t i = f.firstCaps; i < f.firstCaps + f.capsCount; ++i) {
            const FieldCaps& fc = allCaps[t][i];
            ++*(f.button ? buttons[t] : values[t]);
            *indices[t] = uint16_t(*indices[t] + fc.usageMax - fc.usageMin + 1);
        }
    }
    return c;
}

// Entries come in the order of the fields. A topLevel that matches no field gives an empty list.
std::vector<FieldCaps> ReportDescriptor::buttonCaps(ReportType type, int topLevel) const
{
    std::vector<FieldCaps> list;
    for (const Field& f : fields)
        if (f.type == type && f.topLevel == topLevel && f.button)
            list.insert(list.end(), allCaps[int(type)].begin() + long(f.firstCaps),
                        allCaps[int(type)].begin() + long(f.firstCaps + f.capsCount));
    return list;
}

// Picks the fields buttonCaps leaves out, so together the two lists hold each entry of a type and
// collection once.
std::vector<FieldCaps> ReportDescriptor::valueCaps(ReportType type, int topLevel) const
{
    std::vector<FieldCaps> list;
    for (const Field& f : fields)
        if (f.type == type && f.topLevel == topLevel && !f.button)
            list.insert(list.end(), allCaps[int(type)].begin() + long(f.firstCaps),
                        allCaps[int(type)].begin() + long(f.firstCaps + f.capsCount));
    return list;
}

// The parser's limits keep the sum within 32 bits: 4096 ranges of at most 65536 usages are 2^28.
uint32_t ReportDescriptor::usageCount(const Field& field)
{
    uint32_t n = 0;
    for (const UsageRange& r : field.usages)
        n += r.max - r.min + 1;
    return n;
}

// Numbers the usages through all ranges in order: with 1 to 3 and then 10, index 2 gives 3 and
// index 3 gives 10. The result includes the page; an index past the end gives 0.
uint32_t ReportDescriptor::usageAt(const Field& field, uint32_t index)
{
    for (const UsageRange& r : field.usages) {
        const uint32_t n = r.max - r.min + 1;
        if (index < n)
            return r.min + index;
        index -= n;
    }
    return 0;
}

Status ReportDescriptor::getUsages(ReportType type, uint16_t usagePage, int topLevel, const uint8_t* report,
                                   size_t length, std::vector<uint16_t>* usages, size_t maximum) const
{
    // Cleared first, so no older usages remain even when an error is returned.
    usages->clear();
    // hidraw hands over an unnumbered input report without a report-number byte.
    const bool idByte = type != ReportType::Input || numbered;
    if (!report || (idByte && length < 1))
        return StatusInvalidReportLength;
    // Without a number byte the id is 0, which is what the parser gives fields of unnumbered
    // reports.
    const uint8_t id = idByte ? report[0] : 0;
    const uint8_t* data = report + (idByte ? 1 : 0);
    const size_t dataLength = length - (idByte ? 1 : 0);

    // These tell two failures apart: the page has buttons in the collection but not in this report
    // (wrong report id), or nowhere in the collection (usage not found).
    bool pageInCollection = false, reportInCollection = false, pageInReport = false;
    for (const Field& f : fields) {
        if (f.type != type || f.topLevel != topLevel)
            continue;
        bool onPage = false;
        for (const UsageRange& r : f.usages)
            onPage |= (r.min >> 16) == usagePage;
        pageInCollection |= f.button && onPage;
        if (f.reportId == id) {
            reportInCollection = true;
            pageInReport |= f.button && onPage;
        }
    }
    if (!reportInCollection)
        return pageInCollection ? StatusIncompatibleReportId : StatusUsageNotFound;
    if (!pageInReport)
        return pageInCollection ? StatusIncompatibleReportId : StatusUsageNotFound;
    // One check covers the reads below, because each field lies within its report's bits.
    if (dataLength < (reportBits(type, id) + 7) / 8)
        return StatusInvalidReportLength;

    Status status = StatusSuccess;
    auto add = [&](uint32_t usage) {
        // Usage id 0 means no button, as in an idle keyboard slot.
        if (usage >> 16 != usagePage || (usage & 0xFFFF) == 0)
            return;
        // The scan goes on, but the list keeps its first `maximum` usages and the status stays
        // StatusBufferTooSmall.
        if (usages->size() >= maximum) {
            status = StatusBufferTooSmall;
            return;
        }
        usages->push_back(uint16_t(usage));
    };
    for (const Field& f : fields) {
        if (f.type != type || f.topLevel != topLevel || f.reportId != id || !f.button)
            continue;
        const bool variable = f.flags & 2;
        const uint32_t count = usageCount(f);
        for (uint32_t i = 0; i < f.count; ++i) {
            const uint32_t raw = ReadBits(data, f.bitOffset + i * f.bitSize, f.bitSize);
            if (variable) {
                // When there are more elements than usages, the last usage stands for the rest, as
                // in addCaps. With 2 usages, elements 1, 2 and 3 all give index 1.
                if (raw)
                    add(usageAt(f, std::min(i, count - 1)));
                continue;
            }
            int64_t value = raw;
            // Sign-extends when the field's range goes below zero: 0xFF in 8 bits becomes 255 -
            // 256 = -1.
            if (f.logicalMin < 0 && f.bitSize < 32 && (raw & (1u << (f.bitSize - 1))))
                value = int64_t(raw) - (int64_t(1) << f.bitSize);
            if (value < f.logicalMin || value > f.logicalMax)
                continue;  // an empty array slot
            // Array values count from the logical minimum: with a minimum of 1, the value 3 is
            // index 2, the third usage.
            const int64_t index = value - f.logicalMin;
            // A value can be in the logical range and still have no usage behind it; it is
            // skipped.
            if (index < int64_t(count))
                add(usageAt(f, uint32_t(index)));
        }
    }
    return status;
}

// Adds the usages to the report as it stands and does not clear it first, so the caller prepares
// the buffer. If a usage fails, the ones before it in the list stay set.
Status ReportDescriptor::setUsages(ReportType type, uint16_t usagePage, int topLevel,
                                   const std::vector<uint16_t>& usages, uint8_t* report, size_t length) const
{
    if (type == ReportType::Input)
        return StatusInvalidReportType;
    if (!report || length < 1)
        return StatusInvalidReportLength;
    // The caller must put the report id in the first byte, 0 for an unnumbered report; the field
    // data starts after it.
    const uint8_t id = report[0];
    bool reportInCollection = false;
    for (const Field& f : fields)
        reportInCollection |= f.type == type && f.topLevel == topLevel && f.reportId == id;
    if (!reportInCollection)
        return StatusIncompatibleReportId;
    // Checked once before any write, so WriteBits stays inside the buffer.
    if (length - 1 < (reportBits(type, id) + 7) / 8)
        return StatusInvalidReportLength;
    uint8_t* data = report + 1;

    // Each usage goes to the first field that can take it; a field that cannot is passed over for
    // the next.
    for (const uint16_t usage : usages) {
        const uint32_t wanted = (uint32_t(usagePage) << 16) | usage;
        bool done = false;
        for (const Field& f : fields) {
            if (done)
                break;
            if (f.type != type || f.topLevel != topLevel || f.reportId != id || !f.button)
                continue;
            const uint32_t count = usageCount(f);
            uint32_t index = 0;
            bool found = false;
            // The search compares page and id together, and the index found is the usage's place
            // across all ranges of the field.
            for (; index < count; ++index)
                if (usageAt(f, index) == wanted) {
                    found = true;
                    break;
                }
            if (!found)
                continue;
            if (f.flags & 2) {
                // In a variable field the index is also the element's position, so a usage past
                // the count has no bit of its own here.
                if (index < f.count) {
                    WriteBits(data, f.bitOffset + index * f.bitSize, f.bitSize, 1);
                    done = true;
                }
                continue;
            }
            // An array: the first empty slot takes the usage's index.
            for (uint32_t slot = 0; slot < f.count && !done; ++slot) {
                const uint32_t at = f.bitOffset + slot * f.bitSize;
                // A slot is taken when its value maps to a usage with a nonzero id. In a zeroed
                // report with logical minimum 0 and usages from 0, setting 4 and then 5 fills
                // slots 0 and 1.
                const int64_t value = ReadBits(data, at, f.bitSize);
                if (value >= f.logicalMin && value <= f.logicalMax && value - f.logicalMin < int64_t(count)
                    && (usageAt(f, uint32_t(value - f.logicalMin)) & 0xFFFF) != 0)
                    continue;
                // Stores the index shifted by the logical minimum, the reverse of the lookup in
                // getUsages.
                WriteBits(data, at, f.bitSize, uint32_t(f.logicalMin + int64_t(index)));
                done = true;
            }
        }
        // Also the answer when the usage exists but the slots of its arrays are all taken.
        if (!done)
            return StatusUsageNotFound;
    }
    return StatusSuccess;
}

} // namespace hid
