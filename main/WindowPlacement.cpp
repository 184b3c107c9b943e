// Placing the windows that the main window opens on demand.
#include "main/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// Placement sizes the window first, because centring and clamping both work from its frame size.
void PlaceOnScreen(QWidget* window, const QWidget* over)
{
    window->adjustSize();
    const QScreen* screen = over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    QRect frame(QPoint(), window->frameGeometry().size());
    frame.moveCenter(over->isVisible() ? over->frameGeometry().center() : work.center());
    // right() is the last pixel inside, hence the + 1: with work 0..1919, a frame 400 wide at 1700
    // moves to 1520. A frame wider than the area keeps its left edge visible.
    frame.moveLeft(qMax(work.left(), qMin(frame.left(), work.right() + 1 - frame.width())));
    frame.moveTop(qMax(work.top(), qMin(frame.top(), work.bottom() + 1 - frame.height())));
    window->move(frame.topLeft());
}

void BringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
