// The settings window and its auto-answer options window, offscreen, over a settings file of
// the test's own and a stack stood in for by the window's hooks: the controls as the file
// fills them, the lists from the stack, the codec moves, Save writing the file, Cancel, the
// stereo warning, the ring-tone preview and browse, the options window's OK, and the main
// window's part: one settings window, and the windows and the stack after Save.
#include "settings/SettingsDlg.h"

#include "BuildConfig.h"
#include "engine/EngineState.h"
#include "main/CmainDlg.h"
#include "main/CommandIds.h"
#include "platform/Autostart.h"
#include "platform/IniFile.h"
#include "settings/AAOptionsDlg.h"
#include "settings/FileDialog.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/RingtoneFile.h"
#include "settings/Settings.h"
#include "settings/SettingsDlgHooks.h"
#include "tests/support/ProgramFolders.h"
#include "tests/unit/Utf16File.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace siptest;

namespace {

// The table is one string cut at its semicolons. The order of the pieces matters to the tests,
// because the list of available codecs follows it.
const QStringList kCodecLabels = QString::fromLatin1(codecLabelTable).split(QLatin1Char(';'));

// Runs a settings window against a temporary program folder. A test first calls LoadSettings(),
// then RunningStack() if the stack should count as running, and only then Open(), because the
// controls and lists are filled from both when the window opens. After that it works the controls
// by object name and ends with SaveAndWait() or Cancel. The results are read from the file, from
// appSettings and from what the hooks recorded.
class SettingsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        UseProgramFolders(root);
        // The hooks are global, so they go back to their defaults before this test's own are set;
        // otherwise a stack faked by an earlier test would still seem to run.
        settingsDlgHooks() = SettingsDlgHooks();
        settingsDlgHooks().codecLabels = [] { return kCodecLabels; };
        settingsDlgHooks().stopEngine = [this] { calls << QStringLiteral("stop"); };
        settingsDlgHooks().settingsApplied = [this] {
            calls << QStringLiteral("applied");
            // What the file holds once the window has stored everything.
            fileAtApply = RawIni();
        };
        // Collects the text of each message box, so a test can check both that a warning came and
        // that none did.
        MessageBox::setObserver([this](const QString& text) { boxes << text; });
    }
    void TearDown() override
    {
        // A window that has already destroyed itself leaves the QPointer null, and deleting null
        // does nothing. The window goes before the hooks are reset, and the hooks are reset
        // because their lambdas capture this fixture, which is about to end.
        delete dlg.data();
        MessageBox::setObserver({});
        settingsDlgHooks() = SettingsDlgHooks();
    }

    void LoadSettings(const QString& lines)
    {
        QFile ini(root.filePath(QStringLiteral("bin/veskara-phone.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The settings file is UTF-16 text, and the section header is added here, so callers pass
        // just the key lines, each ending in CR LF.
        ini.write(Utf16File(QStringLiteral("[Settings]\r\n") + lines));
        ini.close();
        // Starts from a fresh Settings object, so keys absent from the new file do not keep values
        // from an earlier load. Tests that loop over cases call this once per round.
        appSettings = Settings();
        appSettings.Init(ProgramFile(root));
    }
    // A running stack with these devices and codecs (id, priority in its order).
    void RunningStack(std::vector<SettingsSoundDevice> devices, std::vector<SettingsCodec> codecs)
    {
        // Replacing this hook is what makes the window take its lists from the stack. Without a
        // call to RunningStack() the window falls back on the choices stored in the file.
        settingsDlgHooks().engineRunning = [] { return true; };
        settingsDlgHooks().soundDevices = [devices] { return devices; };
        settingsDlgHooks().audioCodecs = [codecs] { return codecs; };
        settingsDlgHooks().cameras = [] { return QStringList{QStringLiteral("V4L2: /dev/video0")}; };
        settingsDlgHooks().videoCodecs = [] { return QStringList{QStringLiteral("VP8/90000"), QStringLiteral("H264/90000")}; };
    }
    SettingsDlg& Open()
    {
        dlg = new SettingsDlg;
        dlg->show();
        return *dlg;
    }
    template <class W> W* Find(const char* name)
    {
        // A missing control fails the test under its name but does not stop it, and null is
        // returned; this is why Items() tests the pointer in its loop.
        W* w = dlg->findChild<W*>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QStringList Items(const char* list)
    {
        QStringList out;
        auto* w = Find<QListWidget>(list);
        for (int i = 0; w && i < w->count(); ++i)
            out << w->item(i)->text();
        return out;
    }
    void SetText(const char* edit, const QString& text) { Find<QLineEdit>(edit)->setText(text); }
    // Save, then the second half that the window runs after the stop.
    void SaveAndWait()
    {
        // The click only begins the save: the window stops the stack, stores the settings later
        // and then destroys itself. The QPointer turning null therefore marks the end of the whole
        // sequence, and the file should be checked only after it.
        Find<QPushButton>("saveButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }, 5000)) << "the window stayed";
    }
    QString RawIni() const
    {
        QFile ini(appSettings.iniFile);
        if (!ini.open(QIODevice::ReadOnly))
            return {};
        // Skips the two bytes of the byte order mark. The length is halved because fromUtf16()
        // counts 16-bit units, not bytes: 20 bytes of text are 10 units.
        const QByteArray bytes = ini.readAll().mid(2);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    QString Stored(const QString& key) const
    {
        // Builds a new IniFile for each call, so the value comes from the file and not from what
        // appSettings holds in memory.
        return IniFile(appSettings.iniFile).readString(QStringLiteral("Settings"), key);
    }

    QTemporaryDir root;
    // Turns null when the window is destroyed, which tells the tests that closing has finished and
    // keeps TearDown() from deleting it twice.
    QPointer<SettingsDlg> dlg;
    QStringList calls, boxes;
    // Copy of the file taken inside the settingsApplied hook, for comparison with the file as it
    // stands after the window has gone.
    QString fileAtApply;
};

TEST_F(SettingsWindow, ControlsShowTheSettingsFile)
{
    // Some keys are left out on purpose, among them videoH264, recordingButton, localDTMF and
    // audioOutputDevice. The checks below show what the window makes of a missing key: the three
    // boxes are ticked and the device list shows "Default".
    LoadSettings(QStringLiteral(
        "singleMode=1\r\nringingSound=bell.wav\r\nvolumeRing=35\r\naudioInputDevice=\"Mic A\"\r\n"
        "audioCodecs=PCMU/8000/1 G722/16000/1\r\nEC=0\r\nVAD=1\r\ndisableVideo=1\r\nvideoH263=0\r\nvideoBitrate=0\r\n"
        "rport=0\r\nsourcePort=5070\r\nrtpPortMin=10000\r\nrtpPortMax=10100\r\ndnsSrvNs=10.0.0.53\r\ndnsSrv=1\r\n"
        "STUN=stun.test:3478\r\nenableSTUN=1\r\nrecordingPath=/rec\r\nrecordingFormat=wav\r\nautoRecording=1\r\n"
        "DTMFMethod=3\r\nautoAnswer=header\r\nforwarding=all\r\nforwardingNumber=200\r\nforwardingDelay=7\r\n"
        "denyIncoming=remotedomain\r\nusersDirectory=http://dir.test/u\r\ndefaultAction=video\r\n"
        "enableLog=1\r\ncallWaiting=0\r\ndisableMessaging=1\r\nupdatesInterval=always\r\n"));
    SettingsDlg& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Settings"));
    EXPECT_TRUE(Find<QCheckBox>("singleMode")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("ringingSound")->text(), QStringLiteral("bell.wav"));
    EXPECT_TRUE(Find<QPushButton>("ringtoneClear")->isEnabled());
    EXPECT_EQ(Find<QSlider>("volumeRing")->value(), 35);
    // The stack is not running: the stored choices stand, so that Save keeps them.
    EXPECT_EQ(Find<QComboBox>("audioInputDevice")->currentText(), QStringLiteral("Mic A"));
    EXPECT_EQ(Find<QComboBox>("audioOutputDevice")->currentText(), QStringLiteral("Default"));
    // The ids in the file appear under their labels and in the file's order: PCMU/8000/1 becomes
    // "G.711 u-law". A codec is in one of the two lists, never in both.
    EXPECT_EQ(Items("enabledCodecs"), (QStringList{QStringLiteral("G.711 u-law"), QStringLiteral("G.722 16 kHz")}));
    EXPECT_TRUE(Items("availableCodecs").contains(QStringLiteral("G.711 A-law")));
    EXPECT_FALSE(Items("availableCodecs").contains(QStringLiteral("G.711 u-law")));
    EXPECT_FALSE(Find<QCheckBox>("EC")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("VAD")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("disableVideo")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("videoH264")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("videoH263")->isChecked());
    // A stored 0 is shown as 0 and not as an empty box, so that saving writes it back unchanged.
    EXPECT_EQ(Find<QLineEdit>("videoBitrate")->text(), QStringLiteral("0"));
    EXPECT_FALSE(Find<QCheckBox>("rport")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("sourcePort")->text(), QStringLiteral("5070"));
    EXPECT_EQ(Find<QLineEdit>("rtpPortMax")->text(), QStringLiteral("10100"));
    EXPECT_TRUE(Find<QCheckBox>("dnsSrv")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("STUN")->text(), QStringLiteral("stun.test:3478"));
    EXPECT_TRUE(Find<QRadioButton>("formatWav")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("autoRecording")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("recordingButton")->isChecked());  // missing: set
    // For this list the stored number is the index of the entry, so 3 selects the fourth one. The
    // lists checked next store words instead, such as "header" or "all", and each word has to be
    // matched to its entry.
    EXPECT_EQ(Find<QComboBox>("DTMFMethod")->currentText(), QStringLiteral("SIP-INFO"));
    EXPECT_EQ(Find<QComboBox>("autoAnswer")->currentText(), QStringLiteral("SIP Header"));
    EXPECT_EQ(Find<QComboBox>("forwarding")->currentText(), QStringLiteral("All Calls"));
    EXPECT_EQ(Find<QLineEdit>("forwardingDelay")->text(), QStringLiteral("7"));
    EXPECT_EQ(Find<QComboBox>("denyIncoming")->currentText(), QStringLiteral("Different Remote Domain"));
    EXPECT_EQ(Find<QComboBox>("defaultAction")->currentText(), QStringLiteral("Video Call"));
    EXPECT_TRUE(Find<QCheckBox>("enableLog")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("callWaiting")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("disableMessaging")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("localDTMF")->isChecked());
    // "always" is no entry of the list: it shows "Weekly".
    EXPECT_EQ(Find<QComboBox>("updatesInterval")->currentText(), QStringLiteral("Weekly"));
    EXPECT_FALSE(Find<QCheckBox>("runAtStartup")->isChecked());
}

TEST_F(SettingsWindow, ListsComeFromTheRunningStack)
{
    LoadSettings(QStringLiteral("audioOutputDevice=Speaker B\r\nvideoCaptureDevice=V4L2: /dev/video0\r\n"
                                "audioCodecs=opus/48000/2 PCMA/8000/1\r\n"));
    // The two numbers after a device name decide where it is listed: the first puts it among the
    // inputs, the second among the outputs and ring devices. "Mic A" (1, 0) is input only,
    // "Speaker B" (0, 2) output only, and "Headset" (1, 1) is in all three lists.
    RunningStack({{QStringLiteral("Mic A"), 1, 0}, {QStringLiteral("Speaker B"), 0, 2}, {QStringLiteral("Headset"), 1, 1}},
                 {{QStringLiteral("opus/48000/2"), 130}, {QStringLiteral("PCMA/8000/1"), 129},
                  {QStringLiteral("telephone-event/8000/1"), 128}, {QStringLiteral("PCMU/8000/1"), 0},
                  {QStringLiteral("GSM/8000/1"), 0}, {QStringLiteral("speex/8000/1"), 0}});
    Open();
    auto texts = [](QComboBox* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->itemText(i);
        return out;
    };
    EXPECT_EQ(texts(Find<QComboBox>("audioInputDevice")), (QStringList{"Default", "Mic A", "Headset"}));
    EXPECT_EQ(texts(Find<QComboBox>("audioOutputDevice")), (QStringList{"Default", "Speaker B", "Headset"}));
    EXPECT_EQ(texts(Find<QComboBox>("audioRingDevice")), (QStringList{"Default", "Speaker B", "Headset"}));
    EXPECT_EQ(Find<QComboBox>("audioOutputDevice")->currentText(), QStringLiteral("Speaker B"));
    // The file has no audioRingDevice, so this list stays on its first entry although the same
    // devices are offered as for output.
    EXPECT_EQ(Find<QComboBox>("audioRingDevice")->currentText(), QStringLiteral("Default"));
    EXPECT_EQ(Find<QComboBox>("videoCaptureDevice")->currentText(), QStringLiteral("V4L2: /dev/video0"));
    EXPECT_EQ(texts(Find<QComboBox>("videoCodec")), (QStringList{"Default", "VP8/90000", "H264/90000"}));
    // Enabled in the stack's priority order; available in the label list's order; codecs
    // outside the known ones are not listed.
    EXPECT_EQ(Items("enabledCodecs"), (QStringList{"Opus 24 kHz", "G.711 A-law"}));
    // The codecs with priority 0 end up here. telephone-event has priority 128 and is still in
    // neither list, because it has no label.
    EXPECT_EQ(Items("availableCodecs"), (QStringList{"G.711 u-law", "GSM 8 kHz", "Speex 8 kHz"}));
}

TEST_F(SettingsWindow, EmptyCodecSettingEnablesOnlyG711)
{
    LoadSettings(QStringLiteral("audioCodecs=\r\n"));
    RunningStack({}, {{QStringLiteral("opus/48000/2"), 130}, {QStringLiteral("PCMU/8000/1"), 129},
                      {QStringLiteral("PCMA/8000/1"), 128}});
    Open();
    // Opus has the highest priority, 130, and is still left among the available codecs: with an
    // empty setting the priority alone does not enable a codec. The two G.711 codecs keep the
    // stack's order, 129 before 128.
    EXPECT_EQ(Items("enabledCodecs"), (QStringList{"G.711 u-law", "G.711 A-law"}));
    EXPECT_EQ(Items("availableCodecs"), (QStringList{"Opus 24 kHz"}));
}

TEST_F(SettingsWindow, CodecsMoveWithSpaceDeleteAndTheArrows)
{
    LoadSettings(QStringLiteral("audioCodecs=PCMA/8000/1 PCMU/8000/1\r\n"));
    RunningStack({}, {{QStringLiteral("PCMA/8000/1"), 130}, {QStringLiteral("PCMU/8000/1"), 129},
                      {QStringLiteral("GSM/8000/1"), 0}, {QStringLiteral("G722/16000/1"), 0}});
    Open();
    auto* available = Find<QListWidget>("availableCodecs");
    auto* enabled = Find<QListWidget>("enabledCodecs");
    // The stack names GSM before G.722, but the available list follows the label order, so row 1
    // is GSM.
    ASSERT_EQ(Items("availableCodecs"), (QStringList{"G.722 16 kHz", "GSM 8 kHz"}));

    available->setCurrentRow(1);
    // Space moves the current codec to the end of the enabled list, whatever its place was before.
    QTest::keyClick(available, Qt::Key_Space);
    EXPECT_EQ(Items("enabledCodecs"), (QStringList{"G.711 A-law", "G.711 u-law", "GSM 8 kHz"}));
    EXPECT_EQ(available->currentRow(), 0);  // the last one went: the one before it
    QTest::keyClick(available, Qt::Key_Delete);  // not on this list
    QTest::keyClick(available, Qt::Key_A);
    EXPECT_EQ(Items("availableCodecs"), (QStringList{"G.722 16 kHz"}));

    enabled->setCurrentRow(0);
    // A codec that is disabled goes to the end of the available list; it is not sorted back into
    // label order. The selection stays on row 0, which now holds the next codec.
    QTest::keyClick(enabled, Qt::Key_Delete);
    EXPECT_EQ(Items("enabledCodecs"), (QStringList{"G.711 u-law", "GSM 8 kHz"}));
    EXPECT_EQ(Items("availableCodecs"), (QStringList{"G.722 16 kHz", "G.711 A-law"}));
    EXPECT_EQ(enabled->currentRow(), 0);
    QTest::keyClick(enabled, Qt::Key_Space);  // not on this list
    EXPECT_EQ(enabled->count(), 2);

    enabled->setCurrentRow(1);
    // The selection travels with the moved codec, so repeated clicks carry the same one further.
    // At the top the button does nothing and does not wrap around.
    Find<QToolButton>("codecUp")->click();
    EXPECT_EQ(Items("enabledCodecs"), (QStringList{"GSM 8 kHz", "G.711 u-law"}));
    EXPECT_EQ(enabled->currentRow(), 0);
    Find<QToolButton>("codecUp")->click();  // already first
    EXPECT_EQ(enabled->currentRow(), 0);
    Find<QToolButton>("codecDown")->click();
    EXPECT_EQ(Items("enabledCodecs"), (QStringList{"G.711 u-law", "GSM 8 kHz"}));
    available->setCurrentRow(0);
    // GSM is still the selected enabled codec, at row 1. Enabling G.722 appends it without
    // changing that selection, so the next click takes out GSM and not the codec just added.
    Find<QToolButton>("codecEnable")->click();
    Find<QToolButton>("codecDisable")->click();  // the selected enabled codec goes back
    EXPECT_EQ(Items("enabledCodecs"), (QStringList{"G.711 u-law", "G.722 16 kHz"}));

    SaveAndWait();
    // The setting is built from the enabled list from top to bottom, with the labels turned back
    // into ids and joined by single spaces.
    EXPECT_EQ(appSettings.audioCodecs, QStringLiteral("PCMU/8000/1 G722/16000/1"));
}

TEST_F(SettingsWindow, SaveStopsStoresEverythingAndStartsAgain)
{
    LoadSettings(QStringLiteral("audioCodecs=PCMA/8000/1 PCMU/8000/1\r\nvideoBitrate=0\r\nupdatesInterval=daily\r\n"));
    // The spaces around "Mic A" are part of the device name. They must survive the save, or the
    // stored name would no longer match the one the stack reports.
    RunningStack({{QStringLiteral(" Mic A "), 1, 0}, {QStringLiteral("Speaker B"), 0, 2}},
                 {{QStringLiteral("PCMA/8000/1"), 130}, {QStringLiteral("PCMU/8000/1"), 129}});
    Open();
    // Index 0 is "Default", so index 1 is the first device of each list: " Mic A " for input and
    // "Speaker B" for ringing, where the microphone is not offered.
    Find<QComboBox>("audioInputDevice")->setCurrentIndex(1);
    Find<QComboBox>("audioRingDevice")->setCurrentIndex(1);
    // Number boxes take free text and the leading number is stored: "5080abc" gives 5080, " 12 s"
    // gives 12, and "x", which has none, gives 0.
    SetText("sourcePort", QStringLiteral("5080abc"));
    SetText("rtpPortMin", QStringLiteral("x"));
    SetText("forwardingDelay", QStringLiteral(" 12 s"));
    SetText("forwardingNumber", QStringLiteral(" 300 "));
    SetText("usersDirectory", QStringLiteral("  http://dir.test/u  "));
    SetText("recordingPath", QStringLiteral("  /var/rec  "));
    // Ticked with an empty box: stored as off.
    SetText("dnsSrvNs", QString());
    // setChecked() does not emit clicked(), so the box beside it is not filled with the default
    // name servers as it is after a real click, and stays empty for this case.
    Find<QCheckBox>("dnsSrv")->setChecked(true);
    SetText("STUN", QStringLiteral(" stun.test:3478 "));
    Find<QCheckBox>("enableSTUN")->setChecked(true);
    Find<QRadioButton>("formatMp3")->setChecked(true);
    // These entries are chosen by index, and the table below holds the word each one is stored as:
    // index 4 of denyIncoming is "userdomain" and index 3 of defaultAction is "message". Changing
    // the order of entries in the window breaks these pairs.
    Find<QComboBox>("DTMFMethod")->setCurrentIndex(2);
    Find<QComboBox>("autoAnswer")->setCurrentIndex(0);
    Find<QComboBox>("denyIncoming")->setCurrentIndex(4);
    Find<QComboBox>("defaultAction")->setCurrentIndex(3);
    Find<QComboBox>("updatesInterval")->setCurrentIndex(1);
    Find<QCheckBox>("singleMode")->setChecked(true);
    Find<QCheckBox>("runAtStartup")->setChecked(true);
    Find<QSlider>("volumeRing")->setValue(40);
    SaveAndWait();

    // The stack has to be stopped before anything is stored and started after it, so the two hooks
    // must run once each and in this order.
    EXPECT_EQ(calls, (QStringList{"stop", "applied"}));
    EXPECT_EQ(fileAtApply, RawIni()) << "everything was stored before the stack started again";
    const QString file = RawIni();
    // Device names are checked in the raw text, because the quotes are what keeps the outer spaces
    // of the name. "Default" is stored as an empty pair of quotes and not as the word shown.
    EXPECT_TRUE(file.contains(QStringLiteral("\r\naudioInputDevice=\" Mic A \"\r\n"))) << file.toStdString();
    EXPECT_TRUE(file.contains(QStringLiteral("\r\naudioRingDevice=\"Speaker B\"\r\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("\r\naudioOutputDevice=\"\"\r\n")));
    const std::pair<const char*, const char*> expected[] = {
        {"audioCodecs", "PCMA/8000/1 PCMU/8000/1"}, {"videoBitrate", "0"}, {"sourcePort", "5080"},
        {"rtpPortMin", "0"}, {"forwardingDelay", "12"},
        {"usersDirectory", "http://dir.test/u"}, {"recordingPath", "/var/rec"}, {"dnsSrv", "0"},
        {"STUN", "stun.test:3478"}, {"enableSTUN", "1"}, {"recordingFormat", "mp3"}, {"DTMFMethod", "2"},
        {"autoAnswer", ""}, {"denyIncoming", "userdomain"}, {"defaultAction", "message"},
        {"updatesInterval", ""}, {"singleMode", "1"}, {"volumeRing", "40"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Stored(QLatin1String(key)), QLatin1String(value)) << key;
    EXPECT_EQ(appSettings.forwardingNumber, QStringLiteral(" 300 "));  // numbers are not trimmed
    // Starting with the system is not a key of the settings file, so it is asked of the platform
    // code.
    EXPECT_TRUE(IsRunAtStartup(appSettings.modulePath));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(SettingsWindow, SaveWhileTheStackIsStoppedKeepsDevicesAndCodecs)
{
    // With no stack there are no device lists to choose from. The window must carry the stored
    // names through unchanged, or opening and saving it while the stack is stopped would lose the
    // user's devices and the codec order.
    LoadSettings(QStringLiteral("audioInputDevice=\"Mic A\"\r\naudioOutputDevice=\"Speaker B\"\r\n"
                                "audioRingDevice=\"Bell\"\r\nvideoCaptureDevice=\"Cam\"\r\nvideoCodec=VP8/90000\r\n"
                                "audioCodecs=G729/8000/1 PCMU/8000/1\r\n"));
    Open();
    SaveAndWait();
    EXPECT_EQ(appSettings.audioInputDevice, QStringLiteral("Mic A"));
    EXPECT_EQ(appSettings.audioOutputDevice, QStringLiteral("Speaker B"));
    EXPECT_EQ(appSettings.audioRingDevice, QStringLiteral("Bell"));
    EXPECT_EQ(appSettings.videoCaptureDevice, QStringLiteral("Cam"));
    EXPECT_EQ(appSettings.videoCodec, QStringLiteral("VP8/90000"));
    EXPECT_EQ(Stored(QStringLiteral("audioCodecs")), QStringLiteral("G729/8000/1 PCMU/8000/1"));
}

TEST_F(SettingsWindow, StereoLinearCodecWithEchoCancellerWarnsAtSave)
{
    const struct {
        const char* codec;
        bool ec;
        // The warning needs both conditions: a stereo L16 codec and the echo canceller. Opus also
        // has two channels in its id but gives no warning, so the channel count alone does not
        // decide it.
        bool warned;
    } cases[] = {
        {"L16/44100/2", true, true},
        {"L16/44100/2", false, false},
        {"opus/48000/2", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        boxes.clear();
        // The bool is inserted as 1 or 0, which is the form the file uses for switches.
        LoadSettings(QStringLiteral("audioCodecs=PCMA/8000/1 %1\r\nEC=%2\r\n").arg(QLatin1String(c.codec)).arg(c.ec));
        Open();
        // The answer is prepared beforehand, since a modal box would otherwise wait for a click
        // and block the test.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        SaveAndWait();
        EXPECT_EQ(boxes, c.warned ? QStringList{QStringLiteral("Echo Canceler enabled. Stereo will be converted to Mono.")}
                                  : QStringList());
        // The warning does not stop the save.
        EXPECT_EQ(Stored(QStringLiteral("audioCodecs")), QStringLiteral("PCMA/8000/1 ") + QLatin1String(c.codec));
        // Rounds without a warning do not use up the prepared answer, so it is cleared before it
        // can reach a later box.
        MessageBox::setNextAnswer(QMessageBox::NoButton);
    }
}

TEST_F(SettingsWindow, CancelStoresNothingAndEndsTheRingtonePreview)
{
    LoadSettings(QStringLiteral("singleMode=0\r\nvolumeRing=60\r\n"));
    QStringList played;
    // Notes the volume in appSettings at the moment of playing. The window puts the slider's value
    // there just for the preview, which is why 59 is seen here while the stored 60 is back
    // afterwards.
    settingsDlgHooks().playRingtone = [&](const QString& path) { played << QStringLiteral("%1 %2").arg(path).arg(appSettings.volumeRing); };
    settingsDlgHooks().stopRingtone = [&] { played << QStringLiteral("stopped"); };
    Open();
    const QString before = RawIni();
    Find<QCheckBox>("singleMode")->setChecked(true);
    auto* slider = Find<QSlider>("volumeRing");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Left);  // a key move ends at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return !played.isEmpty(); }, 2000));
    // The default ring tone of the program folder, at the slider's volume, not stored.
    EXPECT_EQ(played.front(), root.filePath(QStringLiteral("bin/ringtone.wav")) + QStringLiteral(" 59"));
    EXPECT_EQ(appSettings.volumeRing, 60);
    Find<QPushButton>("cancelButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // An object released with deleteLater() is destroyed only when its DeferredDelete event is
        // handled, so the event is sent by hand on each pass of the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dlg.isNull();
    }, 5000));
    // Closing the window has to end the preview as well, or the tone would play on with no window
    // left to stop it.
    EXPECT_EQ(played.back(), QStringLiteral("stopped"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(RawIni(), before);
    EXPECT_FALSE(appSettings.singleMode);
}

TEST_F(SettingsWindow, RingtoneNamesResolveAgainstTheProgramFolder)
{
    LoadSettings(QString());
    const QString program = root.filePath(QStringLiteral("bin"));
    const struct {
        QString setting, path;
    } cases[] = {
        {QString(), program + QStringLiteral("/ringtone.wav")},
        {QStringLiteral("ringtone.wav"), program + QStringLiteral("/ringtone.wav")},
        {QStringLiteral("tones/bell.wav"), program + QStringLiteral("/tones/bell.wav")},
        {QStringLiteral("/usr/share/sounds/bell.wav"), QStringLiteral("/usr/share/sounds/bell.wav")},
    };
    // Whatever folder the program was started from.
    const QString before = QDir::currentPath();
    // The working folder is moved away from the program folder, so a relative name resolved
    // against it would give a wrong path. It belongs to the whole process and is therefore
    // restored after the loop.
    QDir::setCurrent(root.filePath(QStringLiteral("home")));
    for (const auto& c : cases)
        EXPECT_EQ(RingtoneFilePath(c.setting), c.path) << c.setting.toStdString();
    QDir::setCurrent(before);
}

TEST_F(SettingsWindow, RingtoneBrowseKeepsBareNamesOfTheProgramFolder)
{
    LoadSettings(QString());
    Open();
    auto* ringtone = Find<QLineEdit>("ringingSound");
    EXPECT_FALSE(Find<QPushButton>("ringtoneClear")->isEnabled());
    // The two files chosen here share the name bell.wav. The one in the program folder can be
    // stored by its bare name, while the one in the other folder needs its full path, or it would
    // later resolve to the first.
    FileDialog::setNextAnswer(root.filePath(QStringLiteral("bin/bell.wav")));
    Find<QPushButton>("ringtoneBrowse")->click();
    EXPECT_EQ(ringtone->text(), QStringLiteral("bell.wav"));
    EXPECT_TRUE(Find<QPushButton>("ringtoneClear")->isEnabled());
    FileDialog::setNextAnswer(root.filePath(QStringLiteral("home/bell.wav")));
    Find<QPushButton>("ringtoneBrowse")->click();
    EXPECT_EQ(ringtone->text(), root.filePath(QStringLiteral("home/bell.wav")));
    FileDialog::setNextAnswer(QString());  // cancelled
    Find<QPushButton>("ringtoneBrowse")->click();
    EXPECT_EQ(ringtone->text(), root.filePath(QStringLiteral("home/bell.wav")));
    Find<QPushButton>("ringtoneClear")->click();
    EXPECT_TRUE(ringtone->text().isEmpty());
    EXPECT_FALSE(Find<QPushButton>("ringtoneClear")->isEnabled());
}

TEST_F(SettingsWindow, NameServerAndStunBoxesFillOnlyWhenEmpty)
{
    LoadSettings(QStringLiteral("STUN=stun.mine:3478\r\n"));
    Open();
    // The empty name server box receives the built-in default on the click, while the STUN box
    // below already has a server of the user's and must keep it.
    Find<QCheckBox>("dnsSrv")->click();
    EXPECT_EQ(Find<QLineEdit>("dnsSrvNs")->text(), QStringLiteral(VESKARA_DEFAULT_NAMESERVERS));
    Find<QCheckBox>("enableSTUN")->click();
    EXPECT_EQ(Find<QLineEdit>("STUN")->text(), QStringLiteral("stun.mine:3478"));
}

TEST_F(SettingsWindow, OptionsWindowStoresAtOnceWhateverTheSettingsWindowDoes)
{
    const struct {
        const char* delay;
        int stored;
    } cases[] = {{"5s", 5}, {"abc", 0}, {"", 0}};
    // Each round writes the file again and opens a new pair of windows, so a delay stored in one
    // round cannot hide a failure in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        LoadSettings(QStringLiteral("autoAnswerDelay=9\r\nautoAnswerNumber=1*\r\n"));
        Open();
        Find<QPushButton>("autoAnswerOptions")->click();
        // Held by QPointer because OK destroys the options window, and the settings window's own
        // pointer to it must become null as well, so that the button can open a new one.
        QPointer<AAOptionsDlg> options = dlg->aaOptionsDlg;
        ASSERT_TRUE(options);
        EXPECT_EQ(options->windowTitle(), QStringLiteral("Options"));
        Find<QPushButton>("autoAnswerOptions")->click();  // one window, brought forward
        EXPECT_EQ(dlg->aaOptionsDlg, options);
        auto* delay = options->findChild<QLineEdit*>(QStringLiteral("autoAnswerDelay"));
        auto* number = options->findChild<QLineEdit*>(QStringLiteral("autoAnswerNumber"));
        EXPECT_EQ(delay->text(), QStringLiteral("9"));
        EXPECT_EQ(number->text(), QStringLiteral("1*"));
        delay->setText(QLatin1String(c.delay));
        // Only the outer spaces are removed; the separator and the wildcards inside the text stay
        // as typed.
        number->setText(QStringLiteral("  100;2?? "));
        options->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        // Read before the settings window is closed in any way, which proves that OK itself wrote
        // the file.
        EXPECT_EQ(Stored(QStringLiteral("autoAnswerDelay")), QString::number(c.stored));
        EXPECT_EQ(Stored(QStringLiteral("autoAnswerNumber")), QStringLiteral("100;2??"));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return options.isNull();
        }, 5000));
        EXPECT_TRUE(dlg->aaOptionsDlg.isNull());
        // Cancel drops the edits of the settings window but must not take back what the options
        // window has stored.
        Find<QPushButton>("cancelButton")->click();
        EXPECT_EQ(Stored(QStringLiteral("autoAnswerDelay")), QString::number(c.stored));
        EXPECT_EQ(appSettings.autoAnswerNumber, QStringLiteral("100;2??"));
        // Lets the cancelled window be destroyed now, before the next round puts a new one into
        // dlg.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SettingsWindow, WheelChangesOnlyTheListThatHasTheFocus)
{
    LoadSettings(QStringLiteral("DTMFMethod=1\r\n"));
    Open().activateWindow();
    // Keyboard focus counts only in an active window, so the test waits for activation before it
    // relies on setFocus().
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.data()));
    auto* list = Find<QComboBox>("DTMFMethod");
    auto wheel = [&] {
        // An angle delta of -120 is one notch downwards. The event is sent straight to the list,
        // whether or not it has the focus, so it is the list that must ignore it: index 1 stays
        // while the focus is elsewhere and becomes 2 afterwards.
        QWheelEvent down(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &down);
    };
    Find<QLineEdit>("sourcePort")->setFocus();
    wheel();
    EXPECT_EQ(list->currentIndex(), 1);
    list->setFocus();
    wheel();
    EXPECT_EQ(list->currentIndex(), 2);
}

TEST_F(SettingsWindow, TranslatedTextsAndTheTranslatedDefaultStoredAsNone)
{
    LoadSettings(QStringLiteral("audioCodecs=PCMA/8000/1\r\nforwarding=all\r\n"));
    QFile pack(root.filePath(QStringLiteral("bin/langpack_xx.txt")));
    ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
    // In the pack each English text stands in brackets and its translation on the line below. The
    // English text is the key, so a changed caption in the window loses its translation until the
    // pack is changed too.
    pack.write("Language Pack\n[Settings]\nEinstellungen\n[Default]\nStandard\n[All Calls]\nAlle Anrufe\n"
               "[Single Call Mode]\nEin Anruf\n[Ringtone]\nKlingelton\n[Options]\nOptionen\n[Sound]\nTon\n");
    pack.close();
    // Loaded before Open(), because the window takes its texts while it is being built.
    LoadLangPack(appSettings.programDir, appSettings.dataDir);
    RunningStack({{QStringLiteral("Mic A"), 1, 0}}, {{QStringLiteral("PCMA/8000/1"), 130}});
    Open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(Find<QCheckBox>("singleMode")->text(), QStringLiteral("Ein Anruf"));
    EXPECT_EQ(Find<QComboBox>("forwarding")->currentText(), QStringLiteral("Alle Anrufe"));
    EXPECT_EQ(Find<QComboBox>("audioInputDevice")->itemText(0), QStringLiteral("Standard"));
    // The caption is looked for among all labels by its text, so the test does not depend on an
    // object name for it.
    bool labelTranslated = false;
    for (QLabel* label : dlg->findChildren<QLabel*>())
        labelTranslated |= label->text() == QStringLiteral("Klingelton");
    EXPECT_TRUE(labelTranslated);
    Find<QPushButton>("autoAnswerOptions")->click();
    ASSERT_TRUE(dlg->aaOptionsDlg);
    EXPECT_EQ(dlg->aaOptionsDlg->windowTitle(), QStringLiteral("Optionen"));
    SaveAndWait();
    // The pack is shared by the whole program and has to be dropped, or later tests would meet
    // German texts where they expect English ones.
    FreeLangPack();
    // The first entry now reads "Standard", and must still be stored as no device. Likewise "Alle
    // Anrufe" is stored as "all", so the file means the same in every language.
    EXPECT_EQ(appSettings.audioInputDevice, QString());
    EXPECT_EQ(appSettings.forwarding, QStringLiteral("all"));
}

TEST(AAOptionsPlace, NextToThePointerInsideTheWorkArea)
{
    const QRect work(0, 0, 1280, 770);
    const QSize size(300, 100);
    const struct {
        QPoint cursor;
        QPoint expected;
    } cases[] = {
        {{600, 300}, {350, 310}},    // 250 left of the pointer, 10 below it
        {{100, 300}, {0, 310}},      // near the left edge: kept on screen
        {{1270, 760}, {980, 670}},   // near the bottom right
    };
    // First case: 600 - 250 = 350 and 300 + 10 = 310. Second: 100 - 250 is negative, so x becomes
    // 0. Third: 1020 and 770 would run over the edges, so x becomes 1280 - 300 = 980 and y becomes
    // 770 - 100 = 670.
    for (const auto& c : cases)
        EXPECT_EQ(AAOptionsDlg::PlaceNearPointer(c.cursor, size, work), c.expected) << c.cursor.x() << "," << c.cursor.y();
}

TEST_F(SettingsWindow, MainWindowOpensOneSettingsWindow)
{
    LoadSettings(QString());
    CmainDlg main;
    main.OnCommand(ID_SETTINGS);
    QPointer<QWidget> first = main.settingsDlg;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Settings"));
    EXPECT_TRUE(first->isVisible());
    // The command is given again while the window is open: the pointer must still name the same
    // window, so no second one can edit the same settings.
    main.OnCommand(ID_SETTINGS);
    EXPECT_EQ(main.settingsDlg, first);
    first->close();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }, 5000));
    EXPECT_TRUE(main.settingsDlg.isNull());
}

} // namespace

