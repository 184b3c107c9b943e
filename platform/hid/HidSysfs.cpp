// Reading sysfs: /sys/class/hidraw/hidrawN points at the node's folder, whose "device" is the
// HID device (uevent with HID_ID, HID_NAME, HID_UNIQ; report_descriptor). A USB device's
// interface (bInterfaceNumber) and device (idVendor, manufacturer, product, serial,
// bcdDevice) are folders above it.
#include "platform/hid/HidSysfs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace hid {

namespace {

// Resolves symbolic links to an absolute path, or gives nullopt when the path cannot be resolved.
// realpath allocates the buffer here, so it is copied and freed.
std::optional<std::string> RealPath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string result(resolved);
    free(resolved);
    return result;
}

// An unreadable file gives nullopt, while an empty one gives an empty string. Trailing line ends
// and NULs are dropped so that ParseHex and the string fields see the bare value.
std::optional<std::string> ReadText(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!readFileBytes(path, &bytes, 4096))
        return std::nullopt;
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// KEY=value lines of a uevent file.
std::string UeventValue(const std::string& uevent, const char* key)
{
    // The "=" belongs to the prefix, so a longer key that merely starts with this one does not
    // match.
    const std::string prefix = std::string(key) + "=";
    size_t start = 0;
    while (start < uevent.size()) {
        size_t end = uevent.find('\n', start);
        if (end == std::string::npos)
            end = uevent.size();
        // The comparison is anchored at the start of a line, so the key's text inside another
        // value is not taken. A match lies within the line, which keeps the length below from
        // wrapping.
        if (uevent.compare(start, prefix.size(), prefix) == 0)
            return uevent.substr(start + prefix.size(), end - start - prefix.size());
        start = end + 1;
    }
    return {};
}

std::optional<unsigned long> ParseHex(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // strtoul reports overflow through errno but does not reset it, so an older error must be
    // cleared first.
    errno = 0;
    char* end = nullptr;
    const unsigned long value = strtoul(text.c_str(), &end, 16);
    // Trailing characters make the whole text invalid: "12" gives 0x12, "12x" gives nullopt.
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Purely textual, so the folder must already be resolved. The empty result at the top ends the
// upward walk in ReadNode.
std::string Parent(const std::string& folder)
{
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : folder.substr(0, slash);
}

// Reads the trailing digits: "hidraw12" gives 12. A name without any gives UINT_MAX and so sorts
// behind the numbered ones.
unsigned NodeNumber(const std::string& name)
{
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9')
        --i;
    return i < name.size() ? unsigned(strtoul(name.c_str() + i, nullptr, 10)) : UINT_MAX;
}

std::optional<NodeInfo> ReadNode(const std::string& root, const std::string& name)
{
    const std::string sys = root + "/sys";
    // The class entry is a link. Resolving it, and "device" below, yields real folders whose
    // parents can be walked textually.
    const auto nodeFolder = RealPath(sys + "/class/hidraw/" + name);
    if (!nodeFolder)
        return std::nullopt;
    const auto hidFolder = RealPath(*nodeFolder + "/device");
    if (!hidFolder)
        return std::nullopt;
    NodeInfo info;
    info.hidFolder = *hidFolder;
    const std::string devName = UeventValue(ReadText(*nodeFolder + "/uevent").value_or(std::string()), "DEVNAME");
    // A DEVNAME containing ".." could lead out of the dev folder, so the entry's own name is used
    // instead.
    info.path = root + "/dev/" + (devName.empty() || devName.find("..") != std::string::npos ? name : devName);

    const std::string uevent = ReadText(*hidFolder + "/uevent").value_or(std::string());
    // HID_ID=bus:vendor:product, each hexadecimal.
    const std::string id = UeventValue(uevent, "HID_ID");
    unsigned long bus = 0;
    // For "0003:00001234:0000ABCD" the colons are at 4 and 13, giving bus 3, vendor 0x1234 and
    // product 0xABCD. Without two colons the ids stay 0.
    const size_t first = id.find(':'), second = id.find(':', first == std::string::npos ? 0 : first + 1);
    if (first != std::string::npos && second != std::string::npos) {
        bus = ParseHex(id.substr(0, first)).value_or(0);
        info.vendorId = uint16_t(ParseHex(id.substr(first + 1, second - first - 1)).value_or(0));
        info.productId = uint16_t(ParseHex(id.substr(second + 1)).value_or(0));
    }
    const std::string hidName = UeventValue(uevent, "HID_NAME");
    const std::string uniq = UeventValue(uevent, "HID_UNIQ");

    if (bus == 0x03) {  // USB: the interface and the device lie above the HID device
        // Resolved like hidFolder, so that comparing lengths is enough to stop the walk at the
        // devices folder.
        const std::string stop = RealPath(sys + "/devices").value_or(sys + "/devices");
        std::string interfaceFolder, usbFolder;
        for (std::string folder = Parent(*hidFolder); !folder.empty() && folder.size() > stop.size();
             folder = Parent(folder)) {
            // The walk goes upwards, so the nearest match is kept.
            if (interfaceFolder.empty() && Exists(folder + "/bInterfaceNumber"))
                interfaceFolder = folder;
            // Stopping at the first idVendor matters: a USB hub further up has one too, and its
            // strings would be wrong for this device.
            if (Exists(folder + "/idVendor")) {
                usbFolder = folder;
                break;
            }
        }
        if (!interfaceFolder.empty())
            if (const auto number = ParseHex(ReadText(interfaceFolder + "/bInterfaceNumber").value_or(std::string())))
                info.interfaceNumber = int(*number);
        if (!usbFolder.empty()) {
            info.releaseNumber = uint16_t(ParseHex(ReadText(usbFolder + "/bcdDevice").value_or(std::string())).value_or(0));
            if (const auto text = ReadText(usbFolder + "/manufacturer"))
                info.manufacturer = wideFromUtf8(*text);
            if (const auto text = ReadText(usbFolder + "/product"))
                info.product = wideFromUtf8(*text);
            if (const auto text = ReadText(usbFolder + "/serial"))
                info.serialNumber = wideFromUtf8(*text);
        }
    }
    // The HID layer's own name and serial fill in where no USB string was read, as for devices on
    // other buses.
    if (!info.product && !hidName.empty())
        info.product = wideFromUtf8(hidName);
    if (!info.serialNumber && !uniq.empty())
        info.serialNumber = wideFromUtf8(uniq);
    // The result is not checked: a node without a readable descriptor is still listed.
    readFileBytes(*hidFolder + "/report_descriptor", &info.reportDescriptor, 4096);
    return info;
}

} // namespace

