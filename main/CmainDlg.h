// CmainDlg: the program's one main window. This file holds its declaration; the parts live in
// CmainDlg.cpp (build, layout, start-up, teardown), CmainDlgMenu.cpp (tray and menu
// commands), CmainDlgTimers.cpp (timers, network, power, device and session changes),
// CmainDlgStatus.cpp (status display and presence), CmainDlgEngine.cpp (the SIP engine),
// CmainDlgEvents.cpp (registration, presence, message and voicemail events),
// CmainDlgIncoming.cpp (incoming calls, answering, media keys), CmainDlgSounds.cpp (event
// sounds and DTMF), CmainDlgHeadset.cpp (the headset's hooks) and CmainDlgMessages.cpp (posted events and requests from another instance).
#pragma once

#include "engine/IncomingCall.h"
#include "main/CBaseDialog.h"
#include "windows/RinginDlg.h"

#include <QPointer>
#include <QString>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct CallEvent;
struct HttpRequest;
class CallData;
class ContactEntry;
class Calls;
class Contacts;
class Dialer;
class EventSoundPlayer;
class IdleTime;
class MediaKeys;
class NetworkWatcher;
class QMenu;
class QTabBar;
class QToolButton;
class SoundDeviceWatcher;
class StatusBar;
class SystemStateWatcher;
class TerminationSignals;
class TrayIcon;
struct Shortcut;
struct TransferStatusEvent;

class CmainDlg : public CBaseDialog, public IncomingCallWindow, public RinginHost
{
    Q_OBJECT
public:
    CmainDlg();
    ~CmainDlg() override;

    /// The rest of start-up once the window exists: shows it unless `startHidden`, then, once
    /// the stack's module has loaded (at once where it is linked), starts the stack, executes
    /// the program's own command line once.
    void CompleteStartUp();

    // ---- tabs (CmainDlg.cpp) ----------------------------------------------------------
    /// Gives the keyboard focus to the page of the selected tab.
    void FocusCurrentTab() override;
    /// index, or -1 next / -2 previous with wrap-around; tabs null: the main tabs.
    bool SelectTab(int index, QTabBar* tabs = nullptr) override;
    /// Selects the tab holding page. @return false when no tab holds it
    bool SelectTabOfPage(QWidget* page);
    /// The page of the selected main tab.
    QWidget* CurrentPage() const;

    // ---- commands, tray and menu (CmainDlgMenu.cpp) -------------------------------------
    void OnCommand(int id) override;
    void AddTrayIcon();
    void UpdateTrayTip();
    /// After any account switch: the tray tip and the dialer's feature and voicemail buttons.
    void RefreshAccountControls();
    /// Shows a balloon; icon is a QSystemTrayIcon::MessageIcon.
    void ShowTrayBalloon(const QString& title, const QString& text, int icon);
    /// UM_TRAY_NOTIFY. id 0 with TrayLeftUp is a window's request to come forward.
    int OnTrayNotify(int id, int mouseMessage);
    /// The main menu, built afresh (the menu button, the tray and the context menu show it).
    std::unique_ptr<QMenu> BuildMainMenu();
    void ShowMainMenu(bool atMenuButton);
    void ClearAccountStatus();
    /// Sets the status bar's account pane (empty hides it).
    void SetAccountPane(const QString& text);

    // ---- timers and the world outside (CmainDlgTimers.cpp) ------------------------------
    /// Starts (or restarts) main-window timer id; a running one with the id is replaced.
    void SetTimer(int id, int periodMs, bool singleShot);
    void KillTimer(int id);
    /// The running timer of id, or null.
    QTimer* Timer(int id) const;
    void OnTimer(int id);
    /// UM_NETWORK_CHANGE.
    void OnNetworkChange();
    /// The connection check of an address change ended: 0 confirmed, else the error number.
    void OnNetworkChecked(int error);
    /// Port knocking, then the stack's IP change (transports, accounts, calls).
    void ApplyNetworkChange();
    bool networkCheckRunning = false;
    void OnSuspend();
    void OnResume();
    /// A sound device came or went (udev), or the session became active again.
    void OnDeviceChange(const char* reason);
    void OnLevelsRefresh();

