// The system backend (hidraw ioctls) and the test hook's socket backend.
#include "platform/hid/HidBackend.h"

#include "platform/hid/HidSysfs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hid {

namespace {

class SystemBackend : public Backend
{
public:
    std::string root() const override { return {}; }

    int openNode(const std::string& path) override
    {
        return open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    }

    bool reportDescriptor(int fd, const std::string&, std::vector<uint8_t>* out) override
    {
        int size = 0;
        if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0)
            return false;
        hidraw_report_descriptor descriptor{};
        // The kernel reads this field to know how many bytes to copy, so the size is asked for
        // first and capped at what the value array holds.
        descriptor.size = uint32_t(std::min(size, HID_MAX_DESCRIPTOR_SIZE));
        if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0)
            return false;
        out->assign(descriptor.value, descriptor.value + descriptor.size);
        return true;
    }

    int featureReport(int fd, bool set, uint8_t* data, size_t length) override
    {
        // The length is part of the ioctl request number, so the request is built anew for each
        // call.
        return ioctl(fd, set ? HIDIOCSFEATURE(length) : HIDIOCGFEATURE(length), data);
    }
};

class SocketBackend : public Backend
{
public:
    explicit SocketBackend(std::string folder) : folder(std::move(folder)) {}

    std::string root() const override { return folder; }

    int openNode(const std::string& path) override
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The terminating null must fit too: with Linux's 108-byte sun_path the longest path is
        // 107 characters.
        if (path.size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // Sequenced packets keep message boundaries, so one read gives one report as on hidraw.
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // close() may overwrite errno, which the caller reads for the reason.
            const int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        return fd;
    }

    bool reportDescriptor(int, const std::string& path, std::vector<uint8_t>* out) override
    {
        const std::string device = hidDeviceFolderOfNode(folder, path);
        if (device.empty()) {
            errno = ENODEV;
            return false;
        }
        return readFileBytes(device + "/report_descriptor", out, HID_MAX_DESCRIPTOR_SIZE);
    }

    int featureReport(int, bool, uint8_t*, size_t) override
    {
        // Feature reports have no counterpart on the socket, so callers get a plain failure with a
        // reason.
        errno = EOPNOTSUPP;
        return -1;
    }

private:
    std::string folder;
};

std::unique_ptr<Backend>& current()
{
    static std::unique_ptr<Backend> instance;
    return instance;
}

} // namespace

std::unique_ptr<Backend> makeSocketBackend(const std::string& root)
{
    return std::make_unique<SocketBackend>(root);
}

Backend& backend()
{
    std::unique_ptr<Backend>& instance = current();
    if (!instance) {
        // Read only while no backend is set; an empty value counts as unset.
        const char* testRoot = getenv("VESKARA_TEST_HID_ROOT");
        if (testRoot && *testRoot)
            instance = makeSocketBackend(testRoot);
        else
            instance = std::make_unique<SystemBackend>();
    }
    return *instance;
}

void setBackend(std::unique_ptr<Backend> replacement)
{
    // Destroys the old backend, so a reference got earlier from backend() must not be used
    // afterwards.
    current() = std::move(replacement);
}

std::string hidDeviceFolderOfNode(const std::string& root, const std::string& nodePath)
{
    const size_t slash = nodePath.find_last_of('/');
    const std::string name = slash == std::string::npos ? nodePath : nodePath.substr(slash + 1);
    // These names would resolve to something other than a node's own entry. "/dev/hidraw3" gives
    // "hidraw3", looked up as <root>/sys/class/hidraw/hidraw3/device.
    if (name.empty() || name == "." || name == "..")
        return {};
    // The entry is a symbolic link; realpath follows it to the device's real folder and allocates
    // the result, which is freed below.
    char* resolved = realpath((root + "/sys/class/hidraw/" + name + "/device").c_str(), nullptr);
    if (!resolved)
        return {};
    std::string folder(resolved);
    free(resolved);
    return folder;
}

} // namespace hid
