// The HID functions against a fake sysfs tree and fake device nodes: enumeration without
// opening anything, opening by path or by ids and serial, reads with and without time-out,
// writes, feature reports, the strings, the errors; and a C program that declares the
// functions as hidapi's header does.
#include "platform/hid/HidBackend.h"
#include "platform/hid/HidDevice.h"
#include "tests/support/FakeHid.h"
#include "tests/support/HidDescriptors.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <map>

using namespace hidtest;

namespace {

// The test hook's backend, with feature reports answered from a table as a device would.
class FeatureBackend : public hid::Backend
{
public:
    // The wrapper forwards the root, the opening of nodes and the descriptors to the socket
    // backend; feature reports alone are answered here, from memory.
    explicit FeatureBackend(const std::string& root) : inner(hid::makeSocketBackend(root)) {}
    std::string root() const override { return inner->root(); }
    int openNode(const std::string& path) override { return inner->openNode(path); }
    bool reportDescriptor(int fd, const std::string& path, std::vector<uint8_t>* out) override
    {
        return inner->reportDescriptor(fd, path, out);
    }
    // Byte 0 of data is the report number for both directions. Setting stores the whole buffer
    // under it, number included, so a later get hands back the same bytes. The descriptor is
    // ignored, so one table serves all open devices.
    int featureReport(int, bool set, uint8_t* data, size_t length) override
    {
        if (set) {
            features[data[0]] = Bytes(data, data + length);
            return int(length);
        }
        const auto it = features.find(data[0]);
        if (it == features.end()) {
            // A number that was never set fails the way a system call does, with -1 and the reason
            // in errno. OpenReadWriteAndClose reaches this by asking for 0x09 after setting only
            // 0x07.
            errno = EPIPE;
            return -1;
        }
        // The shorter of the two lengths wins, so neither buffer is overrun: 3 stored bytes read
        // into a buffer of 4 give 3.
        const size_t n = std::min(length, it->second.size());
        std::copy(it->second.begin(), it->second.begin() + long(n), data);
        return int(n);
    }
    std::map<uint8_t, Bytes> features;

private:
    std::unique_ptr<hid::Backend> inner;
};

class HidLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FeatureBackend>(root.path());
        // The raw pointer has to be taken before the move, because fake is given away on the next
        // line. It is good only while that backend stays installed.
        backend = fake.get();
        hid::setBackend(std::move(fake));
    }
    // gtest calls TearDown before it destroys the fixture's members, so the backend built on root
    // is replaced while the fake tree still exists.
    void TearDown() override { hid::setBackend(nullptr); }

    // Fields not set here keep the defaults of FakeHidSpec. The tests count on them: vendor
    // 0x0b0e, interface 3, release 0x0123 and the product name "Test Headset".
    FakeHidSpec spec(const char* name, uint16_t product, const char* serial, const HeadsetForm& form = {})
    {
        FakeHidSpec s;
        s.name = name;
        s.productId = product;
        s.serial = serial;
        s.descriptor = HeadsetDescriptor(form);
        return s;
    }

    FakeHidRoot root;
    FeatureBackend* backend = nullptr;
};

// Building a wstring from a null pointer is undefined, so null gets a text of its own. That also
// keeps a missing string apart from an empty one in the comparisons.
std::wstring Text(const wchar_t* text)
{
    return text ? std::wstring(text) : std::wstring(L"(null)");
}

} // namespace

