// CquorafonApp: the application object; InitInstance is the start-up routine up to the
// moment the main window runs its event loop.
#pragma once

#include "platform/SingleInstance.h"

#include <QString>
#include <QStringList>

#include <memory>

class CmainDlg;

class CquorafonApp
{
public:
    CquorafonApp();
    ~CquorafonApp();

    /// Start-up. false: end the process now (another instance took the command, "/reset"
    /// ran, or there was nothing to do); true: run the event loop.
    /// @param arguments  the program's arguments, the program path first
    bool InitInstance(const QStringList& arguments);

    /// After the event loop: destroys the main window while the application object exists.
    void ExitInstance();

    /// The command line without the program path: the arguments joined by blanks, each one
    /// with a blank or a quote in double quotes. Every start-up rule compares the whole text,
    /// exactly and with case.
    QString m_lpCmdLine;

private:
    void HandOver();
    void ResetUserFiles();
    int OnInstanceRequest(const SingleInstance::Request& request);

    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<CmainDlg> mainWindow;
};

extern CquorafonApp theApp;
