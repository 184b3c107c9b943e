// CBaseDialog: the common base of the main window and the windows and pages that live with
// it: anchored layout of children, a minimum size equal to the size at creation, translated
// texts with right-to-left layout, and the program-wide keyboard shortcuts.
#pragma once

#include "main/CommandIds.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class QKeyEvent;
class QTabBar;

/// One child that follows the window size. Shares are fractions of the size change.
struct LayoutAnchor {
    QPointer<QWidget> window;
    double moveX = 0, moveY = 0;
    double sizeX = 0, sizeY = 0;
    QRect rectangle;  ///< geometry in the dialog's coordinates when anchored
};

class CBaseDialog : public QWidget
{
    Q_OBJECT
public:
    explicit CBaseDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CBaseDialog() override;

    /// Anchors a child: the four values are percent (0 to 100) of the width and height change
    /// by which it moves and grows. Call after OnInitDialog.
    void AddAnchor(QWidget* child, double moveX, double moveY, double sizeX, double sizeY);
    /// Takes a child's anchors out of the list (before the child goes).
    void RemoveAnchor(QWidget* child);

    /// Records the origin size and, the first time, the minimum size; translates the window's
    /// texts and applies right-to-left layout when the language pack asks for it. Derived
    /// classes call it once their children exist, then add their anchors.
    virtual void OnInitDialog();

    /// Puts the focus on the page of the main window's selected tab (the main window does).
    virtual void FocusCurrentTab() {}

    /// Selects tab index, the next (-1) or previous (-2); tabs null: the main window's tabs.
    /// @return true when the selection changed (only the main window changes it)
    virtual bool SelectTab(int index, QTabBar* tabs = nullptr)
    {
        Q_UNUSED(index);
        Q_UNUSED(tabs);
        return false;
    }

    /// The program-wide keys, seen before the focused child gets them.
    /// @return true when the key was consumed
    virtual bool PreTranslateMessage(QKeyEvent* event);

    /// Runs a menu or keyboard command (the main window does; others ignore it).
    virtual void OnCommand(int id) { Q_UNUSED(id); }

    /// The application's main window, which receives the program-wide commands.
    static CBaseDialog* MainWindow();
    static void SetMainWindow(CBaseDialog* window);

    const std::vector<LayoutAnchor>& anchors() const { return anchorList; }

protected:
    void resizeEvent(QResizeEvent* event) override;

    /// With a right-to-left language the page is mirrored; a page that keeps its own order
    /// (the keypad) turns this off before OnInitDialog.
    bool mirrorForRightToLeft = true;

    /// True for the main window and for windows whose parent window is the main window.
    bool IsInMainWindow() const;

private:
    std::vector<LayoutAnchor> anchorList;
    QSize originSize;
    QSize minimumSizeAtStart;
};
