// Veskara phone: the program's entry point.
#include "main/CquorafonApp.h"

#include <QApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The main window hides to the tray; only its destruction ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's painting splits large gradient fills over the global pool, one thread per core,
    // and keeps each for 30 s (every glibc arena they touch stays with the process): two
    // threads do for a phone's windows, and they end soon after the painting does.
    QThreadPool::globalInstance()->setMaxThreadCount(std::min(QThread::idealThreadCount(), 2));
    QThreadPool::globalInstance()->setExpiryTimeout(5000);
    if (!theApp.InitInstance(QCoreApplication::arguments())) {
        theApp.ExitInstance();
        return 0;
    }
    const int result = app.exec();
    theApp.ExitInstance();
    return result;
}
