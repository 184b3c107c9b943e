// CmainDlg: the program's one main window. This file holds its declaration; the parts live in
// CmainDlg.cpp (build, start-up, teardown), CmainDlgMessages.cpp (posted events and
// requests from another instance) and CmainDlgIncoming.cpp (incoming calls, answering,
// media keys), among others.
#pragma once

#include "engine/IncomingCall.h"
#include "windows/RinginDlg.h"

#include <QStringList>
#include <QWidget>

#include <vector>

struct CallEvent;
class MediaKeys;
class QTimer;

class CmainDlg : public QWidget, public IncomingCallWindow, public RinginHost
{
    Q_OBJECT
public:
    CmainDlg();
    ~CmainDlg() override;

    /// The rest of start-up once the window exists: shows it unless `startHidden`, then
    /// executes the program's own command line once.
    void CompleteStartUp();

    /// Gives the keyboard focus to the page of the selected tab.
    void FocusCurrentTab();

    /// Executes a command line (the program's own or one handed over by another process).
    void OnCommandLine(const QString& text);

    /// A text handed over by another process with its data kind.
    /// @return 0 when taken (kind 1 executed now, kind 2 queued), 1 when refused: the SIP
    ///         stack has not started, no text came, or the kind is unknown
    int OnCopyData(quint32 kind, bool hasData, const QString& text);

    /// UM_REMOTE_COMMAND: a queued command line.
    void OnRemoteCommand(const QString& text);

    /// Shows the window and brings it to the front (asked by a second instance).
    void ShowAndRaise();

    /// Closes the window for good and ends the program (WM_CLOSE and "Exit"); the close box
    /// only hides it.
    void DestroyWindow();

    /// True when the window stays hidden at start (see OnInitDialog).
    bool startHidden = false;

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
    /// Test hook: VESKARA_TEST_CALL_AT_START names an address that is called once the
    /// engine has started and the account is registered or added.
    void RunTestCallHook();
    /// Codec ids and labels in pairs; the engine start adds the stack's other codecs and
    /// drops those the stack lacks.
    QStringList codecList;

    // ---- status display (CmainDlgStatus.cpp) ------------------------------------------
    /// Shows text with icon in the status; an empty text shows the account's state.
    void UpdateStatus(const QString& text, int icon, bool notify);
    /// Publishes the own presence (available or away) to every account of the stack.
    void PublishPresence(bool available, bool quiet);
    /// Own presence: 1 available, 2 away, 3 do not disturb.
    int presenceStatus = 1;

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
    /// A call became CONNECTING or CONFIRMED: no call waits for the two timers any more.
    void CancelIncomingTimers();
    /// Forwards a ringing call to forwardingNumber. False when it was not forwarded.
    bool ForwardCall(int callId);
    /// A media key (MediaKeys::Command).
    void OnMediaKey(int command);
    /// Answers the call of the first ringing window (audio). False when none is open.
    bool AnswerFirstRinging();
    /// Declines the call of the last ringing window. False when none is open.
    bool DeclineLastRinging();
    /// At start-up: the call-control helpers' answer goes through OnAnswerCall; media keys.
    void SetUpIncomingCalls();
    /// Registers or removes the media-key player as enableMediaButtons says.
    void UpdateMediaKeys();
    /// ID_WEBSITE: the maker's web site in the browser.
    void OnVisitWebsite();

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
    void RestartSaveTimer() override;
    QWidget* HostWindow() override { return this; }

    int autoAnswerCallId = -1;    ///< waits for the auto-answer timer, -1 none
    int forwardCallId = -1;       ///< waits for the forwarding timer, -1 none
    int toneAnswerCallId = -1;    ///< answered when the auto-answer tone ends, -1 none
    QString lastAnsweredCallId;   ///< SIP Call-ID last answered or declined by the user
    std::vector<RinginDlg*> ringinDlgs;  ///< open incoming-call windows, opening order

protected:
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnInitDialog();
    void OnDestroy();

    // ---- the SIP engine (CmainDlgEngine.cpp) ------------------------------------------
    bool InitSipEngine();
    void SetAudioCodecs();
    void SetVideoCodecs();
    void CreateTransports();
    void AddLocalAccount();
    void OnRegStarted();
    void OnRegState(int code, const QString& registrarError);
    void OnMessageWaiting(bool waiting);
    void OnStatusText(const QString& text);
    int idleTimerId = 0;  ///< IDT_IDLE while the engine runs
    bool testCallPlaced = false;

    bool destroying = false;

    // ---- incoming calls (CmainDlgIncoming.cpp) ----------------------------------------
    void OnAutoAnswerTimer();
    void OnForwardTimer();
    /// Closes the windows of calls that no longer ring.
    void PruneRinginDlgs();
    QTimer* autoAnswerTimer = nullptr;  ///< IDT_AUTO_ANSWER
    QTimer* forwardTimer = nullptr;     ///< IDT_FORWARD
    QTimer* saveTimer = nullptr;        ///< IDT_SAVE_SETTINGS
    MediaKeys* mediaKeys = nullptr;
};

/// Puts text on the clipboard as Unicode text (an empty text too). False without a clipboard.
bool CopyToClipboard(const QString& text);

/// The one main window; set by its constructor, cleared by its destructor.
extern CmainDlg* mainDialog;
