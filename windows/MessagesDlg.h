// MessagesDlg: the window with a tab per call or chat. This file holds its declaration; the
// parts live in MessagesDlg.cpp (build, layout, closing, geometry, the conversation),
// MessagesDlgTabs.cpp (finding, adding, showing, marking and closing tabs),
// MessagesDlgCalls.cpp (placing, answering and ending calls, the call row),
// MessagesDlgHooks.cpp (what the main window and the call helpers ask of it) and
// MessagesDlgChat.cpp (sending instant messages) and MessagesDlgHold.cpp (hold, transfer,
// redirect and the local conference).
#pragma once

#include "main/CBaseDialog.h"
#include "sip/SipTypes.h"
#include "windows/MessagesTab.h"

#include <QIcon>

#include <memory>
#include <vector>

class CallData;
class CClosableTabCtrl;
class QMenu;
class QPushButton;
class QTextBrowser;
class QTextEdit;

class MessagesDlg : public CBaseDialog {
    Q_OBJECT
public:
    /// Kinds of conversation lines.
    enum LineKind { SentMessage = 0, ReceivedMessage = 1, StatusLine = 2 };

    /// A hidden top-level window owned by parent (the main window, which receives its
    /// posted requests: UM_TRAY_NOTIFY, UM_ANSWER_CALL). It installs the hooks through which
    /// the main window's call handling reaches its tabs, and removes them when it goes.
    explicit MessagesDlg(QWidget* parent = nullptr);
    ~MessagesDlg() override;

    // ---- tabs (MessagesDlgTabs.cpp) -----------------------------------------------------
    /// Finds or adds the tab of an address and brings it up to date.
    /// @param info      the call's information, null for a chat
    /// @param data      the call's record (lent), may be null
    /// @param noShow    leave the window hidden
    /// @param findOnly  never add a tab
    /// @param enteredText the text the user dialled (names the tab when nothing better does)
    /// @return null when findOnly finds nothing or the address's tab is busy with another
    ///         call (a ringing incoming call is then refused with 486)
    MessagesTab* AddTab(QString address, bool activate, const sip::CallInfo* info = nullptr,
                        CallData* data = nullptr, bool noShow = false, bool findOnly = false,
                        const QString& enteredText = {});
    /// The record of tab index; -1: of the selected tab. Null when there is none.
    MessagesTab* GetTab(int index = -1) const;
    int tabCount() const;
    /// Index of the tab of a record, -1 when it has none.
    int tabIndex(const MessagesTab* tab) const;
    /// Shows the selected tab: caption, call row, message log, input box. info null: read
    /// the tab's call information from the stack.
    void UpdateCallButtons(const sip::CallInfo* info = nullptr, CallData* data = nullptr);
    /// Sets a tab's icon from its call; index -1: the tab of that record.
    void UpdateTabIcon(MessagesTab* tab, int index, const sip::CallInfo* info, CallData* data);
    /// The icon shown on a tab: an index into the tab pictures (0-10), -1 none.
    int tabIconIndex(int index) const;
    /// Closes a tab; a tab with a call keeps it with keepCalls (false), otherwise hangs it up.
    /// @return true when the caller may go on (closed, or nothing to close)
    bool CloseTab(int index, bool keepCalls);
    /// Tabs whose call exists and is not an incoming call that still rings.
    int GetCallsCount() const;
    /// One confirmed call: its connected seconds (callId set); none: -1; several: their
    /// number (callId -1).
    int GetCallDuration(int& callId) const;
    /// Closes every tab that has no call.
    void OnCloseAll();
    /// Selects the next tab with a call, else the tab whose call ended last.
    void OnLastCall();

    /// Appends a line to a tab's conversation (time, sender for messages, text). A status
    /// line repeated within two seconds is dropped.
    void AddMessage(MessagesTab* tab, const QString& text, int kind, bool quiet);

    // ---- instant messages (MessagesDlgChat.cpp) -----------------------------------------
    /// Sends text (trimmed) as a MESSAGE to the tab's address, or with tab null to number;
    /// a refusal is shown in the tab as a status line. @return true when the stack took it
    bool SendInstantMessage(MessagesTab* tab, const QString& text, const QString& number);
    /// A key in the input box: Enter sends its text. @return true when the key is used up
    bool OnInputMsgFilter(QKeyEvent* event);

