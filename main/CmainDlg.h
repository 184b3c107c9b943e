// CmainDlg: the program's one main window. This file holds its declaration; the parts live in
// CmainDlg.cpp (build, start-up, teardown) and CmainDlgMessages.cpp (posted events and
// requests from another instance).
#pragma once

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

protected:
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnInitDialog();
    void OnDestroy();

    bool destroying = false;
};

/// The one main window; set by its constructor, cleared by its destructor.
extern CmainDlg* mainDialog;