// On a read error *out keeps the bytes read so far, and errno still tells the reason after the
// return.
bool readFileBytes(const std::string& path, std::vector<uint8_t>* out, size_t limit)
{
    out->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t buffer[4096];
    bool ok = true;
    while (out->size() < limit) {
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - out->size()));
        // A signal interrupted the read before any data came, so it is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        out->insert(out->end(), buffer, buffer + n);
    }
    // close may overwrite errno, which the caller may want to see.
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

std::wstring wideFromUtf8(const std::string& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the number of continuation bytes, -1 for a byte that
        // cannot lead. C3 A9 has one: 3 << 6 | 0x29 is U+00E9.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        uint32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // The last continuation byte must lie inside the text before the loop reads it.
        bool ok = extra >= 0 && i + size_t(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((next >> 6) != 2)
                ok = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out.push_back(L'\xFFFD');
            // Only one byte is skipped, so decoding resumes at the next one: a cut-off E2 82 gives
            // two replacement characters.
            ++i;
            continue;
        }
        out.push_back(wchar_t(code));
        i += size_t(extra) + 1;
    }
    return out;
}

// A folder that cannot be opened gives an empty list.
std::vector<NodeInfo> listNodes(const std::string& root)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir((root + "/sys/class/hidraw").c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // Ordering by number puts hidraw2 before hidraw10, which plain text order would not. Equal
    // numbers fall back to the name.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const unsigned na = NodeNumber(a), nb = NodeNumber(b);
        return na != nb ? na < nb : a < b;
    });
    std::vector<NodeInfo> nodes;
    for (const std::string& name : names)
        if (auto node = ReadNode(root, name))
            nodes.push_back(std::move(*node));
    return nodes;
}

// Paths are compared as text, so `path` must be spelled as ReadNode builds it. The match is moved
// out of the temporary list.
std::optional<NodeInfo> findNode(const std::string& root, const std::string& path)
{
    for (NodeInfo& node : listNodes(root))
        if (node.path == path)
            return std::move(node);
    return std::nullopt;
}

} // namespace hid
