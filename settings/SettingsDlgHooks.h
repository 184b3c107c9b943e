// What the settings window asks of the SIP engine and of the other windows. The main window
// fills the table when it is made; an empty hook stands for a stack that is not running
// (empty lists) or an action that nothing takes yet.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct SettingsSoundDevice {
    QString name;
    int inputChannels = 0;
    int outputChannels = 0;
};

struct SettingsCodec {
    QString id;        ///< "PCMU/8000/1"
    int priority = 0;  ///< 0: disabled
};

struct SettingsDlgHooks {
    /// True while the SIP stack runs; the lists below are read only then.
    std::function<bool()> engineRunning;
    /// The stack's sound devices in its order.
    std::function<std::vector<SettingsSoundDevice>()> soundDevices;
    /// The stack's audio codecs in its current priority order.
    std::function<std::vector<SettingsCodec>()> audioCodecs;
    /// Codec ids and their labels in pairs (the main window's codec list).
    std::function<QStringList()> codecLabels;
    /// Names of the cameras (capture devices that offer a format), in the stack's order.
    std::function<QStringList()> cameras;
    /// Ids of the stack's video codecs.
    std::function<QStringList()> videoCodecs;

    /// Stops the SIP stack before the settings change.
    std::function<void()> stopEngine;
    /// After the settings are stored: the windows follow them, the stack starts again and
    /// the current account registers.
    std::function<void()> settingsApplied;
    /// The update schedule may have changed (updatesInterval).
    std::function<void()> updateCheckChanged;

    /// Plays a WAV file once on the ring device at volumeRing percent.
    std::function<void(const QString& path)> playRingtone;
    /// Ends the ring-tone preview, if it plays.
    std::function<void()> stopRingtone;
    /// Opens the local video preview on a camera (empty: the default camera).
    std::function<void(const QString& camera)> previewCamera;
};

SettingsDlgHooks& settingsDlgHooks();