    // ---- calls (MessagesDlgCalls.cpp) ---------------------------------------------------
    /// Places a call. data becomes the call's user data (a new record when null); when no
    /// call comes of it, it is released here.
    /// @param status  receives the stack's or the program's status code (may be null)
    /// @return the new call id, -1 on failure
    int MakeCall(const QString& uri, bool video, int* status, std::unique_ptr<CallData> data);
    /// Calls the selected tab's address and records the call in the tab.
    void CallActiveTab(bool video, std::unique_ptr<CallData> data = nullptr);
    /// Calls the selected tab unless CanStartCall says no.
    void StartCall(bool video);
    bool CanStartCall();
    /// The end of a call; may run twice for one call (hang-up, then the disconnected state).
    void OnCallEnded(const sip::CallInfo& info, CallData* data);
    /// The call log's part of a call's end, whether or not a tab holds the call: a missed
    /// call, the length and the reason.
    void LogCallEnd(const sip::CallInfo& info, const MessagesTab* tab, const QString& number, const QString& reason);
    /// Sets the call row ("Call"/"Answer", "Video Call", "End Call").
    void ShowCallButtons(bool hasCall, const sip::CallInfo* info, CallData* data);
    void OnCall();
    void OnVideoCall();
    void OnEndCall();
    /// Hold, Transfer and Conference as the selected call's state says.
    void UpdateHoldButton(const sip::CallInfo* info);
    /// The record button of the dialer; nothing while there is none.
    void UpdateRecordButton(CallData* data);

    // ---- hold, transfer, redirect, conference (MessagesDlgHold.cpp) ---------------------
    /// 0 blind transfer, 1 attended transfer by DTMF, 2 invite to the conference (these on
    /// the selected tab's call), 3 redirect of the ringing call callId with 302 (an empty
    /// number: the forwarding number). A number the dial plan refuses is never sent.
    /// @return true when the action was started
    bool CallAction(int action, QString number, int callId);
    /// Holds the selected call (with its conference) or resumes it.
    void OnHold();
    /// Joins callId with the selected tab's call in the local conference.
    void Merge(int callId);
    /// Shows the transfer menu (false) or the conference menu (true) at the mouse.
    void ShowCallMenu(bool conference);
    /// The menu ShowCallMenu shows, built for the selected call; null when it has none.
    std::unique_ptr<QMenu> CallMenu(bool conference);
    /// REFER with Replaces: the selected call goes to the party of callId.
    void OnAttendedTransferTarget(int callId);
    void OnMergeAll();
    void OnSeparate();
    void OnSeparateAll();
    void OnDisconnect();

    /// The end-of-call reason shown in the tab and written to the call log.
    static QString CallEndReason(const sip::CallInfo& info);

    /// The settings changed (the stack has been stopped): the call row of a window without
    /// calls, no open transfer dialog or popup, the message box as disableMessaging says.
    void ApplySettings();

    /// Closing asked by other code: hangs up every call but ringing ones and hides.
    void CloseWindow();
    /// Esc, the close box: stays while a call tab is there, else as CloseWindow.
    void OnCancel();

signals:
    /// A stored setting changed (window geometry): the main window saves later.
    void settingsChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    /// "Last Call" and "Close All", for the window's menu and the edit menus of its boxes.
    void AddWindowCommands(QMenu& menu);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupChat();
    void OnInitDialog() override;
    void InstallHooks();
    void ConnectHoldButtons();
    void RemoveHooks();
    void OnTabClose(int index);
    void OnSelChanging();
    void OnSelChange();
    void SelectTabIndex(int index);
    void ShowLog(MessagesTab* tab);
    void ScrollLogToBottom();
    void HideAndShowMain();
    void PostToMain(QEvent* event);
    static QString TabTitle(const MessagesTab& tab, CallData* data);

    CClosableTabCtrl* tabs = nullptr;
    QPushButton* lastCallButton = nullptr;
    QPushButton* closeAllButton = nullptr;
    QPushButton* callButton = nullptr;
    QPushButton* videoCallButton = nullptr;
    QPushButton* holdButton = nullptr;
    QPushButton* transferButton = nullptr;
    QPushButton* conferenceButton = nullptr;
    QPushButton* endCallButton = nullptr;
    QTextBrowser* messageLog = nullptr;
    QTextEdit* inputBox = nullptr;
    QIcon holdIcon, heldIcon;

    /// Tab records in tab order (the tab strip does not move tabs).
    std::vector<std::unique_ptr<MessagesTab>> records;
    int selected = -1;                         ///< the tab shown, -1 none
    const MessagesTab* lastEndedTab = nullptr; ///< only compared, never dereferenced
    bool changingTabs = false;                 ///< set while the code itself changes tabs
    bool scrollPending = false;
};