TEST_F(HidLayer, EnumerationListsEveryTopLevelCollectionWithoutOpening)
{
    root.add(spec("hidraw0", 0x0001, "A1"));
    // This form describes three top-level collections, on pages 0x0C, 0x0B and 0xFF00. One node
    // therefore has to give three entries that share path, product and interface.
    FakeHidSpec combo = spec("hidraw3", 0x0002, "", {true, true, false, true, 0x05, true});
    combo.interfaceNumber = 2;
    root.add(combo);
    // As plain text "hidraw10" sorts before "hidraw3", yet the expected list has it last.
    FakeHidSpec bluetooth = spec("hidraw10", 0x0003, "00:11:22:33:44:55");
    bluetooth.bus = 0x05;
    FakeHidDevice& btNode = root.add(bluetooth);

    EXPECT_EQ(hid_init(), 0);
    hid_device_info* list = hid_enumerate(0, 0);
    // Holds copies of the strings, because the list is freed before the comparison and its
    // pointers are dangling by then.
    struct Seen {
        std::string path;
        uint16_t product, page, usage;
        int interface;
        std::wstring serial, manufacturer, productName;
        uint16_t release;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (hid_device_info* e = list; e; e = e->next)
        seen.push_back({e->path, e->product_id, e->usage_page, e->usage, e->interface_number, Text(e->serial_number),
                        Text(e->manufacturer_string), Text(e->product_string), e->release_number});
    hid_free_enumeration(list);
    const std::string dev = root.path() + "/dev/";
    const std::vector<Seen> expected = {
        {dev + "hidraw0", 1, 0x0B, 0x05, 3, L"A1", L"Veskara Test", L"Test Headset", 0x0123},
        {dev + "hidraw3", 2, 0x0C, 0x01, 2, L"(null)", L"Veskara Test", L"Test Headset", 0x0123},
        {dev + "hidraw3", 2, 0x0B, 0x05, 2, L"(null)", L"Veskara Test", L"Test Headset", 0x0123},
        {dev + "hidraw3", 2, 0xFF00, 0x01, 2, L"(null)", L"Veskara Test", L"Test Headset", 0x0123},
        // Not a USB device: no interface, the name and unique id of the HID device.
        {dev + "hidraw10", 3, 0x0B, 0x05, -1, L"00:11:22:33:44:55", L"(null)", L"Veskara Test Test Headset", 0},
    };
    EXPECT_EQ(seen, expected);
    // The check comes after the whole list was built and read, so neither the strings nor the
    // usages may need an open node.
    EXPECT_FALSE(btNode.connected()) << "the enumeration opened a device";

    // Each id 0 means any.
    auto count = [](unsigned short vendor, unsigned short product) {
        int n = 0;
        hid_device_info* l = hid_enumerate(vendor, product);
        for (hid_device_info* e = l; e; e = e->next)
            ++n;
        hid_free_enumeration(l);
        return n;
    };
    // Entries are counted, not devices: 1 for hidraw0, 3 for hidraw3 and 1 for hidraw10 make 5,
    // and product 0x0002 alone gives 3.
    EXPECT_EQ(count(0x0b0e, 0), 5);
    EXPECT_EQ(count(0, 0x0002), 3);
    EXPECT_EQ(count(0x0b0e, 0x0003), 1);
    EXPECT_EQ(count(0x1234, 0), 0);
    // No match is a null pointer. The lambda above has just passed such a null to
    // hid_free_enumeration, so that has to be accepted too.
    EXPECT_EQ(hid_enumerate(0x1234, 0), nullptr);
    EXPECT_EQ(hid_exit(), 0);
}

TEST_F(HidLayer, OpenReadWriteAndClose)
{
    const HeadsetForm numbered{};
    FakeHidDevice& node = root.add(spec("hidraw0", 0x0001, "SN-1", numbered));
    hid_device* dev = hid_open_path(node.path().c_str());
    ASSERT_NE(dev, nullptr) << Text(hid_error(nullptr)).size();
    ASSERT_TRUE(node.connected());
    EXPECT_EQ(hid::capsOf(dev).usagePage, 0x0B);
    ASSERT_NE(hid::descriptorOf(dev), nullptr);

    unsigned char buffer[8] = {};
    EXPECT_EQ(hid_read_timeout(dev, buffer, sizeof buffer, 0), 0);  // nothing waiting: at once
    // A time-out that runs out gives 0, not -1: having no data is not an error.
    EXPECT_EQ(hid_read_timeout(dev, buffer, sizeof buffer, 50), 0);
    ASSERT_TRUE(node.send(InputReport(numbered, true)));
    EXPECT_EQ(hid_read_timeout(dev, buffer, sizeof buffer, 1000), 2);  // a numbered report, whole
    EXPECT_EQ(Bytes(buffer, buffer + 2), InputReport(numbered, true));
    // Three bytes go out but the next read takes two. The rest of that report is dropped, not kept
    // for later, which the non-blocking read further down proves by returning 0.
    ASSERT_TRUE(node.send({0x01, 0x0F, 0x33}));
    EXPECT_EQ(hid_read_timeout(dev, buffer, 2, 1000), 2);  // a shorter buffer gets its length
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x01, 0x0F}));

    EXPECT_EQ(hid_set_nonblocking(dev, 1), 0);
    EXPECT_EQ(hid_read(dev, buffer, sizeof buffer), 0);
    // Back in blocking mode hid_read waits without limit, so the report is sent before the call;
    // otherwise the test would hang.
    EXPECT_EQ(hid_set_nonblocking(dev, 0), 0);
    ASSERT_TRUE(node.send({0x01, 0x02}));
    EXPECT_EQ(hid_read(dev, buffer, sizeof buffer), 2);

    const Bytes leds = OutputReport(numbered, LedRing);
    EXPECT_EQ(hid_write(dev, leds.data(), leds.size()), 2);
    EXPECT_EQ(node.receive(1000), leds);

    const Bytes feature = {0x07, 0xAA, 0xBB};
    EXPECT_EQ(hid_send_feature_report(dev, feature.data(), feature.size()), 3);
    // The caller puts the wanted report number in byte 0 before the call. The answer overwrites
    // the buffer from that byte on, and the result 3 counts it.
    unsigned char answer[4] = {0x07};
    EXPECT_EQ(hid_get_feature_report(dev, answer, sizeof answer), 3);
    EXPECT_EQ(Bytes(answer, answer + 3), feature);
    answer[0] = 0x09;
    EXPECT_EQ(hid_get_feature_report(dev, answer, sizeof answer), -1);
    EXPECT_NE(hid_error(dev), nullptr);

    // Strings end within the given size.
    wchar_t text[5];
    // The size counts characters with the terminator: 5 leaves room for the four of "Test" out of
    // "Test Headset". Cutting the text short still counts as success.
    EXPECT_EQ(hid_get_product_string(dev, text, 5), 0);
    EXPECT_EQ(std::wstring(text), L"Test");
    EXPECT_EQ(hid_get_manufacturer_string(dev, text, 1), 0);
    EXPECT_EQ(std::wstring(text), L"");
    wchar_t serial[32];
    EXPECT_EQ(hid_get_serial_number_string(dev, serial, 32), 0);
    EXPECT_EQ(std::wstring(serial), L"SN-1");
    // Strings by index are refused. The buffer is emptied as well, so that the "SN-1" of the
    // previous call cannot be taken for the answer.
    EXPECT_EQ(hid_get_indexed_string(dev, 1, serial, 32), -1);
    EXPECT_EQ(serial[0], L'\0');

    // The device goes: the read fails and says why.
    node.disconnect();
    // A lost device must give -1, since 0 would look like a time-out and a caller would go on
    // polling.
    EXPECT_EQ(hid_read_timeout(dev, buffer, sizeof buffer, 1000), -1);
    ASSERT_NE(hid_error(dev), nullptr);
    EXPECT_EQ(std::wstring(hid_error(dev)), L"The device has been disconnected");
    hid_close(dev);
    hid_close(nullptr);
}

