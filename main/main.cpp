// Veskara phone: the program's entry point.
#include "main/CquorafonApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The main window hides to the tray; only its destruction ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!theApp.InitInstance(QCoreApplication::arguments())) {
        theApp.ExitInstance();
        return 0;
    }
    const int result = app.exec();
    theApp.ExitInstance();
    return result;
}