    // ---- start-up and other instances (CmainDlgMessages.cpp) -----------------------------
    /// Executes a command line (the program's own or one handed over by another process).
    void OnCommandLine(const QString& text);

    /// A text handed over by another process with its data kind.
    /// @return 0 when taken (kind 1 executed now, kind 2 queued), 1 when refused: the SIP
    ///         stack has not started, no text came, or the kind is unknown
    int OnCopyData(quint32 kind, bool hasData, const QString& text);

    /// UM_REMOTE_COMMAND: a queued command line.
    void OnRemoteCommand(const QString& text);
    /// Runs the command lines handed over by other processes, one after the other, from the
    /// event loop: the request is answered first, and a box that one of them opens never runs
    /// the next one nested inside it.
    void RunHandedOverCommands();

    /// Shows the window and brings it to the front (asked by a second instance).
    void ShowAndRaise();

    /// Closes the window for good and ends the program (WM_CLOSE and "Exit"); the close box
    /// only hides it.
    void DestroyWindow();

    /// Says once, at start, that the settings file cannot be read or saved.
    void TellSettingsProblem();

    /// True when the window stays hidden at start (see OnInitDialog).
    bool startHidden = false;

    // ---- users directory and update check (CmainDlgDirectory.cpp) ----------------------
    /// Downloads the users directory (when one is set); the reload timer stops meanwhile.
    void LoadUsersDirectory();
    /// Merges a finished directory download and sets the reload timer.
    void OnDirectoryLoaded(const HttpRequest& request);
    /// Asks the update server (when the build names one) whether a newer version exists.
    void CheckForUpdates();
    /// Offers a newer version's download page; anything else ends silently.
    void OnUpdateCheckDone(const HttpRequest& request);
    /// At engine start: the update check when its period has passed (updatesInterval).
    void RunUpdateSchedule();

    // ---- the SIP engine (CmainDlgEngine.cpp) ------------------------------------------
    /// Starts the stack unless it runs; asks Retry or Cancel while it cannot start.
    void StartSipEngine();
    /// Ends everything that depends on the stack and destroys it; safe when stopped.
    void StopSipEngine();
    /// Adds the current account when the stack runs and it is not added yet; opens the
    /// account window instead when the account has no username (unless silent or hidden).
    void RegisterAccount();
    /// Adds the current account to the stack, registering it when it has a server.
    void AddAccount();
    /// Removes the current account from the stack (which unregisters it).
    void UnregisterAccount();
    /// UM_EDIT_ACCOUNT: the account window for the current account.
    void OnEditAccount(bool focusPassword);

    // ---- the account and shortcuts windows (CmainDlgAccountWindows.cpp) ------------------
    /// Raises the open account window or opens one, then loads account index into it (-1 a
    /// new account, 0 the local account); focusPassword: the caret to the password's end.
    void OpenAccountDlg(int index, bool focusPassword = false);
    /// Raises the open shortcuts window or opens one.
    void OpenShortcutsDlg();
    /// Test hook: VESKARA_TEST_CALL_AT_START names an address that is called once the
    /// engine has started and the account is registered or added.
    void RunTestCallHook();
    /// Codec ids and labels in pairs; the engine start adds the stack's other codecs and
    /// drops those the stack lacks.
    QStringList codecList;

    // ---- the settings window (CmainDlgSettings.cpp) ------------------------------------
    /// ID_SETTINGS: raises the open settings window or opens one.
    void OpenSettingsDlg();
    /// At start-up: what the settings window reads from the stack and asks of the windows.
    void InstallSettingsDlgHooks();
    /// The settings window stored its settings: the windows follow them, the stack starts
    /// again and the account registers.
    void OnSettingsApplied();

