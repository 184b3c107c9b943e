// SettingsDlg: the settings window. Save stops the SIP stack, stores every value, and has the
// stack started and the account registered again. This file holds its declaration; the parts
// live in SettingsDlg.cpp (the controls and their layout), SettingsDlgInit.cpp (filling them
// from the settings), SettingsDlgCodecs.cpp (the two codec lists) and SettingsDlgSave.cpp
// (Save, Cancel and the other buttons).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class AAOptionsDlg;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

class SettingsDlg : public QDialog
{
    Q_OBJECT
public:
    /// A modeless window owned by parent (the main window); it deletes itself when closed.
    explicit SettingsDlg(QWidget* parent = nullptr);
    ~SettingsDlg() override;

    /// The open auto-answer options window, or null.
    QPointer<AAOptionsDlg> aaOptionsDlg;

    /// Save: hides the window and stops the stack; OnApplySettings follows.
    void OnSave();
    void OnCancel();
    /// The second half of Save, after what the stack's stop left in the event queue.
    void OnApplySettings();

    /// delta -1: the selected available codec goes to the end of the enabled list; any other
    /// delta: the selected enabled codec goes to the end of the available list.
    void OnCodecMove(int delta);
    /// delta -1: the selected enabled codec one place up; any other delta: one down.
    void OnCodecOrder(int delta);
    void OnBrowseRingtone();
    void OnBrowseRecordingPath();
    void OnAutoAnswerOptions();
    /// The ring-tone slider was released: plays the ring tone once at its volume.
    void OnRingtoneVolumeReleased();
    void OnCameraPreview();
    void OnDnsSrv(bool checked);
    void OnStun(bool checked);

    /// The 21 codec ids the window lists; others of the stack are not shown.
    static bool IsKnownCodec(const QString& id);

    /// Cancel, Esc and the close box: the ring-tone preview ends, nothing is stored.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // SettingsDlg.cpp
    void BuildControls();
    QWidget* BuildSoundGroup();
    QWidget* BuildCodecGroup();
    QWidget* BuildVideoGroup();
    QWidget* BuildNetworkGroup();
    QWidget* BuildRecordingGroup();
    QWidget* BuildCallsGroup();
    QWidget* BuildProgramGroup();
    QCheckBox* Check(const char* name, const char* caption);
    QComboBox* List(const char* name);
    QLineEdit* Edit(const char* name);
    // SettingsDlgInit.cpp
    void OnInitDialog();
    void FillDeviceLists();
    void FillVideoLists();
    void FillFixedLists();
    // SettingsDlgCodecs.cpp
    void FillCodecLists();
    QString CodecLabel(const QString& id) const;
    void AddCodecItem(QListWidget* list, const QString& id);
    QString EnabledCodecsText() const;

    bool running = false;     ///< the stack ran when the window opened: its lists are shown
    QStringList codecLabels;  ///< id, label pairs

    QCheckBox *singleMode, *micAmplification, *swLevelAdjustment, *vad, *ec, *opusStereo, *forceCodec,
        *disableVideo, *videoH264, *videoH263, *videoVP8, *rport, *dnsSrv, *enableStun, *autoRecording,
        *recordingButton, *enableMediaButtons, *headsetSupport, *localDtmf, *enableLog,
        *bringToFrontOnIncoming, *enableLocalAccount, *randomAnswerBox, *callWaiting, *disableMessaging,
        *runAtStartup;
    QLineEdit *ringtone, *videoBitrate, *sourcePort, *rtpPortMin, *rtpPortMax, *dnsSrvNs, *stun,
        *recordingPath, *forwardingNumber, *forwardingDelay, *usersDirectory;
    QPushButton *ringtoneBrowse, *ringtoneClear, *recordingBrowse, *recordingClear, *cameraPreview,
        *autoAnswerOptions, *saveButton, *cancelButton;
    QSlider* volumeRing;
    QComboBox *ringDevice, *speaker, *microphone, *camera, *videoCodec, *dtmfMethod, *autoAnswer,
        *forwarding, *denyIncoming, *defaultAction, *updatesInterval;
    QListWidget *availableCodecs, *enabledCodecs;
    QToolButton *codecEnable, *codecDisable, *codecUp, *codecDown;
    QRadioButton *formatMp3, *formatWav;
};
