// The hidraw device nodes as sysfs describes them, read without opening any device: ids,
// strings, the USB interface and the report descriptor the kernel keeps for each device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hid {

struct NodeInfo {
    std::string path;       ///< the device node: <root>/dev/hidrawN
    std::string hidFolder;  ///< the HID device's sysfs folder
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t releaseNumber = 0;
    int interfaceNumber = -1;
    std::optional<std::wstring> manufacturer, product, serialNumber;
    std::vector<uint8_t> reportDescriptor;  ///< empty when it could not be read
};

/// Every hidraw node under <root>/sys/class/hidraw, in the order of their numbers.
std::vector<NodeInfo> listNodes(const std::string& root);
/// The node whose path is `path`, if it is listed.
std::optional<NodeInfo> findNode(const std::string& root, const std::string& path);

/// A whole file's bytes (false when it cannot be read); at most `limit` bytes.
bool readFileBytes(const std::string& path, std::vector<uint8_t>* out, size_t limit = 65536);
/// UTF-8 (as sysfs holds it) to wide characters; malformed bytes become U+FFFD.
std::wstring wideFromUtf8(const std::string& text);

} // namespace hid