    // ---- status display (CmainDlgStatus.cpp) ------------------------------------------
    /// Shows text with icon in the status; an empty text shows the account's state (nothing
    /// while calls are up), "-" shows it even then; icon -1 keeps the icons; notify allows
    /// the account prompt.
    void UpdateStatus(const QString& text, int icon, bool notify);
    /// Publishes the own presence (available or away) to every account of the stack.
    void PublishPresence(bool available, bool quiet);
    /// Own presence: 1 available, 2 away, 3 do not disturb.
    int presenceStatus = 1;
    /// The last message-waiting state, for a dialer that arrives later.
    bool voicemailWaiting = false;
    /// One blink step of the ringing contacts (IDT_BUDDY_BLINK).
    void BlinkRingingContacts();
    /// True while ringing contacts show the blank image.
    bool blinkPhase = false;

    // ---- event sounds and DTMF (CmainDlgSounds.cpp) -------------------------------------
    /// Plays the event sound id (0 custom ring tone given by file, 2 message in, 3 message
    /// out, 4 hang-up, 5 ring tone, 6 call waiting and auto-answer tone, 7 ring-back).
    /// onEnd: see PlayWavFile.
    void PlayEventSound(int id, const QString* file = nullptr, std::function<void()> onEnd = {});
    /// Plays a WAV file, ending the sound before it. once: stop at its end, else loop;
    /// inCall: the call device at 0.4, else the ring device at volumeRing. onEnd runs when a
    /// one-shot sound has ended, or at once when it could not start.
    void PlayWavFile(const QString& path, bool once, bool inCall, std::function<void()> onEnd = {});
    /// Stops the current sound.
    void StopSound();
    /// Plays the event sounds through player from now on (tests give one over a stack of
    /// their own).
    void UseSoundPlayer(std::unique_ptr<EventSoundPlayer> player);
    /// Stops the current sound when it is event sound id (a ring tone that is no longer wanted).
    void StopEventSound(int id);
    /// UM_PLAYER_STOP: generation 0 stops whatever plays; another one only its own sound.
    void OnPlayerStop(quint64 generation = 0);
    /// The stack's end of player playerId: posts UM_PLAYER_STOP for that sound.
    void PostPlayerStop(int playerId);
    /// Digits of the dialer, a command line or a shortcut: sent on the selected tab's call;
    /// without one only played as local key tones.
    void SendDTMF(const QString& digits);

    // ---- members used across the window's parts --------------------------------------
    QPointer<QWidget> settingsDlg, shortcutsDlg, accountDlg, transferDlg, previewWin;
    QPointer<QWidget> messagesDlg;
    Dialer* pageDialer = nullptr;
    Calls* pageCalls = nullptr;
    Contacts* pageContacts = nullptr;
    bool shortcutsEnabledAtStart = false;
    bool shortcutsBottomAtStart = false;
    int extraWidth = 0;
    int extraHeight = 0;
    int prevTab = 255;
    bool missedCallNotice = false;
    bool unseenMessage = false;
    /// A number kept by the command line until an account is ready.
    QString pendingNumber;
    /// Idle detection: the last input time seen and the idle periods since.
    qint64 lastInputTime = 0;
    int idleTicks = 0;
    /// The status bar's last icon number.
    int statusIcon = -1;

    StatusBar* statusBar = nullptr;
    QToolButton* menuButton = nullptr;
    QTabBar* tabs = nullptr;
    TrayIcon* trayIcon = nullptr;