namespace {

TEST_F(SettingsWindow, AfterSaveTheWindowsFollowAndTheStackRunsAgain)
{
    LoadSettings(QStringLiteral("sourcePort=0\r\n"));
    CmainDlg main;
    main.OnCommand(ID_SETTINGS);
    // The window made by the main window is put into the fixture's pointer, so Find() works on it
    // and TearDown() removes it if the test ends early.
    dlg = qobject_cast<SettingsDlg*>(main.settingsDlg.data());
    ASSERT_TRUE(dlg);
    Find<QCheckBox>("disableMessaging")->setChecked(true);
    Find<QPushButton>("saveButton")->click();
    // The wait is longer than in SaveAndWait(), since here the stack is really started again as
    // part of the save.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dlg.isNull();
    }, 10000));
    EXPECT_TRUE(appSettings.disableMessaging);
    ASSERT_TRUE(main.messagesDlg);
    auto* input = main.messagesDlg->findChild<QWidget*>(QStringLiteral("inputBox"));
    ASSERT_TRUE(input);
    // The change has to reach windows that already exist: the messages window disables its input
    // box without being opened anew.
    EXPECT_FALSE(input->isEnabled());
    EXPECT_TRUE(engineStarted) << "the stack started again after the settings were stored";
    // The stack started by the save is stopped while the main window still exists, so it does not
    // run on into other tests.
    main.StopSipEngine();
}

} // namespace
