// CmainDlg: construction, start-up, showing and hiding, teardown.
#include "main/CmainDlg.h"

#include "BuildConfig.h"
#include "engine/EngineState.h"
#include "main/CquorafonApp.h"
#include "main/TestTrace.h"
#include "platform/Log.h"
#include "settings/Settings.h"

#include <QCloseEvent>
#include <QCoreApplication>

CmainDlg* mainDialog = nullptr;

CmainDlg::CmainDlg()
{
    mainDialog = this;
    setObjectName(QStringLiteral("mainDlg"));
    OnInitDialog();
}

CmainDlg::~CmainDlg()
{
    if (mainDialog == this)
        mainDialog = nullptr;
}

void CmainDlg::OnInitDialog()
{
    QString& commandLine = theApp.m_lpCmdLine;
    if (commandLine == QLatin1String("/hidden")) {
        appSettings.hiddenMode = true;
        commandLine.clear();
    }
    engineStarted = false;
    setWindowTitle(QStringLiteral(VESKARA_PRODUCT_NAME));

    const bool minimizedSwitch = commandLine == QLatin1String("/minimized");
    if (minimizedSwitch)
        commandLine.clear();
    startHidden = appSettings.hiddenMode || appSettings.minimized
        || (!iniCreated && (minimizedSwitch || appSettings.silent));
}

void CmainDlg::CompleteStartUp()
{
    if (!startHidden) {
        show();
        FocusCurrentTab();
    }
    StartSipEngine();
    QString& commandLine = theApp.m_lpCmdLine;
    if (!commandLine.isEmpty()) {
        const QString text = commandLine;
        commandLine.clear();  // it runs once
        OnCommandLine(text);
    }
    RegisterAccount();
    RunTestCallHook();
    SetUpIncomingCalls();
    TestTrace::note(QStringLiteral("started"));
}

void CmainDlg::FocusCurrentTab()
{
    setFocus();
}

void CmainDlg::ShowAndRaise()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    TestTrace::note(QStringLiteral("raised"));
}

void CmainDlg::closeEvent(QCloseEvent* event)
{
    if (destroying) {
        event->accept();
        return;
    }
    // The close box only hides the window; the program goes on in the tray.
    event->ignore();
    hide();
}

void CmainDlg::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    TestTrace::note(QStringLiteral("shown"));
}

void CmainDlg::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    TestTrace::note(QStringLiteral("hidden"));
}

void CmainDlg::DestroyWindow()
{
    if (destroying)
        return;
    destroying = true;
    OnDestroy();
    hide();
    QCoreApplication::quit();
}

void CmainDlg::OnDestroy()
{
    StopSipEngine();
    if (!appSettings.Save())
        Log::write(1, "mainDlg", QStringLiteral("The settings could not be saved to ") + appSettings.iniFile);
    TestTrace::note(QStringLiteral("destroyed"));
}
