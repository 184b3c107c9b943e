// A USB telephony headset as a user handles it, against the built program: the program is
// given a fake sysfs tree and a fake device node (VESKARA_TEST_HID_ROOT), the test presses
// the headset's buttons by sending its input reports and watches its lights in the output
// reports the program writes, while sipp peers call and answer. Also: the program file
// exports the HID functions, and without a telephony device no poll runs.
#include "e2e/fixture/DialerOnScreen.h"
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/Sipp.h"
#include "e2e/fixture/XDisplay.h"
#include "tests/support/FakeHid.h"
#include "tests/support/HidDescriptors.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

using namespace e2e;
using namespace hidtest;
using namespace std::chrono_literals;

namespace {

// Both directions use this one form: the descriptor in the fake device, the input reports that
// press() sends and the output reports that waitForLights() expects. A change here therefore
// changes all three together, but the log lines spelled out in the first test stay as they are and
// need editing by hand.
const HeadsetForm kForm{true, true, false, true, 0x05, true};  // absolute hook, relative mute

// Member order matters. box is declared before phone because phone is built from it, and
// destruction runs in reverse, so the phone goes before the sandbox and the fake tree it works on.
// The destructor calls exit() first, which lets the program leave while all of them still exist.
class HeadsetPhone
{
public:
    explicit HeadsetPhone(const QString& settings = {}, bool withDevice = true, Environment env = {}) : phone(box)
    {
        // Without a device, node stays null, so press(), waitForLights() and direct uses of node
        // are off limits. The environment variable below is set either way and then names a tree
        // with no device added.
        if (withDevice) {
            FakeHidSpec spec;
            spec.descriptor = HeadsetDescriptor(kForm);
            node = &root.add(spec);
        }
        port = freeLoopbackPort();
        const quint16 rtp = freeLoopbackUdpPair();
        // The extra settings come after the defaults in the same section. They are written with
        // plain "\n", and each becomes CR LF here, so text that already has CR LF would end up
        // with a doubled CR. With rtp at 40000 the range is the four ports 40000 to 40003.
        const QString ini = QStringLiteral("[Settings]\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\n"
                                           "headsetSupport=1\r\nenableLog=1\r\ndenyIncoming=\r\n")
                                .arg(port).arg(rtp).arg(rtp + 3)
            + QString(settings).replace(QLatin1String("\n"), QLatin1String("\r\n"));
        EXPECT_TRUE(writeUtf16(box.iniPath(), ini));
        env.insert(QStringLiteral("VESKARA_TEST_HID_ROOT"), QString::fromStdString(root.path()));
        phone.start({}, env);
        // A constructor cannot use the ASSERT macros, which return from the function, so the
        // result is kept and each test asserts it before it goes on.
        started = box.waitForTrace(QStringLiteral("started"), 1, 15000);
        EXPECT_TRUE(started) << phone.output().constData();
    }
    ~HeadsetPhone() { exit(); }

    void exit()
    {
        // This makes a second call harmless: a test may exit early to look at what is left behind,
        // and the destructor then finds nothing running.
        if (!phone.running())
            return;
        // The program is asked to leave by a second run of it with /exit; the wait after that
        // covers the first process.
        run(box, {QStringLiteral("/exit")});
        phone.waitForExit(15000);
    }

    // The file is read afresh at each call, so a test can poll it inside waitUntil or keep one
    // copy for many checks.
    QString log() const { return QString::fromUtf8(readBytes(box.programDir() + QStringLiteral("/veskara-phone_log.txt"))); }

