// SettingsDlg: filling the controls from the settings. The device, camera and codec lists come
// from the SIP stack while it runs; while it is stopped they show the stored choices, so that
// Save keeps them.
#include "settings/SettingsDlg.h"

#include "platform/Autostart.h"
#include "settings/AAOptionsDlg.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "settings/SettingsDlgFixedLists.h"
#include "settings/SettingsDlgHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace {

// "Default" first and selected, then the names; the one equal to stored is selected.
void FillNames(QComboBox* list, const QStringList& names, const QString& stored)
{
    list->clear();
    list->addItem(Translate(QStringLiteral("Default")));
    for (const QString& name : names) {
        list->addItem(name);
        if (name == stored)
            list->setCurrentIndex(list->count() - 1);
    }
}

// The names to offer while the stack is stopped. An empty choice gives no names, because the
// "Default" entry that FillNames adds already stands for it.
QStringList StoredOnly(const QString& stored)
{
    return stored.isEmpty() ? QStringList() : QStringList{stored};
}

} // namespace

void SettingsDlg::OnInitDialog()
{
    aaOptionsDlg = nullptr;
    TranslateWindowText(this);
    TranslateChildProc(this);
    // The text set in BuildCodecGroup is the key for the translation, which then replaces it.
    availableCodecs->setToolTip(Translate(availableCodecs->toolTip()));
    enabledCodecs->setToolTip(Translate(enabledCodecs->toolTip()));
    const SettingsDlgHooks& hooks = settingsDlgHooks();
    // Asked once and kept, so the device, video and codec lists all follow the same answer. It
    // must be set before the Fill methods run; an empty hook counts as stopped.
    running = hooks.engineRunning && hooks.engineRunning();
    // FillCodecLists takes both the labels and the order of the available codecs from this list,
    // so it must be read first.
    codecLabels = hooks.codecLabels ? hooks.codecLabels() : QStringList();

    ringtone->setText(appSettings.ringingSound);
    // Setting an empty text on an empty edit sends no textChanged, so the X button would stay
    // enabled without this line.
    ringtoneClear->setEnabled(!ringtone->text().isEmpty());
    volumeRing->setValue(appSettings.volumeRing);
    recordingPath->setText(appSettings.recordingPath);
    recordingClear->setEnabled(!recordingPath->text().isEmpty());
    (appSettings.recordingFormat == QLatin1String("wav") ? formatWav : formatMp3)->setChecked(true);
    autoRecording->setChecked(appSettings.autoRecording);
    recordingButton->setChecked(appSettings.recordingButton);

    FillDeviceLists();
    micAmplification->setChecked(appSettings.micAmplification);
    swLevelAdjustment->setChecked(appSettings.swLevelAdjustment);
    // Fills the lists from running, codecLabels and the stored order; the order stored in the
    // settings is not changed here.
    FillCodecLists();
    vad->setChecked(appSettings.VAD);
    ec->setChecked(appSettings.EC);
    opusStereo->setChecked(appSettings.opusStereo);
    forceCodec->setChecked(appSettings.forceCodec);
    disableVideo->setChecked(appSettings.disableVideo);
    FillVideoLists();
    videoH264->setChecked(appSettings.videoH264);
    videoH263->setChecked(appSettings.videoH263);
    videoVP8->setChecked(appSettings.videoVP8);
    // 0 stands for the codec's own rate and stays 0 unless the user types another.
    videoBitrate->setText(QString::number(appSettings.videoBitrate));

    rport->setChecked(appSettings.rport);
    sourcePort->setText(QString::number(appSettings.sourcePort));
    rtpPortMin->setText(QString::number(appSettings.rtpPortMin));
    rtpPortMax->setText(QString::number(appSettings.rtpPortMax));
    dnsSrvNs->setText(appSettings.dnsSrvNs);
    dnsSrv->setChecked(appSettings.dnsSrv);
    stun->setText(appSettings.STUN);
    enableStun->setChecked(appSettings.enableSTUN);

    FillFixedLists();
    forwardingNumber->setText(appSettings.forwardingNumber);
    forwardingDelay->setText(QString::number(appSettings.forwardingDelay));
    usersDirectory->setText(appSettings.usersDirectory);

    enableMediaButtons->setChecked(appSettings.enableMediaButtons);
    headsetSupport->setChecked(appSettings.headsetSupport);
    localDtmf->setChecked(appSettings.localDTMF);
    singleMode->setChecked(appSettings.singleMode);
    enableLog->setChecked(appSettings.enableLog);
    bringToFrontOnIncoming->setChecked(appSettings.bringToFrontOnIncoming);
    randomAnswerBox->setChecked(appSettings.randomAnswerBox);
    callWaiting->setChecked(appSettings.callWaiting);
    disableMessaging->setChecked(appSettings.disableMessaging);
    enableLocalAccount->setChecked(appSettings.enableLocalAccount);

    // Unlike the other boxes, this one shows no stored flag but what IsRunAtStartup reports for
    // the program's path.
    runAtStartup->setChecked(IsRunAtStartup(appSettings.modulePath));
}

