// Placing the windows that the main window opens on demand.
#pragma once

class QWidget;

/// A window opened for the first time: centred over `over` (the screen when that is hidden),
/// then moved wholly into the work area.
void PlaceOnScreen(QWidget* window, const QWidget* over);

/// Shows a window, raises it and gives it the focus.
void BringToFront(QWidget* window);