    // Waits for an output report that shows exactly these lights.
    bool waitForLights(uint8_t leds, int timeoutMs = 10000)
    {
        // The whole report is compared, so a light that is on but not asked for fails the match as
        // much as one that is missing.
        const Bytes wanted = OutputReport(kForm, leds);
        return waitUntil(
            [&] {
                // The first match in a batch ends the wait, even when a later report of that batch
                // shows other lights; those later ones are not looked at.
                for (const Bytes& report : node->receiveAll()) {
                    // Kept so that a failed wait can print what was last shown; after a successful
                    // one it equals the wanted report.
                    lastLights = report;
                    if (report == wanted)
                        return true;
                }
                return false;
            },
            timeoutMs);
    }
    void press(bool hook, bool mute = false, bool redial = false)
    {
        // One call sends one report with the state of all buttons, and no release follows. A
        // failed send returns from press() only; the test itself runs on.
        ASSERT_TRUE(node->send(InputReport(kForm, hook, mute, redial)));
    }

    std::unique_ptr<Sipp> caller()
    {
        // The peer is already calling when it is returned. The caller has to keep the pointer and
        // use wait() on it to learn whether the scenario ran to its end.
        auto sipp = std::make_unique<Sipp>(QStringLiteral("uac_incoming_wait_bye.xml"));
        sipp->setRemote(QStringLiteral("127.0.0.1"), port);
        sipp->setService(QStringLiteral("100"));
        sipp->setFields({{QStringLiteral("alice"), QStringLiteral("127.0.0.1")}});
        sipp->setKey(QStringLiteral("header"), QStringLiteral("X-Test: none"));
        sipp->setKey(QStringLiteral("to"), QStringLiteral("sip:100@127.0.0.1:%1").arg(port));
        EXPECT_TRUE(sipp->startBackground()) << qPrintable(sipp->errorString());
        return sipp;
    }

    FakeHidRoot root;
    FakeHidDevice* node = nullptr;
    Sandbox box;
    Phone phone;
    quint16 port = 0;
    bool started = false;
    Bytes lastLights;
};

} // namespace

TEST(Headset, RingAnswerWithTheHookAndHangUp)
{
    HeadsetPhone phone;
    ASSERT_TRUE(phone.started);
    // The device has to be polled before a button is pressed, so each test with a device waits for
    // this trace first.
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("headset-poll on")));
    ASSERT_TRUE(phone.node->connected());
    ASSERT_TRUE(phone.waitForLights(0));  // the open shows the current state: all off

    auto sipp = phone.caller();
    ASSERT_TRUE(sipp->waitForMessage(QStringLiteral("SIP/2.0 180 Ringing"))) << qPrintable(sipp->messages());
    EXPECT_TRUE(phone.waitForLights(LedRing));
    phone.press(true);  // lifted: answers
    EXPECT_TRUE(sipp->waitForMessage(QStringLiteral("SIP/2.0 200 "))) << qPrintable(sipp->messages());
    EXPECT_TRUE(phone.waitForLights(LedOnLine | LedOffHook)) << int(phone.lastLights.back());
    // The hook is already up, so this repeats the known state. The same kind of report counts
    // towards a rejection while a call rings, as the next test shows.
    phone.press(true);   // a report without a hook change during the call changes nothing
    phone.press(false);  // put down: ends the call
    EXPECT_TRUE(sipp->waitForMessage(QStringLiteral("BYE sip:"))) << qPrintable(sipp->messages());
    EXPECT_EQ(sipp->wait(10s), 0) << qPrintable(sipp->messages());
    EXPECT_TRUE(phone.waitForLights(0));

    // Read once, after the lights went out, so the lines of the whole call should be in it. The
    // device is found under two usages, and the one under 000b:0005 is selected. The lines are
    // looked for one by one, in no order.
    const QString log = phone.log();
    for (const char* line : {"Device Found 0b0e:245e (usage: 000b:0005)", "Device Found 0b0e:245e (usage: 000c:0001)",
                             "  Product:      Test Headset", "Device Selected 0b0e:245e (usage: 000b:0005)",
                             "Device Opened 0b 05 /iof-rl 2 2 0 /nlc 1 /ni-bvd 4 0 4 /no-bvd 5 0 5 /nf-bvd 0 0 0",
                             "Input ButtonCaps 4:", "Output ButtonCaps 5:", "Set ring: Yes",
                             "IN --- Received report 1, length 2 bytes ---", "IN Event: Answer incoming call",
                             "Set off-hook: Yes", "IN Event: End call", "OUT set 2 Usage(s), report id 2"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
}

TEST(Headset, TwoReportsWithoutHookChangeRejectTheRingingCall)
{
    HeadsetPhone phone;
    ASSERT_TRUE(phone.started);
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("headset-poll on")));
    auto sipp = phone.caller();
    ASSERT_TRUE(sipp->waitForMessage(QStringLiteral("SIP/2.0 180 Ringing"))) << qPrintable(sipp->messages());
    ASSERT_TRUE(phone.waitForLights(LedRing));
    // The hook was never lifted, so both reports say "down" again: no change, then no change, and
    // the call is refused. Had the first one been "up", it would have answered.
    phone.press(false);
    phone.press(false);
    EXPECT_TRUE(sipp->waitForMessage(QStringLiteral("SIP/2.0 486 "))) << qPrintable(sipp->messages());
    // The stack's own phrase for 486 ("Busy here"); reason phrases are not compared by peers.
    EXPECT_TRUE(sipp->messages().contains(QLatin1String("SIP/2.0 486 Busy Here"), Qt::CaseInsensitive));
    EXPECT_EQ(sipp->wait(10s), 0) << qPrintable(sipp->messages());
    EXPECT_TRUE(phone.waitForLights(0));
    EXPECT_TRUE(phone.log().contains(QLatin1String("IN Event: Reject incoming call")));
}

