// Dialer: the "Phone" page of the main window: the number box with the dialled history, the
// telephone keypad, digits sent during a call, the call row, the feature and voicemail buttons
// and the shortcut buttons. Dialer.cpp builds and lays out the page, DialerKeypad.cpp holds
// the number box, keypad, keyboard, DTMF and history, DialerButtons.cpp the call row, the
// feature and voicemail buttons, DialerShortcuts.cpp the shortcut buttons, DialerLevels.cpp
// the volume sliders with their level meters, the mute boxes and the logo.
#pragma once

#include "main/CBaseDialog.h"

#include <QFont>
#include <QString>

#include <functional>

class CBitmapButton;
class CButtonDialer;
class CLevelsSliderCtrl;
class QComboBox;
class QFontMetrics;
class QLabel;
class QSlider;
class QTimer;
class QKeyEvent;
class QPushButton;

namespace sip {
class Stack;
}

class Dialer : public CBaseDialog
{
    Q_OBJECT
public:
    explicit Dialer(QWidget* parent);
    ~Dialer() override;
    void OnInitDialog() override;
    bool PreTranslateMessage(QKeyEvent* event) override;

    /// The history's section in the settings file and its length.
    static constexpr int kHistorySize = 10;

    // ---- number box, keypad, DTMF, history (DialerKeypad.cpp) ---------------------------
    /// Digits typed or sent during a call. A trailing "?" holds them for "Send"; force sends
    /// even while "Send" waits. Without a call the digits are only played as local tones.
    void SendDTMF(QString digits, bool force);
    /// One keypad key: its tone (unless noTone) and the key appended to the number box.
    void KeypadPress(const QString& key, bool noTone = false);
    /// Shows digits that wait for "Send" (empty: withdraws them).
    void ShowSendButton(const QString& digits);
    /// Puts text into the number box, unless the box's text already begins it.
    void SetNumberText(const QString& text, int calls = -1);
    /// Puts a dialled number at the top of the history (without control characters).
    void AddToHistory(const QString& number);
    void LoadHistory();
    void SaveHistory();
    /// The history's entries, newest first.
    QStringList History() const;
    void OnBackspace();
    void OnClear();
    /// Empties the number box (no selection) and sets the call row; calls as UpdateCallButtons.
    void ClearNumber(int calls);
    void OnRedial();
    void OnSend();

    // ---- call row and feature buttons (DialerButtons.cpp) -------------------------------
    /// Shows and enables the call row. hasNumber false: the number box decides; calls -1:
    /// the messages window counts them.
    void UpdateCallButtons(bool hasNumber, int calls);
    /// 0 call, 1 video call, 2 message, with the number in the box.
    void Dial(int action);
    /// (Re)creates the feature buttons from the settings.
    void RebuildButtonBar(bool initial);
    void SetVoicemailIndicator(bool waiting);
    void OnEndCall();
    void OnToggleAutoAnswer();
    void OnToggleAutoConference();
    void OnToggleForwarding();
    void OnToggleDND();
    void OnConference();
    void OnRecord();
    /// The REC button's check (the messages window sets it while the active call records).
    void SetRecordChecked(bool recording);
    /// The selected call's state on the call row and CONF: live (early, connecting or
    /// confirmed) enables Call Transfer and CONF, confirmed enables Hold, held checks it.
    void ShowCallState(bool live, bool confirmed, bool held);
    /// Calls the current account's voicemail number.
    void OnVoicemail();
    /// (Re)creates the shortcut buttons from the shortcut list, in the column at the right
    /// or in rows at the bottom, as the main window decided at start.
    void CreateShortcutButtons(bool initial);
    /// A shortcut button's command (kShortcutCommand + index): runs that shortcut.
    void OnShortcutButton(int id);
    static constexpr int kShortcutCommand = 40500;

    bool voicemailAvailable = false;
    bool messageWaiting = false;

    // ---- volume, mute, levels, logo (DialerLevels.cpp) -----------------------------------
    /// A slider moved (bar null: both levels applied again). Nothing before the engine
    /// started; moving a muted slider unmutes it; the level goes to the stack and into the
    /// settings, which are saved a little later.
    void OnHScroll(QSlider* bar);
    void OnMuteSpeaker();
    void OnMuteMicrophone();
    /// Steps of 5 within 0 to 100.
    void OnSpeakerDown();
    void OnSpeakerUp();
    void OnMicrophoneDown();
    void OnMicrophoneUp();
    /// Starts the 100 ms level meters (a call's media became active).
    void StartLevelMeters();
    /// One meter tick: the levels of the calls, or, with no call left, the meters cleared
    /// and their timer stopped.
    void UpdateLevels();
    bool LevelMetersRunning() const;
    /// The stack the meters read; null: the program's stack. The caller keeps it.
    void SetLevelsStack(sip::Stack* stack) { levelsStack = stack; }

    bool speakerMuted = false;
    bool micMuted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// units: a rectangle in the page's dialog units converted to pixels.
    void CreateLevelControls(const std::function<QRect(int x, int y, int w, int h)>& units);
    void InitLevels();
    void InstallLevelHooks();
    void RemoveLevelHooks();
    /// withFlags: a key (Ctrl, Shift) or another mouse button was held.
    void OnLogoClicked(Qt::MouseButton button, bool withFlags);
    sip::Stack& LevelsStack() const;

    CLevelsSliderCtrl* speakerSlider = nullptr;
    CLevelsSliderCtrl* micSlider = nullptr;
    QPushButton* muteSpeakerBox = nullptr;
    QPushButton* muteMicBox = nullptr;
    std::vector<QLabel*> levelLabels;  // "_" and "+" of the speaker, then of the microphone
    QLabel* logoRect = nullptr;
    QTimer* levelsTimer = nullptr;
    sip::Stack* levelsStack = nullptr;

private:
    /// A rectangle given in dialog units (a quarter of the mean character width, an eighth
    /// of the character height) of fm converted to pixels.
    static QRect DialogRect(const QFontMetrics& fm, int x, int y, int w, int h);
    void CreateControls();
    void InstallHooks();
    void OnOK();
    void ApplyToggle(bool& setting);
    bool NumberBoxFocused() const;
    void FocusKey(const QString& key);
    int ActiveCallId() const;
    QPushButton* CreateFeatureButton(const char* name, const char* caption, const char* tip, bool checkable);
    void CreateVoicemailButtons();
    void ResizeForLayout(const QSize& to, const QSize& from);
    QSize TemplateSize() const;

    QComboBox* numberBox = nullptr;
    QPushButton* sendButton = nullptr;
    std::vector<CButtonDialer*> keys;  // "1".."9", "*", "0", "#", "<", "R", "+", "C"
    QPushButton* callButton = nullptr;
    QPushButton* videoCallButton = nullptr;
    QPushButton* messageButton = nullptr;
    QPushButton* endCallButton = nullptr;
    QPushButton* holdButton = nullptr;
    QPushButton* transferButton = nullptr;
    QWidget* layoutBottom = nullptr;  // the bottom of the template's layout; bottom shortcut rows start here
    std::vector<QPushButton*> featureButtons;  // owned as children, rebuilt by RebuildButtonBar
    CBitmapButton* voicemailWaitingButton = nullptr;  // messages are waiting
    CBitmapButton* voicemailNoneButton = nullptr;     // no messages waiting
    std::vector<QPushButton*> shortcutButtons;  // owned as children, rebuilt by CreateShortcutButtons
    QFont keypadFont, numberFont, callFont;
    QSize initialSize;
    bool recordEnabled = false;
    bool recordChecked = false;
    bool conferenceEnabled = false;
    bool sendWidened = false;
};
