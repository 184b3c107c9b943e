// CClosableTabCtrl: the tab strip of the messages window. Each tab carries an icon, a title
// and a close box; a click on the close box (press and release both on it) or a middle click
// anywhere on a tab asks to close it, a double click is reported, and the owner decides per
// tab whether it shows a close box. Tabs are drawn by the current style.
#pragma once

#include <QPixmap>
#include <QTabBar>

#include <functional>

class CClosableTabCtrl : public QTabBar {
    Q_OBJECT
public:
    explicit CClosableTabCtrl(QWidget* parent = nullptr);

    /// The first tab whose rectangle, enlarged by 2 pixels on every side, holds the point;
    /// -1 when none.
    int TabFromPoint(const QPoint& pos) const;

    /// The tab's close box in the bar's coordinates; empty when the tab has none.
    QRect GetCloseButtonRect(int index) const;

    /// Answers true for a tab that shows no close box. Without it every tab has one.
    using CloseBoxQuery = std::function<bool(int index)>;
    void setCloseBoxQuery(CloseBoxQuery query);
    /// Asks the query again for every tab (after what it answers has changed).
    void updateCloseBoxes();
    bool hasCloseBox(int index) const;

    /// A highlighted tab's title is dark red.
    void setTabHighlighted(int index, bool highlighted);
    bool isTabHighlighted(int index) const;

    /// The two close-box pictures: 0 for the selected or hovered tab, 1 for the others.
    const QPixmap& closeImage(int which) const { return closeImages[which ? 1 : 0]; }

    // Requests go out through QTabBar::tabCloseRequested and QTabBar::tabBarDoubleClicked.

protected:
    void tabInserted(int index) override;
    void tabLayoutChange() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    /// The wheel never switches tabs: selecting a held call's tab resumes it.
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void InitCloseButtons();
    void setCloseBox(int index, bool shown);
    void setHotTab(int index);
    void refreshCloseBoxStates();

    QPixmap closeImages[2];
    CloseBoxQuery closeBoxQuery;
    int pressedTab = -1;   ///< tab whose close box took the left press, -1 none
    int hotTab = -1;       ///< tab under the mouse, -1 none
};