TEST_F(HidLayer, UnnumberedReportsKeepEveryDataByte)
{
    const HeadsetForm unnumbered{false, true, false, true, 0x05, false};
    FakeHidDevice& node = root.add(spec("hidraw0", 0x0001, "", unnumbered));
    hid_device* dev = hid_open_path(node.path().c_str());
    ASSERT_NE(dev, nullptr);
    unsigned char buffer[8] = {};
    // A report of a device without report numbers that starts with 0 is data, not an id.
    ASSERT_TRUE(node.send({0x00, 0x05}));
    EXPECT_EQ(hid_read_timeout(dev, buffer, sizeof buffer, 1000), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x00, 0x05}));
    hid_close(dev);
}

TEST_F(HidLayer, OpenByIdsAndSerial)
{
    // The order matters: the first node has the wanted ids but no serial, so the search has to go
    // on past it. The third has the serial under another product.
    root.add(spec("hidraw0", 0x0001, ""));
    // The reference is used after another add, so the fake root has to keep its devices in place
    // as it grows.
    FakeHidDevice& withSerial = root.add(spec("hidraw1", 0x0001, "XYZ"));
    root.add(spec("hidraw2", 0x0002, "XYZ"));

    hid_device* dev = hid_open(0x0b0e, 0x0001, L"XYZ");  // the device without a serial is skipped
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(withSerial.connected());
    hid_close(dev);
    // A failed open returns no handle to ask, so the reason is fetched with a null device.
    EXPECT_EQ(hid_open(0x0b0e, 0x0001, L"nope"), nullptr);
    EXPECT_NE(hid_error(nullptr), nullptr);
    // With a null serial the ids alone decide.
    dev = hid_open(0x0b0e, 0x0002, nullptr);
    EXPECT_NE(dev, nullptr);
    hid_close(dev);
    EXPECT_EQ(hid_open_path((root.path() + "/dev/hidraw9").c_str()), nullptr);
}

TEST_F(HidLayer, UnreadableOrMalformedDevices)
{
    FakeHidSpec broken = spec("hidraw0", 0x0001, "");
    broken.descriptor.pop_back();  // a collection that never closes
    FakeHidDevice& node = root.add(broken);
    hid_device_info* list = hid_enumerate(0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->usage_page, 0);  // listed, without usages
    EXPECT_EQ(list->next, nullptr);
    hid_free_enumeration(list);
    // Being listed is no promise that a device opens: enumeration tolerates the bad descriptor,
    // opening does not.
    EXPECT_EQ(hid_open_path(node.path().c_str()), nullptr);
    ASSERT_NE(hid_error(nullptr), nullptr);
    EXPECT_NE(std::wstring(hid_error(nullptr)).find(L"report descriptor"), std::wstring::npos);
}

TEST_F(HidLayer, ProgramInCWithHidapiDeclarations)
{
    root.add(spec("hidraw0", 0x0001, ""));
    root.add(spec("hidraw1", 0x0002, "", {true, true, false, true, 0x04, true}));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program runs in its own process, where the backend set by SetUp does not exist. The
    // variable is how it learns of the fake tree.
    env.insert(QStringLiteral("VESKARA_TEST_HID_ROOT"), QString::fromStdString(root.path()));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(HIDAPI_C_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    // The program exits with 2 if hid_init fails and with 3 if hid_exit fails.
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();
    const QString dev = QString::fromStdString(root.path()) + QStringLiteral("/dev/");
    // hidraw1 takes three lines, one for each collection, and the 0x04 of its form shows up as
    // usage 0004 where hidraw0 has 0005.
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()),
              dev + "hidraw0 0b0e:0001 000b:0005 3 Test Headset\n" + dev + "hidraw1 0b0e:0002 000c:0001 3 Test Headset\n"
                  + dev + "hidraw1 0b0e:0002 000b:0004 3 Test Headset\n" + dev
                  + "hidraw1 0b0e:0002 ff00:0001 3 Test Headset\n");
}