    // ---- calls and the command language (CmainDlgCalls.cpp, CmainDlgCommands.cpp) ------
    /// UM_CALL_STATE: tabs, buttons, status, call clock, ring-back, post-dial digits, call
    /// commands, the call log; at Disconnected the call's record is freed with the event.
    void OnCallState(const CallEvent& event);
    /// UM_CALL_MEDIA_STATE.
    void OnCallMediaState(const CallEvent& event);
    /// UM_TRANSFER_STATUS.
    void OnTransferStatus(const TransferStatusEvent& event);
    /// One step of the call clock (IDT_CALL_CLOCK).
    void UpdateCallClock();
    /// Opens the local video preview (once) and starts it on the configured camera.
    void ShowVideoPreview();
    /// The same on a camera named by the settings window (empty: the default camera).
    void ShowCameraPreview(const QString& camera);
    /// Starts a call to number. @return true when the call was started
    bool MakeCall(const QString& number, bool video, bool rawNumber);
    /// Opens (or finds) the number's tab. @return true when the tab exists
    bool OpenMessagesTab(const QString& number, bool forCall, bool rawNumber);
    /// A number to call, or a number, a blank and a message to send to it.
    void DialOrMessage(const QString& text);
    /// Call id of the messages window's selected tab, -1 when none.
    int GetCurrentCallId() const;
    /// Entry for every outside text: "qfon:" words, switches, a number to dial. Always false.
    bool ExecuteCommand(const QString& text);
    /// Ids of the outgoing calls that hear the local ring-back.
    QList<int> ringbackCalls;
    /// A call waiting for its auto-answer or forwarding timer; -1 none.
    int autoAnswerCallId = -1;
    int forwardCallId = -1;

    // ---- incoming calls and answering (CmainDlgIncoming.cpp) ---------------------------
    /// UM_INCOMING_CALL: forwards or answers a call marked for it, else lets it ring.
    void OnIncomingCall(const CallEvent& event);
    /// UM_SHOW_RINGIN: opens the incoming-call window of a call.
    void OnShowRingin(int callId);
    /// Answers a ringing call automatically. True when the answer has been started.
    bool AutoAnswer(int callId, bool toneDone);
    /// UM_ANSWER_CALL: mode 0 audio, > 0 with video, < 0 refuse with the code -mode.
    void OnAnswerCall(int callId, int mode) override;
    /// The call stopped ringing (answered, ended): its window closes.
    void CloseRinginDlg(int callId);
    /// Forwards a ringing call to forwardingNumber. False when it was not forwarded.
    bool ForwardCall(int callId);
    /// Stops the auto-answer and forwarding timers when callId waits for them; -1: whichever
    /// call waits.
    void CancelAutoAnswerAndForward(int callId);
    /// IDT_AUTO_ANSWER and IDT_FORWARD fired.
    void OnAutoAnswerTimer();
    void OnForwardTimer();
    /// No call waits for auto-answer, its tone or forwarding any more; both timers stop.
    void ForgetWaitingCalls();
    /// A media key (MediaKeys::Command).
    void OnMediaKey(int command);
    /// Answers the call of the first ringing window (audio). False when none is open.
    bool AnswerFirstRinging();
    /// Declines the call of the last ringing window. False when none is open.
    bool DeclineLastRinging();
    /// At start-up: the hooks of the call handling and the call-control helpers; media keys.
    void SetUpIncomingCalls();
    /// Registers or removes the media-key player as enableMediaButtons says.
    void UpdateMediaKeys();
    /// The headset's hooks to the windows and the lights' hooks (CmainDlgHeadset.cpp).
    void SetUpHeadset();

    // IncomingCallWindow
    QString LastAnsweredCallId() const override { return lastAnsweredCallId; }
    int AutoAnswerCallId() const override { return autoAnswerCallId; }
    int ForwardCallId() const override { return forwardCallId; }
    void StartAutoAnswerTimer(int callId, int ms) override;
    void StartForwardTimer(int callId, int ms) override;
    // RinginHost
    std::vector<RinginDlg*>& RinginDlgs() override { return ringinDlgs; }
    void SetLastAnsweredCallId(const QString& callId) override { lastAnsweredCallId = callId; }
    void RinginClosed(bool lastOne) override;
    void RestartSaveTimer() override { SaveSettingsSoon(); }
    QWidget* HostWindow() override { return this; }

