// Veskara phone: the program's entry point.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Veskara phone"));
    window.show();
    return app.exec();
}
