// A fake HID world for tests: a folder laid out as sysfs lays out hidraw devices (class link,
// HID device with uevent and report_descriptor, USB interface and device above it) and, for
// each device, its node under dev/ as a listening Unix sequenced-packet socket. The HID
// layer's test backend (VESKARA_TEST_HID_ROOT) connects to the node; each packet is one
// report, as hidraw reads and writes them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace hidtest {

struct FakeHidSpec {
    std::string name = "hidraw0";
    uint16_t bus = 0x03;  ///< 3 USB, 5 Bluetooth
    uint16_t vendorId = 0x0b0e;
    uint16_t productId = 0x245e;
    uint16_t releaseNumber = 0x0123;
    int interfaceNumber = 3;
    std::string manufacturer = "Veskara Test";
    std::string product = "Test Headset";
    std::string serial;  ///< empty: the device has none
    std::vector<uint8_t> descriptor;
};

/// One fake device node: the program's end connects, the test sends input reports and reads
/// the output reports the program wrote.
class FakeHidDevice
{
public:
    FakeHidDevice(std::string nodePath) : node(std::move(nodePath))
    {
        listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", node.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
            close(listener);
            listener = -1;
        }
    }
    ~FakeHidDevice()
    {
        disconnect();
        if (listener >= 0)
            close(listener);
    }
    FakeHidDevice(const FakeHidDevice&) = delete;
    FakeHidDevice& operator=(const FakeHidDevice&) = delete;

    bool listening() const { return listener >= 0; }
    const std::string& path() const { return node; }

    /// True once the program has opened the node (takes a waiting connection).
    bool connected()
    {
        if (peer < 0 && listener >= 0)
            peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }
    /// An input report as the device sends it.
    bool send(const std::vector<uint8_t>& report)
    {
        return connected() && ::send(peer, report.data(), report.size(), MSG_NOSIGNAL) == ssize_t(report.size());
    }
    /// The next output report the program wrote, waiting up to timeoutMs.
    std::optional<std::vector<uint8_t>> receive(int timeoutMs = 0)
    {
        if (!connected())
            return std::nullopt;
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
            return std::nullopt;
        std::vector<uint8_t> buffer(16384);
        const ssize_t n = recv(peer, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0)
            return std::nullopt;
        buffer.resize(size_t(n));
        return buffer;
    }
    /// Every output report waiting now.
    std::vector<std::vector<uint8_t>> receiveAll()
    {
        std::vector<std::vector<uint8_t>> all;
        while (auto report = receive(0))
            all.push_back(std::move(*report));
        return all;
    }
    /// The device goes away: the program's next read fails.
    void disconnect()
    {
        if (peer >= 0)
            close(peer);
        peer = -1;
    }

private:
    std::string node;
    int listener = -1;
    int peer = -1;
};

/// The fake root: <root>/sys and <root>/dev; removed with the object.
class FakeHidRoot
{
public:
    FakeHidRoot()
    {
        char pattern[] = "/tmp/vhid-XXXXXX";
        if (mkdtemp(pattern))
            folder = pattern;
        mkdirs(folder + "/sys/class/hidraw");
        mkdirs(folder + "/sys/devices");
        mkdirs(folder + "/dev");
    }
    ~FakeHidRoot()
    {
        for (FakeHidDevice* d : devices)
            delete d;
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }
    FakeHidRoot(const FakeHidRoot&) = delete;
    FakeHidRoot& operator=(const FakeHidRoot&) = delete;

    const std::string& path() const { return folder; }

    /// Lays out a device as sysfs does and listens on its node.
    FakeHidDevice& add(const FakeHidSpec& spec)
    {
        const int number = int(devices.size()) + 1;
        char hidName[64];
        snprintf(hidName, sizeof hidName, "%04X:%04X:%04X.%04X", spec.bus, spec.vendorId, spec.productId, number);
        std::string hidFolder;
        if (spec.bus == 0x03) {
            const std::string usb = folder + "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(number);
            const std::string interface = usb + "/1-" + std::to_string(number) + ":1." + std::to_string(spec.interfaceNumber);
            mkdirs(interface);
            char text[16];
            snprintf(text, sizeof text, "%04x\n", spec.vendorId);
            write(usb + "/idVendor", text);
            snprintf(text, sizeof text, "%04x\n", spec.productId);
            write(usb + "/idProduct", text);
            snprintf(text, sizeof text, "%04x\n", spec.releaseNumber);
            write(usb + "/bcdDevice", text);
            write(usb + "/manufacturer", spec.manufacturer + "\n");
            write(usb + "/product", spec.product + "\n");
            if (!spec.serial.empty())
                write(usb + "/serial", spec.serial + "\n");
            snprintf(text, sizeof text, "%02x\n", spec.interfaceNumber);
            write(interface + "/bInterfaceNumber", text);
            hidFolder = interface + "/" + hidName;
        } else {
            hidFolder = folder + "/sys/devices/virtual/misc/uhid/" + hidName;
        }
        mkdirs(hidFolder + "/hidraw/" + spec.name);
        char id[64];
        snprintf(id, sizeof id, "HID_ID=%04X:%08X:%08X\n", spec.bus, spec.vendorId, spec.productId);
        write(hidFolder + "/uevent", "DRIVER=hid-generic\n" + std::string(id) + "HID_NAME=" + spec.manufacturer + " "
                                         + spec.product + "\nHID_UNIQ=" + spec.serial + "\n");
        write(hidFolder + "/report_descriptor", std::string(spec.descriptor.begin(), spec.descriptor.end()));
        const std::string nodeFolder = hidFolder + "/hidraw/" + spec.name;
        write(nodeFolder + "/uevent", "MAJOR=242\nMINOR=" + std::to_string(number) + "\nDEVNAME=" + spec.name + "\n");
        symlink("../..", (nodeFolder + "/device").c_str());
        symlink(nodeFolder.c_str(), (folder + "/sys/class/hidraw/" + spec.name).c_str());
        devices.push_back(new FakeHidDevice(folder + "/dev/" + spec.name));
        return *devices.back();
    }

private:
    static void mkdirs(const std::string& path)
    {
        for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
            mkdir(path.substr(0, at).c_str(), 0755);
        mkdir(path.c_str(), 0755);
    }
    static void write(const std::string& path, const std::string& content)
    {
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
    }

    std::string folder;
    std::vector<FakeHidDevice*> devices;
};

} // namespace hidtest
