// HidBackend: where the HID layer finds devices and how it opens them. The system backend
// reads the machine's /sys and opens /dev/hidraw* with the hidraw ioctls. With the test hook
// VESKARA_TEST_HID_ROOT the layer instead reads <root>/sys and connects to the fake device
// nodes under <root>/dev, which are Unix sequenced-packet sockets (one packet a report);
// their report descriptor comes from the fake sysfs tree, where the kernel puts it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hid {

class Backend
{
public:
    virtual ~Backend() = default;
    /// The folder holding "sys" and "dev": empty for the machine's own.
    virtual std::string root() const = 0;
    /// Opens a device node for reading and writing. A descriptor, or -1 with errno set.
    virtual int openNode(const std::string& path) = 0;
    /// The node's report descriptor. false with errno set.
    virtual bool reportDescriptor(int fd, const std::string& path, std::vector<uint8_t>* out) = 0;
    /// Sends (set) or fetches a feature report; data[0] is the report number.
    /// Bytes transferred, or -1 with errno set.
    virtual int featureReport(int fd, bool set, uint8_t* data, size_t length) = 0;
};

/// The backend in use: the one set by setBackend, else the test hook's or the system's.
Backend& backend();
/// Replaces the backend (tests); null returns to the default. Not while devices are open.
void setBackend(std::unique_ptr<Backend> replacement);

/// The backend of the test hook: <root>/sys, socket nodes, descriptors from sysfs.
std::unique_ptr<Backend> makeSocketBackend(const std::string& root);

/// The sysfs folder of a device node's HID device ("…/0003:VVVV:PPPP.NNNN"), or empty.
std::string hidDeviceFolderOfNode(const std::string& root, const std::string& nodePath);

} // namespace hid