    int toneAnswerCallId = -1;    ///< answered when the auto-answer tone ends, -1 none
    QString lastAnsweredCallId;   ///< SIP Call-ID last answered or declined by the user
    std::vector<RinginDlg*> ringinDlgs;  ///< open incoming-call windows, opening order

protected:
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

signals:
    /// The stack's module has loaded; the stack starts next.
    void stackLoaded();

private:
    void OnCreate();
    void CompleteStackStartUp();
    void OnInitDialog() override;
    void CreateTabs();
    void PlaceWindows();
    void StartWatchers();
    void OnTabChanged(int index);
    void OnDestroy();
    void SaveSettingsSoon();
    void ShowLocalAccountStatus();
    void ToggleAlwaysOnTop();
    void SelectAccount(int index);
    void InstallAccountDlgHooks();
    void RemoveAccountDlgHooks();
    int CallsCount() const;
    bool LocalAccountInUse() const;

    // ---- the SIP engine (CmainDlgEngine.cpp) ------------------------------------------
    bool InitSipEngine();
    void SetAudioCodecs();
    void SetVideoCodecs();
    void CreateTransports();
    void AddLocalAccount();
    void OnRegStarted();
    void OnRegState(int code, const QString& registrarError);
    void OnMessageWaiting(bool waiting);
    // ---- presence and messages (CmainDlgEvents.cpp) ----------------------------------
    void OnBuddyState(std::uint64_t contactId, int presenceState, bool ringing, const QString& info);
    void OnPager(const QString& sender, const QString& message);
    void OnPagerStatus(const QString& recipient, const QString& reason);
    /// Test hook: VESKARA_TEST_WATCH names addresses (blank-separated) whose presence is
    /// subscribed once the account is registered; their changes go to the test trace.
    void RunTestWatchHook();
    bool testWatchStarted = false;
    void OnStatusText(const QString& text);
    bool testCallPlaced = false;

    // ---- calls (CmainDlgCalls.cpp) -----------------------------------------------------
    void StartPreview(int device);
    void StartCallClock();
    void StartRingback();
    void StopRingback();
    void OnRingbackTimer();
    void StartPostDialTimer(int callId, int ms);
    void OnPostDialTimer(int callId, CallData* owner);
    bool PlaceCallDirect(bool video);
    std::map<int, std::unique_ptr<QTimer>> postDialTimers;  ///< by call id
    /// The address and post-dial text of the last tab opened, while no messages window
    /// places calls (PlaceCallDirect).
    QString openedUri, openedPostDial;
    void* lastOpenedTab = nullptr;  ///< the messages window's tab of the last OpenMessagesTab

    std::unique_ptr<EventSoundPlayer> soundPlayer;
    int soundId = -1;  ///< the event sound that plays, -1 none or another file

    bool destroying = false;
    std::deque<QString> handedOverCommands;
    bool runningHandedOver = false;
    std::map<int, QTimer*> timers;
    std::unique_ptr<NetworkWatcher> networkWatcher;
    std::unique_ptr<SystemStateWatcher> systemWatcher;
    std::unique_ptr<TerminationSignals> terminationSignals;
    std::unique_ptr<SoundDeviceWatcher> soundWatcher;
    std::unique_ptr<IdleTime> idleTime;

    // ---- incoming calls (CmainDlgIncoming.cpp) ----------------------------------------
    /// Closes the windows of calls that no longer ring.
    void PruneRinginDlgs();
    MediaKeys* mediaKeys = nullptr;
};

/// Puts text on the clipboard as Unicode text (an empty text too). False without a clipboard.
bool CopyToClipboard(const QString& text);

/// Executes a shortcut button's action.
void ExecuteShortcut(const Shortcut& shortcut);

/// The one main window; set by its constructor, cleared by its destructor.
extern CmainDlg* mainDialog;

/// The dialer's do-not-disturb switch: flips DND, publishes the presence, saves.
void ToggleDoNotDisturb();

/// The codec ids and labels as one text of pieces separated by ";": id, label, id, label...
extern const char* const codecLabelTable;
