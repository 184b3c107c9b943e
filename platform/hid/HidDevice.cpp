// The hidapi functions over hidraw (through the backend) and the device record. Every function
// that fails records the system's message for hid_error; the enumeration skips what it
// cannot read and never fails as a whole.
#include "platform/hid/HidDevice.h"

#include "platform/hid/HidBackend.h"
#include "platform/hid/HidSysfs.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

// Implements the hidapi calls on top of the backend, with one heap record per open device.
// hid_open picks a path from hid_enumerate's list and passes it to hid_open_path, which opens the
// node, parses its report descriptor and stores the capabilities and strings, so later queries
// need no device access. Reports then move through poll, read and write on the non-blocking
// descriptor. Failures end in SetError, which keeps the text in the record or, when there is none,
// in a per-thread variable. The caller owns the record until hid_close.
struct hid_device_ {
    int fd = -1;
    // Only chooses the timeout hid_read passes on; the descriptor itself stays non-blocking either
    // way.
    bool blocking = true;
    int inputReportLength = 0;
    // Allocated with malloc and replaced by the next error, so a pointer from hid_error lasts only
    // until then or until hid_close.
    wchar_t* lastErrorText = nullptr;
    // Those of the first top-level collection only, even when the device has several.
    hid::Caps caps;
    std::optional<hid::ReportDescriptor> descriptor;
    std::optional<std::wstring> manufacturer, product, serialNumber;
};

namespace {

wchar_t* CopyWide(const std::wstring& text)
{
    // malloc, not new, because the list and the record release their texts with free. A failed
    // allocation gives null.
    auto* copy = static_cast<wchar_t*>(malloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy)
        wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

wchar_t* CopyWide(const std::optional<std::wstring>& text)
{
    // A missing text becomes NULL, while a present but empty one becomes an allocated empty
    // string.
    return text ? CopyWide(*text) : nullptr;
}

std::string SystemMessage(int error)
{
    char buffer[256];
    // This is the GNU form, which may return a static text and leave the buffer untouched, so the
    // returned pointer is what counts.
    return strerror_r(error, buffer, sizeof buffer);
}

// The error of an open that failed: there is no record to keep it in.
thread_local std::wstring openError;

void SetError(hid_device* dev, const std::string& text)
{
    if (!dev) {
        openError = hid::wideFromUtf8(text);
        return;
    }
    free(dev->lastErrorText);
    dev->lastErrorText = CopyWide(hid::wideFromUtf8(text));
}

void SetSystemError(hid_device* dev, int error)
{
    SetError(dev, SystemMessage(error));
}

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped at 0 because poll takes a negative timeout as no limit. Part milliseconds are cut
    // off, so 0.4 ms left counts as 0.
    return left.count() > 0 ? int(left.count()) : 0;
}

// Writes once the node takes it. timeoutMs -1 waits without limit. The error number, or 0.
int WriteNode(int fd, const unsigned char* data, size_t length, int timeoutMs, ssize_t* written)
{
    // Fixed once, so retries after signals or a busy node do not stretch the wait. It is not used
    // when timeoutMs is negative.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // The write comes before any look at the clock, so a timeout of 0 still makes one attempt.
        const ssize_t n = write(fd, data, length);
        if (n >= 0) {
            *written = n;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        pollfd p{fd, POLLOUT, 0};
        const int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        // After poll runs out, the loop writes once more and only then ends here.
        if (timeoutMs >= 0 && wait == 0)
            return ETIMEDOUT;
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno != EINTR)
            return errno;
        // A hung-up node would make poll return at once each time, so this ends the loop instead
        // of spinning.
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return ENODEV;
    }
}

int CopyString(hid_device* dev, const std::optional<std::wstring>& text, wchar_t* string, size_t maxlen)
{
    if (!dev)
        return -1;
    if (!string || maxlen == 0) {
        SetSystemError(dev, EINVAL);
        return -1;
    }
    if (!text) {
        SetError(dev, "The device has no such string");
        return -1;
    }
    // Cuts a long text rather than failing: "Phone" with maxlen 4 copies 3 characters, giving
    // "Pho" and the terminator, and still returns 0.
    const size_t n = std::min(text->size(), maxlen - 1);
    wmemcpy(string, text->c_str(), n);
    string[n] = L'\0';
    return 0;
}

} // namespace