TEST(Headset, RedialMuteAndTheLightsAtExit)
{
    // The far end comes first because its port goes into the phone's settings. It is also
    // destroyed last, so it is still there when the phone exits with the call up.
    Sipp far(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(far.startBackground()) << qPrintable(far.errorString());
    const QString number = QStringLiteral("sip:200@127.0.0.1:%1").arg(far.port());
    HeadsetPhone phone(QStringLiteral("lastCallNumber=%1\n").arg(number));
    ASSERT_TRUE(phone.started);
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("headset-poll on")));
    ASSERT_TRUE(phone.waitForLights(0));

    // The number dialled is the lastCallNumber from the settings, which is why the INVITE below
    // must carry exactly that address.
    phone.press(false, false, true);  // redial
    EXPECT_TRUE(far.waitForMessage(QStringLiteral("INVITE %1 SIP/2.0").arg(number))) << qPrintable(far.messages());
    EXPECT_TRUE(phone.waitForLights(LedOnLine | LedOffHook));

    // The mute button toggles the dialer's microphone mute; the mute light follows.
    phone.press(false, true);
    EXPECT_TRUE(phone.waitForLights(LedOnLine | LedOffHook | LedMute));
    phone.press(false, true);
    EXPECT_TRUE(phone.waitForLights(LedOnLine | LedOffHook));
    // Mute is relative, so each report with the bit set flips it: on, off and now on again. The
    // third press leaves the mute light lit, so the check at exit can tell it from all lights off.
    phone.press(false, true);
    EXPECT_TRUE(phone.waitForLights(LedOnLine | LedOffHook | LedMute));

    // At exit the engine stops with the call up: the call lights go out, the mute light
    // stays as it was.
    phone.node->receiveAll();
    // This returns after the wait for the process to end, so the reports read next include the
    // last ones it wrote.
    phone.exit();
    std::vector<Bytes> last = phone.node->receiveAll();
    // Stops the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), OutputReport(kForm, LedMute));
    const QString log = phone.log();
    EXPECT_TRUE(log.contains(QLatin1String("IN Event: Redial")));
    EXPECT_TRUE(log.contains(QLatin1String("Set mute: Yes")));
    EXPECT_TRUE(log.contains(QLatin1String("Set mute: No")));
    EXPECT_TRUE(log.contains(QLatin1String("Device Closed")));
}

