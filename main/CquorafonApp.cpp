// CquorafonApp: start-up in order: settings, crash handler, running instance, the switches
// that end at once, the main window, the rest of start-up.
#include "main/CquorafonApp.h"

#include "BuildConfig.h"
#include "engine/EngineState.h"
#include "engine/Recording.h"
#include "main/CmainDlg.h"
#include "main/CommandLine.h"
#include "main/TestTrace.h"
#include "platform/CrashHandler.h"
#include "platform/FolderTree.h"
#include "platform/Log.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include <cstdio>
#include <unistd.h>

CquorafonApp theApp;

namespace {

// A product folder that "/reset" may delete: an absolute, clean path ending in
// "/Veskara phone/" below a real base folder.
bool IsProductFolder(const QString& folder)
{
    const QString tail = QStringLiteral("/" VESKARA_PRODUCT_NAME "/");
    return folder.startsWith(QLatin1Char('/')) && folder.endsWith(tail) && folder.size() > tail.size()
        && QDir::cleanPath(folder) == folder.chopped(1);
}

void Complain(const QString& text)
{
    Log::write(1, "global", text);
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

CquorafonApp::CquorafonApp() = default;
CquorafonApp::~CquorafonApp() = default;

bool CquorafonApp::InitInstance(const QStringList& arguments)
{
    m_lpCmdLine = commandline::JoinArguments(arguments.mid(1));

    appSettings.Init();

    CrashHandler::Config crash;
    crash.dumpFolder = appSettings.localDataDir;
    crash.programPath = appSettings.modulePath;
    crash.startTime = startTime;
    crash.stackRunning = &IsStackRunning;
    if (!CrashHandler::install(crash))
        Complain(QStringLiteral("Crash dumps are off: the signal handler could not be installed"));
    CrashHandler::RunTestCrashHook();

    QString error;
    const QString socketPath = SingleInstance::socketPathFor(appSettings.modulePath, &error);
    SingleInstance::Role role = SingleInstance::Role::Unavailable;
    if (!socketPath.isEmpty()) {
        instance = std::make_unique<SingleInstance>(socketPath);
        role = instance->acquire(&error);
    }
    if (role == SingleInstance::Role::Unavailable) {
        Complain(QStringLiteral("Running without the single-instance check: ") + error);
        instance.reset();
    }
    if (role == SingleInstance::Role::Secondary) {
        HandOver();
        return false;
    }

    if (m_lpCmdLine == QLatin1String("/reset")) {
        ResetUserFiles();
        return false;
    }
    if (m_lpCmdLine == QLatin1String("/exit") || m_lpCmdLine == QLatin1String("/answer")
        || m_lpCmdLine == QLatin1String("/hangupall"))
        return false;

    // Tests see each box the program opens.
    MessageBox::setObserver([](const QString& text) { TestTrace::note(QStringLiteral("message-box ") + text); });
    mainWindow = std::make_unique<CmainDlg>();
    // Requests of other instances (calls, a command line) wait for the stack.
    if (instance)
        QObject::connect(mainWindow.get(), &CmainDlg::stackLoaded, instance.get(), [this] {
            instance->setHandler([this](const SingleInstance::Request& r) { return OnInstanceRequest(r); });
        });
    mainWindow->CompleteStartUp();
    return true;
}

void CquorafonApp::ExitInstance()
{
    mainWindow.reset();
    // The last recordings become MP3 files before the program ends.
    WaitForRecordingEncodes(-1);
    instance.reset();
}

// The second process: hands its command line to the running instance and ends.
void CquorafonApp::HandOver()
{
    using Message = SingleInstance::Message;
    if (m_lpCmdLine == QLatin1String("/exit")) {
        instance->send({Message::Close, 0, false, {}});
        return;
    }
    if (m_lpCmdLine == QLatin1String("/minimized") || m_lpCmdLine == QLatin1String("/hidden"))
        return;
    if (!m_lpCmdLine.isEmpty()) {
        const std::optional<int> answer = instance->send({Message::CopyData, 1, true, m_lpCmdLine});
        if (answer == 0)
            return;
    }
    // Silent keeps the running window where it is, in the tray; without a tray it comes up.
    if (!appSettings.silent || !QSystemTrayIcon::isSystemTrayAvailable())
        instance->send({Message::Show, 0, false, {}});
}

int CquorafonApp::OnInstanceRequest(const SingleInstance::Request& request)
{
    using Message = SingleInstance::Message;
    switch (request.message) {
    case Message::Close:
        // After the answer has gone out.
        QMetaObject::invokeMethod(mainWindow.get(), &CmainDlg::DestroyWindow, Qt::QueuedConnection);
        return 0;
    case Message::Show:
        mainWindow->ShowAndRaise();
        return 0;
    case Message::CopyData:
        return mainWindow->OnCopyData(request.kind, request.hasData, request.text);
    }
    return 1;
}

// "/reset": deletes the settings file and the product's folders of this user. Refuses when
// a folder could not be resolved, so that nothing outside the product's folders goes.
void CquorafonApp::ResetUserFiles()
{
    for (const QString& folder : {appSettings.appDataDir, appSettings.localAppDataDir})
        if (!IsProductFolder(folder)) {
            Complain(QStringLiteral("Reset refused: \"%1\" is not a folder of " VESKARA_PRODUCT_NAME).arg(folder));
            return;
        }
    // unlink removes a link itself, never what it points to.
    if (!appSettings.iniFile.isEmpty())
        unlink(QFile::encodeName(appSettings.iniFile).constData());
    for (const QString& folder : {appSettings.appDataDir, appSettings.localAppDataDir})
        if (!DeleteFolderTree(folder))
            Complain(QStringLiteral("Reset: could not delete everything in \"%1\"").arg(folder));
}
