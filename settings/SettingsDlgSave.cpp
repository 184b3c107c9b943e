// SettingsDlg: Save (stop the stack, store, start again), Cancel, and the buttons beside the
// edits: browsing, the ring-tone preview, the camera preview and the auto-answer options.
#include "settings/SettingsDlg.h"

#include "BuildConfig.h"
#include "platform/Autostart.h"
#include "platform/Log.h"
#include "settings/AAOptionsDlg.h"
#include "settings/FileDialog.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/RingtoneFile.h"
#include "settings/Settings.h"
#include "settings/SettingsDlgHooks.h"
#include "settings/SettingsKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace {

// A device or codec list's text; the translated "Default" stands for none.
QString DeviceName(const QComboBox* list)
{
    // The list shows the word in the current language, so the comparison needs the translated
    // form. The empty name returned for it is what the settings keep for no particular device.
    const QString text = list->currentText();
    return text == Translate(QStringLiteral("Default")) ? QString() : text;
}

// Returns the data attached to the selected item, not its visible text, so the stored value does
// not change with the language. A list with no selection gives an empty text.
QString SelectedValue(const QComboBox* list)
{
    return list->currentIndex() >= 0 ? list->currentData().toString() : QString();
}

// Never fails: "5060 x" gives 5060, an empty edit gives 0, and a number too large for int is held
// at the limit.
int Number(const QLineEdit* edit)
{
    return LeadingNumber(edit->text());
}

} // namespace

// First half of saving. OnApplySettings is queued on this object, so the hidden dialog must stay
// alive until it runs; Qt drops a queued call whose receiver is gone, and nothing would be stored.
// OnApplySettings deletes the dialog itself.
void SettingsDlg::OnSave()
{
    hide();
    if (settingsDlgHooks().stopEngine)
        settingsDlgHooks().stopEngine();
    // The rest runs after the events that the stop posted.
    QMetaObject::invokeMethod(this, &SettingsDlg::OnApplySettings, Qt::QueuedConnection);
}

// Second half of saving: copies the controls into the global appSettings, then signals the update
// check, sets the autostart entry, writes the file and reports settingsApplied. A failed autostart
// entry or file write is only logged, so the new values still apply in memory.
void SettingsDlg::OnApplySettings()
{
    Settings& s = appSettings;
    s.audioInputDevice = DeviceName(microphone);
    s.audioOutputDevice = DeviceName(speaker);
    s.audioRingDevice = DeviceName(ringDevice);

    s.micAmplification = micAmplification->isChecked();
    s.swLevelAdjustment = swLevelAdjustment->isChecked();
    s.VAD = vad->isChecked();
    s.EC = ec->isChecked();
    s.opusStereo = opusStereo->isChecked();
    s.forceCodec = forceCodec->isChecked();

    s.audioCodecs = EnabledCodecsText();
    // Codec ids are separated by blanks and end in the channel count, as in "PCMA/8000/1", so "/2"
    // marks stereo. An id such as "L16/44100/2" brings up the message, "opus/48000/2" does not.
    // The first match ends the loop, so the user sees one message however many stereo codecs are
    // enabled. The stored list is not altered.
    if (s.EC) {
        for (const QString& id : s.audioCodecs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (id.endsWith(QLatin1String("/2")) && !id.startsWith(QLatin1String("opus"))) {
                MessageBox::show(QStringLiteral("Echo Canceler enabled. Stereo will be converted to Mono."),
                                 QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::NoButton, this);
                break;
            }
        }
    }

    s.disableVideo = disableVideo->isChecked();
    s.videoCaptureDevice = DeviceName(camera);
    s.videoCodec = DeviceName(videoCodec);
    s.videoH264 = videoH264->isChecked();
    s.videoH263 = videoH263->isChecked();
    s.videoVP8 = videoVP8->isChecked();
    s.videoBitrate = Number(videoBitrate);

    s.rport = rport->isChecked();
    s.sourcePort = Number(sourcePort);
    s.rtpPortMin = Number(rtpPortMin);
    s.rtpPortMax = Number(rtpPortMax);

    s.dnsSrvNs = dnsSrvNs->text().trimmed();
    // The switch is stored as on only when there are name servers to use, so dnsSrvNs has to be
    // assigned first. A ticked box beside an edit holding only blanks is saved as off.
    s.dnsSrv = dnsSrv->isChecked() && !s.dnsSrvNs.isEmpty();
    s.STUN = stun->text().trimmed();
    s.enableSTUN = enableStun->isChecked() && !s.STUN.isEmpty();

    // The position in the list is itself the stored value. With no selection currentIndex is -1,
    // which becomes 0.
    s.DTMFMethod = std::max(0, dtmfMethod->currentIndex());
    s.autoAnswer = SelectedValue(autoAnswer);
    s.forwarding = SelectedValue(forwarding);
    s.denyIncoming = SelectedValue(denyIncoming);
    s.forwardingNumber = forwardingNumber->text();
    s.forwardingDelay = Number(forwardingDelay);
    s.usersDirectory = usersDirectory->text().trimmed();
    s.defaultAction = SelectedValue(defaultAction);

    s.enableMediaButtons = enableMediaButtons->isChecked();
    s.headsetSupport = headsetSupport->isChecked();
    s.localDTMF = localDtmf->isChecked();
    s.singleMode = singleMode->isChecked();
    s.enableLog = enableLog->isChecked();
    s.bringToFrontOnIncoming = bringToFrontOnIncoming->isChecked();
    s.randomAnswerBox = randomAnswerBox->isChecked();
    s.callWaiting = callWaiting->isChecked();
    s.disableMessaging = disableMessaging->isChecked();

    s.ringingSound = ringtone->text();
    s.volumeRing = volumeRing->value();
    s.recordingPath = recordingPath->text().trimmed();
    // Whatever is not MP3 is stored as "wav", so the format is never empty.
    s.recordingFormat = formatMp3->isChecked() ? QStringLiteral("mp3") : QStringLiteral("wav");
    s.autoRecording = autoRecording->isChecked();
    s.recordingButton = recordingButton->isChecked();
    s.enableLocalAccount = enableLocalAccount->isChecked();

    // Assigned before the hook below, which gets no argument and so has to find the new interval
    // in appSettings.
    s.updatesInterval = SelectedValue(updatesInterval);
    if (settingsDlgHooks().updateCheckChanged)
        settingsDlgHooks().updateCheckChanged();
    if (!SetRunAtStartup(runAtStartup->isChecked(), s.modulePath))
        Log::write(1, "global", QStringLiteral("The autostart entry could not be changed: ") + AutostartEntryPath());

    if (!s.Save())
        Log::write(1, "global", QStringLiteral("The settings could not be saved to ") + s.iniFile);

    // Called after all fields are set and the write was tried, so the hook finds the complete new
    // settings, even when the file could not be written.
    if (settingsDlgHooks().settingsApplied)
        settingsDlgHooks().settingsApplied();
    // The dialog's own method is still running, so deletion waits for the event loop.
    deleteLater();
}