extern "C" {

int hid_init(void)
{
    // Nothing to prepare: the backend is created when it is first needed.
    return 0;
}

int hid_exit(void)
{
    return 0;
}

struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    hid_device_info* head = nullptr;
    // Points at the link the next entry goes into, first head and then the last entry's next, so
    // the list keeps listNodes' order without a special first case.
    hid_device_info** tail = &head;
    for (const hid::NodeInfo& node : hid::listNodes(hid::backend().root())) {
        if ((vendor_id != 0 && vendor_id != node.vendorId) || (product_id != 0 && product_id != node.productId))
            continue;
        // One entry per top-level collection, as each is a device of its own to the caller.
        std::vector<std::pair<uint16_t, uint16_t>> usages;
        if (const auto descriptor = hid::ReportDescriptor::parse(node.reportDescriptor.data(), node.reportDescriptor.size()))
            for (const int top : descriptor->topLevelCollections())
                usages.emplace_back(descriptor->collections()[size_t(top)].usagePage, descriptor->collections()[size_t(top)].usage);
        // A node whose descriptor cannot be parsed is still listed once, with usage page and usage
        // 0 for unknown.
        if (usages.empty())
            usages.emplace_back(0, 0);
        for (const auto& [page, usage] : usages) {
            // Zeroed memory leaves next null, so the list is properly ended after each step and
            // can be returned as it is if a later allocation fails.
            auto* entry = static_cast<hid_device_info*>(calloc(1, sizeof(hid_device_info)));
            if (!entry)
                return head;
            entry->path = strdup(node.path.c_str());
            entry->vendor_id = node.vendorId;
            entry->product_id = node.productId;
            entry->serial_number = CopyWide(node.serialNumber);
            entry->release_number = node.releaseNumber;
            entry->manufacturer_string = CopyWide(node.manufacturer);
            entry->product_string = CopyWide(node.product);
            entry->usage_page = page;
            entry->usage = usage;
            entry->interface_number = node.interfaceNumber;
            *tail = entry;
            tail = &entry->next;
        }
    }
    return head;
}

void hid_free_enumeration(struct hid_device_info* devs)
{
    while (devs) {
        // Read before the entry is freed, as the link lies inside it.
        hid_device_info* next = devs->next;
        free(devs->path);
        free(devs->serial_number);
        free(devs->manufacturer_string);
        free(devs->product_string);
        free(devs);
        devs = next;
    }
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number)
{
    hid_device_info* list = hid_enumerate(vendor_id, product_id);
    std::string path;
    for (hid_device_info* entry = list; entry && path.empty(); entry = entry->next) {
        // The enumeration takes an id of 0 as a wildcard; this comparison makes the match exact,
        // so 0 here fits only a device whose id is 0.
        if (entry->vendor_id != vendor_id || entry->product_id != product_id)
            continue;
        // A null serial_number accepts any device; a given one rejects devices that report none.
        if (serial_number && (!entry->serial_number || wcscmp(serial_number, entry->serial_number) != 0))
            continue;
        // Copied into a string because the list is freed before the path is used. It also ends the
        // loop, so the first match wins.
        path = entry->path;
    }
    hid_free_enumeration(list);
    if (path.empty()) {
        SetError(nullptr, "No device matches");
        return nullptr;
    }
    return hid_open_path(path.c_str());
}

hid_device* hid_open_path(const char* path)
{
    if (!path) {
        SetSystemError(nullptr, EINVAL);
        return nullptr;
    }
    hid::Backend& backend = hid::backend();
    auto* dev = new hid_device_;
    dev->fd = backend.openNode(path);
    std::vector<uint8_t> bytes;
    std::string why;
    // Each failing step records its reason for hid_error(NULL) and falls through to the shared
    // clean-up below; only the last branch returns a device. errno is read right after the call
    // that set it.
    if (dev->fd < 0) {
        SetSystemError(nullptr, errno);
    } else if (!backend.reportDescriptor(dev->fd, path, &bytes)) {
        SetSystemError(nullptr, errno);
    } else if (!(dev->descriptor = hid::ReportDescriptor::parse(bytes.data(), bytes.size(), &why))) {
        SetError(nullptr, "The report descriptor cannot be parsed: " + why);
    } else {
        dev->caps = dev->descriptor->caps(dev->descriptor->topLevelCollections().front());
        // The longest input report of the whole device: hidraw hands over every collection's.
        for (const int top : dev->descriptor->topLevelCollections())
            dev->inputReportLength = std::max<int>(dev->inputReportLength, dev->descriptor->caps(top).inputReportByteLength);
        // The strings are extras: if the node is not found in sysfs, the device still opens and
        // the string functions return -1.
        if (auto node = hid::findNode(backend.root(), path)) {
            dev->manufacturer = std::move(node->manufacturer);
            dev->product = std::move(node->product);
            dev->serialNumber = std::move(node->serialNumber);
        }
        return dev;
    }
    if (dev->fd >= 0)
        close(dev->fd);
    delete dev;
    return nullptr;
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    if (!dev)
        return -1;
    if (!data || length == 0) {
        SetSystemError(dev, EINVAL);
        return -1;
    }
    ssize_t written = 0;
    // Waits without limit, even after hid_set_nonblocking, which affects only hid_read.
    if (const int error = WriteNode(dev->fd, data, length, -1, &written)) {
        SetSystemError(dev, error);
        return -1;
    }
    return int(written);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds)
{
    if (!dev)
        return -1;
    if (!data || length == 0) {
        SetSystemError(dev, EINVAL);
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        pollfd p{dev->fd, POLLIN, 0};
        // Recomputed on each pass, so an interrupted poll waits only for the time left.
        const int ready = poll(&p, 1, milliseconds < 0 ? -1 : RemainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            SetSystemError(dev, errno);
            return -1;
        }
        if (ready == 0)
            return 0;
        // Data is looked for before a hang-up is reported, so reports still queued at unplugging
        // can be read first.
        if (!(p.revents & POLLIN)) {
            SetError(dev, "The device has been disconnected");
            return -1;
        }
        // hidraw hands over one report per read, as the device sent it.
        const ssize_t n = read(dev->fd, data, length);
        if (n > 0)
            return int(n);
        if (n == 0 && (p.revents & POLLHUP)) {
            SetError(dev, "The device has been disconnected");
            return -1;
        }
        // Another reader of the same open node may have taken the report after poll saw it. That
        // is no error: the wait goes on for the time left, or ends with 0 when the caller asked
        // not to wait.
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (milliseconds == 0)
                return 0;
            continue;
        }
        SetSystemError(dev, errno);
        return -1;
    }
}

int hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    // A null dev gets timeout 0 only to avoid reading its fields; hid_read_timeout then returns
    // -1.
    return hid_read_timeout(dev, data, length, dev && dev->blocking ? -1 : 0);
}

int hid_set_nonblocking(hid_device* dev, int nonblock)
{
    if (!dev)
        return -1;
    dev->blocking = !nonblock;
    return 0;
}

int hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length)
{
    if (!dev)
        return -1;
    if (!data || length == 0) {
        SetSystemError(dev, EINVAL);
        return -1;
    }
    // The backend takes a writable buffer, so the caller's const data is copied first.
    std::vector<uint8_t> copy(data, data + length);
    const int n = hid::backend().featureReport(dev->fd, true, copy.data(), copy.size());
    if (n < 0) {
        SetSystemError(dev, errno);
        return -1;
    }
    // Success gives the length the caller passed, not the backend's count.
    return int(length);
}

int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length)
{
    if (!dev)
        return -1;
    if (!data || length == 0) {
        SetSystemError(dev, EINVAL);
        return -1;
    }
    // The caller puts the report number in data[0] beforehand; the same buffer then receives the
    // report.
    const int n = hid::backend().featureReport(dev->fd, false, data, length);
    if (n < 0) {
        SetSystemError(dev, errno);
        return -1;
    }
    return n;
}

void hid_close(hid_device* dev)
{
    if (!dev)
        return;
    if (dev->fd >= 0)
        close(dev->fd);
    // A raw pointer that the record's destructor does not release, so it must be freed before the
    // delete.
    free(dev->lastErrorText);
    delete dev;
}

int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen)
{
    return dev ? CopyString(dev, dev->manufacturer, string, maxlen) : -1;
}

int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen)
{
    return dev ? CopyString(dev, dev->product, string, maxlen) : -1;
}

int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen)
{
    return dev ? CopyString(dev, dev->serialNumber, string, maxlen) : -1;
}

int hid_get_indexed_string(hid_device* dev, int, wchar_t* string, size_t maxlen)
{
    if (!dev)
        return -1;
    // Emptied even though the call fails, so a caller that ignores the -1 does not read an
    // uninitialised buffer.
    if (string && maxlen > 0)
        string[0] = L'\0';
    SetError(dev, "Indexed strings cannot be read through hidraw");
    return -1;
}

const wchar_t* hid_error(hid_device* dev)
{
    // Holds the calling thread's last failed open; a later successful one does not clear it.
    if (!dev)
        return openError.empty() ? nullptr : openError.c_str();
    return dev->lastErrorText;
}

} // extern "C"

namespace hid {

const ReportDescriptor* descriptorOf(hid_device* dev)
{
    // Points into the record, so it must not be used after hid_close.
    return dev && dev->descriptor ? &*dev->descriptor : nullptr;
}

Caps capsOf(hid_device* dev)
{
    return dev ? dev->caps : Caps{};
}

int duplicateNode(hid_device* dev)
{
    // The duplicate outlives hid_close and the caller must close it. It shares the open file with
    // the original, including non-blocking mode and the queue of input reports.
    return dev && dev->fd >= 0 ? fcntl(dev->fd, F_DUPFD_CLOEXEC, 0) : -1;
}

int writeNode(int fd, const unsigned char* data, size_t length, int timeoutMs, std::string* error)
{
    // Needs no device record, so it works on a descriptor from duplicateNode. error must not be
    // null and is written only on failure.
    if (fd < 0 || !data || length == 0) {
        *error = SystemMessage(EINVAL);
        return -1;
    }
    ssize_t written = 0;
    if (const int code = WriteNode(fd, data, length, timeoutMs, &written)) {
        *error = code == ETIMEDOUT ? std::string("The device did not take the report in time") : SystemMessage(code);
        return -1;
    }
    return int(written);
}

void recordError(hid_device* dev, const std::string& text)
{
    SetError(dev, text);
}

} // namespace hid