TEST(Headset, LiftingTheHookCallsTheDialersNumber)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();
    Sipp far(QStringLiteral("uas_answer.xml"));
    ASSERT_TRUE(far.startBackground()) << qPrintable(far.errorString());
    HeadsetPhone phone(QString(), true, display.environment());
    ASSERT_TRUE(phone.started);
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("headset-poll on")));
    const QString main = display.waitForWindow(QStringLiteral("Veskara phone"));
    ASSERT_FALSE(main.isEmpty());
    std::optional<DialerOnScreen> dialer;
    // The window can exist before its controls do, so the tree is read again at each try until the
    // dialer is found in it.
    ASSERT_TRUE(waitUntil([&] { return (dialer = FindDialer(display.tree(main))).has_value(); }));
    // Focus and the click on the number box come before typing, so that the keys land in that box.
    ASSERT_TRUE(display.focus(main));
    ASSERT_TRUE(display.click(dialer->numberBox));
    const QString address = QStringLiteral("sip:300@127.0.0.1:%1").arg(far.port());
    ASSERT_TRUE(display.type(address));
    ASSERT_TRUE(phone.waitForLights(0));
    // The report that answers a ringing call in the first test places one here, as nothing rings
    // and a number is entered.
    phone.press(true);
    EXPECT_TRUE(far.waitForMessage(QStringLiteral("INVITE %1 SIP/2.0").arg(address))) << qPrintable(far.messages());
    EXPECT_TRUE(phone.waitForLights(LedOnLine | LedOffHook));
    EXPECT_TRUE(phone.log().contains(QLatin1String("IN Event: Outgoing call")));
}

TEST(Headset, ReadErrorClosesTheDevice)
{
    HeadsetPhone phone;
    ASSERT_TRUE(phone.started);
    ASSERT_TRUE(phone.box.waitForTrace(QStringLiteral("headset-poll on")));
    ASSERT_TRUE(phone.node->connected());
    // From here on the program's reads of the node fail, which has to end the poll and close the
    // device.
    phone.node->disconnect();
    EXPECT_TRUE(phone.box.waitForTrace(QStringLiteral("headset-poll off")));
    EXPECT_TRUE(waitUntil([&] { return phone.log().contains(QLatin1String("hid_read() returned error")); }));
    EXPECT_TRUE(phone.log().contains(QLatin1String("Device Closed")));
}

TEST(Headset, NoTelephonyDeviceNoPoll)
{
    HeadsetPhone phone(QString(), false);
    ASSERT_TRUE(phone.started);
    // This line shows that the search has run. Counting polls before it could pass merely because
    // the program had not looked yet.
    EXPECT_TRUE(waitUntil([&] { return phone.log().contains(QLatin1String("Telephony Device not found")); }));
    // The program is gone before the count, so no poll can start after it.
    phone.exit();
    EXPECT_EQ(phone.box.traceCount(QStringLiteral("headset-poll on")), 0);
}

TEST(Headset, ProgramExportsTheHidFunctions)
{
    QProcess nm;
    // nm -D reads the dynamic symbol table, which is what other modules can link to; a function
    // that is only compiled in does not show there.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(VESKARA_PROGRAM)});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().constData();
    QStringList exported;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // A line for a defined symbol has three fields: address, type and name. "T" is a global
        // symbol in the text section, so local functions and data are left out.
        if (parts.size() == 3 && parts[1] == "T" && parts[2].startsWith("hid_"))
            exported << QString::fromLatin1(parts[2]);
    }
    exported.sort();
    // The lists must be equal, so an extra hid_ export fails as well as a missing one. Keep the
    // names sorted, because the other side is.
    EXPECT_EQ(exported, (QStringList{"hid_close", "hid_enumerate", "hid_error", "hid_exit", "hid_free_enumeration",
                                     "hid_get_feature_report", "hid_get_indexed_string", "hid_get_manufacturer_string",
                                     "hid_get_product_string", "hid_get_serial_number_string", "hid_init", "hid_open",
                                     "hid_open_path", "hid_read", "hid_read_timeout", "hid_send_feature_report",
                                     "hid_set_nonblocking", "hid_write"}));
}