// Escape and the window's close button also end here, because QDialog routes both through reject.
// The ring-tone preview is stopped first, or it could go on playing with its window gone.
// appSettings is left as it was.
void SettingsDlg::reject()
{
    if (settingsDlgHooks().stopRingtone)
        settingsDlgHooks().stopRingtone();
    QDialog::reject();
}

void SettingsDlg::OnCancel()
{
    reject();
}

void SettingsDlg::OnBrowseRingtone()
{
    const QString start = QFileInfo(RingtoneFilePath(ringtone->text())).absolutePath();
    const QString chosen = FileDialog::openFile(this, start, Translate(QStringLiteral("WAV Files (*.wav)")),
                                                QStringLiteral("wav"));
    // An empty result means that no file was chosen, and the edit keeps its text. The choice only
    // reaches appSettings through OnApplySettings.
    if (!chosen.isEmpty())
        ringtone->setText(RingtoneSettingFor(chosen));
}

void SettingsDlg::OnBrowseRecordingPath()
{
    // A relative folder is resolved against the current directory: "Recordings" under "/home/u"
    // opens "/home/u/Recordings". An empty edit opens the current directory itself.
    const QString text = recordingPath->text();
    QString start = QDir::currentPath();
    if (!text.isEmpty())
        start = QFileInfo(text).isRelative() ? QDir(start).filePath(text) : text;
    const QString chosen = FileDialog::folder(this, start);
    if (!chosen.isEmpty())
        recordingPath->setText(chosen);
}

void SettingsDlg::OnRingtoneVolumeReleased()
{
    if (!settingsDlgHooks().playRingtone)
        return;
    // Played at the slider's volume without storing it.
    const int stored = appSettings.volumeRing;
    // The hook receives only the path, so the volume is lent to it through appSettings. With 100
    // stored and the slider at 40, the field holds 40 during the call and 100 again afterwards, so
    // Cancel has nothing to undo.
    appSettings.volumeRing = volumeRing->value();
    settingsDlgHooks().playRingtone(RingtoneFilePath(ringtone->text()));
    appSettings.volumeRing = stored;
}

void SettingsDlg::OnAutoAnswerOptions()
{
    // Keeps to one options window: an existing one is brought to the front. This relies on
    // aaOptionsDlg being null whenever no such window exists.
    if (aaOptionsDlg) {
        aaOptionsDlg->show();
        aaOptionsDlg->raise();
        aaOptionsDlg->activateWindow();
        return;
    }
    aaOptionsDlg = new AAOptionsDlg(this);
    aaOptionsDlg->show();
}

void SettingsDlg::OnCameraPreview()
{
    // Previews the camera now selected in the list, saved or not; "Default" passes an empty name.
    if (settingsDlgHooks().previewCamera)
        settingsDlgHooks().previewCamera(DeviceName(camera));
}

void SettingsDlg::OnDnsSrv(bool checked)
{
    // Fills in the default only when the edit is empty, so a typed list is kept. Left empty, the
    // ticked box would be saved as off by OnApplySettings.
    if (checked && dnsSrvNs->text().isEmpty())
        dnsSrvNs->setText(QStringLiteral(VESKARA_DEFAULT_NAMESERVERS));
}

void SettingsDlg::OnStun(bool checked)
{
    // Same rule as for the name servers: enableSTUN is stored as on only together with a server.
    if (checked && stun->text().isEmpty())
        stun->setText(QStringLiteral(VESKARA_DEFAULT_STUN));
}
