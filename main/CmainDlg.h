// CmainDlg: the program's one main window. This file holds its declaration; the parts live in
// CmainDlg.cpp (build, start-up, teardown) and CmainDlgMessages.cpp (posted events and
// requests from another instance).
#pragma once

#include <QStringList>
#include <QWidget>

class CmainDlg : public QWidget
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
};

/// The one main window; set by its constructor, cleared by its destructor.
extern CmainDlg* mainDialog;
