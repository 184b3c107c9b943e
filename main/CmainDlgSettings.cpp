// CmainDlg: the settings window: opening it once, and what it asks of the stack and of the
// other windows (its hooks).
#include "main/CmainDlg.h"

#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "main/TestTrace.h"
#include "main/UserMessages.h"
#include "main/WindowPlacement.h"
#include "settings/Settings.h"
#include "settings/SettingsDlg.h"
#include "settings/SettingsDlgHooks.h"
#include "sip/Sip.h"
#include "windows/Dialer.h"
#include "windows/MessagesDlg.h"

#include <QCoreApplication>

namespace {

constexpr std::size_t kMaxVideoDevices = 16;

} // namespace

void CmainDlg::OpenSettingsDlg()
{
    // A window that is saving stays hidden until it goes; a new one may open meanwhile
    // (the stack's Retry/Cancel prompt after a failed restart).
    if (settingsDlg && settingsDlg->isVisible()) {
        BringToFront(settingsDlg);
        return;
    }
    auto* dlg = new SettingsDlg(this);
    settingsDlg = dlg;
    PlaceOnScreen(dlg, this);
    BringToFront(dlg);
    TestTrace::note(QStringLiteral("settings-opened"));
}

void CmainDlg::InstallSettingsDlgHooks()
{
    SettingsDlgHooks& hooks = settingsDlgHooks();
    hooks.engineRunning = [] { return engineStarted && StackRunning(); };
    hooks.soundDevices = [] {
        std::vector<SettingsSoundDevice> devices;
        for (const sip::SoundDevice& device : Stack().enumSoundDevices())
            devices.push_back({device.name, device.inputChannels, device.outputChannels});
        return devices;
    };
    hooks.audioCodecs = [] {
        std::vector<SettingsCodec> codecs;
        for (const sip::CodecInfo& codec : Stack().enumCodecs())
            codecs.push_back({codec.id, codec.priority});
        return codecs;
    };
    hooks.codecLabels = [this] { return codecList; };
    hooks.cameras = [] {
        QStringList names;
        const std::vector<sip::VideoDevice> devices = Stack().enumVideoDevices();
        for (std::size_t i = 0; i < devices.size() && i < kMaxVideoDevices; ++i)
            if (devices[i].capture && devices[i].formatCount > 0)
                names << devices[i].name;
        return names;
    };
    hooks.videoCodecs = [] {
        QStringList ids;
        for (const sip::CodecInfo& codec : Stack().enumVideoCodecs())
            ids << codec.id;
        return ids;
    };
    hooks.stopEngine = [this] { StopSipEngine(); };
    hooks.settingsApplied = [this] { OnSettingsApplied(); };
    // The update check is not part of the program yet.
    hooks.updateCheckChanged = [] {};
    hooks.playRingtone = [this](const QString& path) { PlayWavFile(path, true, false); };
    // The preview is a plain file; a ring tone or another event sound that came after it
    // goes on.
    hooks.stopRingtone = [this] {
        if (soundId == -1)
            StopSound();
    };
    hooks.previewCamera = [this](const QString& camera) { ShowCameraPreview(camera); };
}

void CmainDlg::OnSettingsApplied()
{
    auto* messages = qobject_cast<MessagesDlg*>(messagesDlg.data());
    if (appSettings.singleMode) {
        HangupAllCalls(false);
        if (messages)
            messages->hide();
        QCoreApplication::postEvent(this, new TrayNotifyEvent(0));
    }
    if (messages)
        messages->ApplySettings();
    if (pageDialer) {
        pageDialer->RebuildButtonBar(false);
        pageDialer->UpdateCallButtons(false, -1);
    }
    StartSipEngine();
    UpdateTrayTip();
    if (pageDialer)
        pageDialer->RebuildButtonBar(false);
    UpdateMediaKeys();
    RegisterAccount();
    TestTrace::note(QStringLiteral("settings-applied"));
}
