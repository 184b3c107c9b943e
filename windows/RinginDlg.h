// RinginDlg: the small window that announces one ringing incoming call, with the caller's
// name and number and the buttons to answer (with or without video), decline and redirect.
// Closing it ignores the call, which keeps ringing.
#pragma once

#include "main/CBaseDialog.h"

#include <vector>

class QLabel;
class QPushButton;
class RinginDlg;

/// What the window needs of the main window, which owns the list of ringing windows.
class RinginHost {
public:
    virtual ~RinginHost() = default;
    /// Answers (mode 0 audio, 1 video) or refuses (mode < 0: the code -mode) the call.
    virtual void OnAnswerCall(int callId, int mode) = 0;
    /// The open ringing windows in opening order.
    virtual std::vector<RinginDlg*>& RinginDlgs() = 0;
    /// The SIP Call-ID of the call the user declined.
    virtual void SetLastAnsweredCallId(const QString& callId) = 0;
    /// A window left the list: recompute the status; lastOne: the ring tone stops.
    virtual void RinginClosed(bool lastOne) = 0;
    /// The stored window position changed.
    virtual void RestartSaveTimer() = 0;
    /// The main window itself (placement, visibility).
    virtual QWidget* HostWindow() = 0;
};

class RinginDlg : public CBaseDialog {
    Q_OBJECT
public:
    /// Makes the window; it places itself and shows itself as the settings say, taking the
    /// already open ringing windows into account. The host fills in the texts afterwards.
    explicit RinginDlg(RinginHost& host);

    /// Translates, places and shows the window (run by the constructor).
    void OnInitDialog() override;
    ~RinginDlg() override;

    /// Fills in the caller: number empty or equal to the name disables the number line.
    void SetCaller(const QString& name, const QString& number);
    /// The caller offers video: "Answer with Video" becomes usable.
    void SetVideo(bool video);

    void OnAnswer();
    void OnAnswerVideo();
    void OnDecline();
    /// Opens the transfer dialog for a redirect of this call.
    void OnTransfer();
    /// Leaves the host's list (when in it) and destroys the window.
    void CloseRinging();

    /// The ringing call; -1 once the window has left the host's list.
    int callId = -1;
    bool hasVideo = false;

    /// Where a window of size `size` goes, by the placement rules; `previous` is the last
    /// open ringing window's top-left corner, when there is one.
    static QPoint Position(QSize size, const QPoint* previous);

protected:
    void closeEvent(QCloseEvent* event) override;
    /// Esc only closes; Enter does nothing.
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void ShowAsSettingsSay();

    RinginHost& host;
    QLabel* nameLabel;
    QLabel* numberLabel;
    QPushButton* answerVideoButton;
    QPushButton* answerButton;
    QPushButton* declineButton;
    QPushButton* transferButton;
    QLabel* hintLabel;
    bool closing = false;
    bool inCloseEvent = false;
};