void SettingsDlg::FillDeviceLists()
{
    if (!running) {
        // With "USB Headset" stored, the list holds "Default" and "USB Headset" and selects index
        // 1. With nothing stored it holds "Default" alone.
        FillNames(microphone, StoredOnly(appSettings.audioInputDevice), appSettings.audioInputDevice);
        FillNames(speaker, StoredOnly(appSettings.audioOutputDevice), appSettings.audioOutputDevice);
        FillNames(ringDevice, StoredOnly(appSettings.audioRingDevice), appSettings.audioRingDevice);
        return;
    }
    QStringList inputs, outputs;
    if (settingsDlgHooks().soundDevices) {
        for (const SettingsSoundDevice& device : settingsDlgHooks().soundDevices()) {
            // The two tests are independent: a headset with 1 input and 2 output channels goes
            // into both lists, and a device with neither goes into none.
            if (device.inputChannels > 0)
                inputs << device.name;
            if (device.outputChannels > 0)
                outputs << device.name;
        }
    }
    // A stored device that is not among the names leaves "Default" selected, because FillNames
    // moves the selection only on an exact match.
    FillNames(microphone, inputs, appSettings.audioInputDevice);
    FillNames(speaker, outputs, appSettings.audioOutputDevice);
    // The ring device is chosen from the same outputs as the speaker but keeps its own stored
    // name.
    FillNames(ringDevice, outputs, appSettings.audioRingDevice);
}

void SettingsDlg::FillVideoLists()
{
    const SettingsDlgHooks& hooks = settingsDlgHooks();
    if (!running) {
        FillNames(camera, StoredOnly(appSettings.videoCaptureDevice), appSettings.videoCaptureDevice);
        FillNames(videoCodec, StoredOnly(appSettings.videoCodec), appSettings.videoCodec);
        return;
    }
    // An empty hook gives no names, so the list then offers "Default" alone, even if a camera is
    // stored.
    FillNames(camera, hooks.cameras ? hooks.cameras() : QStringList(), appSettings.videoCaptureDevice);
    FillNames(videoCodec, hooks.videoCodecs ? hooks.videoCodecs() : QStringList(), appSettings.videoCodec);
}

void SettingsDlg::FillFixedLists()
{
    using Entries = std::vector<std::pair<QString, QString>>;  // label, value
    // Turns a table of plain character pointers into the same string pairs that the list actions
    // use, so that one loop can fill all the lists.
    auto entries = [](std::span<const FixedListEntry> table) {
        Entries out;
        for (const FixedListEntry& e : table)
            out.emplace_back(QString::fromLatin1(e.label), QString::fromLatin1(e.value));
        return out;
    };
    Entries actions;
    // Label i belongs to key i. The two arrays run in parallel, so listActionLabels needs an entry
    // for each key.
    for (size_t i = 0; i < listActionKeys.size(); ++i)
        actions.emplace_back(listActionLabels[i].toString(), listActionKeys[i].toString());
    // Each row ties a combo box to its entries and to the stored value as text. The DTMF method is
    // turned from a number into text here so that it compares like the others.
    const struct {
        QComboBox* list;
        Entries entries;
        QString value;
    } lists[] = {
        {dtmfMethod, entries(kDtmfMethods), QString::number(appSettings.DTMFMethod)},
        {autoAnswer, entries(kAutoAnswerModes), appSettings.autoAnswer},
        {forwarding, entries(kForwardingModes), appSettings.forwarding},
        {denyIncoming, entries(kDenyIncomingModes), appSettings.denyIncoming},
        {defaultAction, actions, appSettings.defaultAction},
        {updatesInterval, entries(kUpdateIntervals), appSettings.updatesInterval},
    };
    for (const auto& l : lists) {
        l.list->clear();
        // -1 means no match so far. Only the first match counts, and the index cannot start at 0,
        // since that is a valid match.
        int selected = -1;
        for (const auto& [label, value] : l.entries) {
            // The value goes in as the item's data, so the stored string does not depend on the
            // language of the label.
            l.list->addItem(Translate(label), value);
            // The entry just added is the last one, so its index is count() - 1: a stored "all"
            // for auto answer matches the fourth entry and gives 3.
            if (selected == -1 && value == l.value)
                selected = l.list->count() - 1;
        }
        // Anything unknown shows the first entry; of the update checks, "Weekly".
        if (selected == -1)
            selected = l.list == updatesInterval ? 1 : 0;
        l.list->setCurrentIndex(selected);
    }
}
