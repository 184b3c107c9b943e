// The closable tab strip: close boxes as small mouse-transparent widgets on each tab's right
// side (so the style lays out title and icon around them), the mouse rules, highlighting.
#include "windows/CClosableTabCtrl.h"

#include "main/Icons.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>

namespace {

// Adds close boxes, hover tracking and highlighted titles to a QTabBar, and asks for a tab to be
// closed by signal, leaving the removal to the owner. A close box is a child widget set as the
// tab's right-side button, and its presence is the only record that the tab has one. The boxes let
// the mouse through, so the bar's handlers find tab and box by geometry. Press and release share
// pressedTab; hover and the box pictures share hotTab.
constexpr int kCloseIconActive = 158;
constexpr int kCloseIconInactive = 159;
constexpr int kCloseSize = 16;
const QColor kHighlightText(192, 0, 0);

// A close box: paints one of the bar's two pictures. Mouse events pass through to the bar,
// which applies the press and release rules itself.
class CloseBox : public QWidget {
public:
    CloseBox(CClosableTabCtrl* bar) : QWidget(bar), bar(bar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kCloseSize, kCloseSize);
        setObjectName(QStringLiteral("closeBox"));
    }

    void setActive(bool on)
    {
        if (active != on) {
            active = on;
            update();
        }
    }
    bool isActive() const { return active; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPixmap& picture = bar->closeImage(active ? 0 : 1);
        if (!picture.isNull())
            painter.drawPixmap(rect(), picture);
    }

private:
    CClosableTabCtrl* bar;
    bool active = false;
};

CloseBox* closeBoxOf(const QTabBar* bar, int index)
{
    // Null both for a tab without a right-side widget and for a widget of another class, so
    // callers need one test.
    return dynamic_cast<CloseBox*>(bar->tabButton(index, QTabBar::RightSide));
}

} // namespace

CClosableTabCtrl::CClosableTabCtrl(QWidget* parent) : QTabBar(parent)
{
    // Without tracking, move events arrive only while a button is held, and hotTab would not
    // follow a plain hover.
    setMouseTracking(true);
    setObjectName(QStringLiteral("closableTabs"));
    connect(this, &QTabBar::currentChanged, this, [this] { refreshCloseBoxStates(); });
    InitCloseButtons();
}

void CClosableTabCtrl::InitCloseButtons()
{
    const qreal ratio = devicePixelRatioF();
    // The picture is requested in device pixels and then marked with the ratio: at ratio 1.5 the
    // box of 16 asks for 24.
    const int pixels = qRound(kCloseSize * ratio);
    closeImages[0] = AppPixmap(kCloseIconActive, pixels);
    closeImages[1] = AppPixmap(kCloseIconInactive, pixels);
    for (QPixmap& picture : closeImages)
        picture.setDevicePixelRatio(ratio);
    update();
    for (int i = 0; i < count(); ++i)
        if (QWidget* box = tabButton(i, RightSide))
            box->update();
}

int CClosableTabCtrl::TabFromPoint(const QPoint& pos) const
{
    // The enlarged rectangles of neighbouring tabs overlap, so near a shared edge the lower index
    // wins.
    for (int i = 0; i < count(); ++i)
        if (tabRect(i).adjusted(-2, -2, 2, 2).contains(pos))
            return i;
    return -1;
}

QRect CClosableTabCtrl::GetCloseButtonRect(int index) const
{
    const CloseBox* box = closeBoxOf(this, index);
    // A hidden box yields an empty rectangle, which contains no point, so it cannot be hit.
    return box && box->isVisible() ? box->geometry() : QRect();
}

void CClosableTabCtrl::setCloseBoxQuery(CloseBoxQuery query)
{
    closeBoxQuery = std::move(query);
    updateCloseBoxes();
}

void CClosableTabCtrl::updateCloseBoxes()
{
    // The query answers true for a tab without a box, hence the negation; with no query set, each
    // tab gets one.
    for (int i = 0; i < count(); ++i)
        setCloseBox(i, !(closeBoxQuery && closeBoxQuery(i)));
}

bool CClosableTabCtrl::hasCloseBox(int index) const
{
    return closeBoxOf(this, index) != nullptr;
}

void CClosableTabCtrl::setCloseBox(int index, bool shown)
{
    // Leaves a matching box alone, so asking the query again does not recreate widgets.
    if (shown == hasCloseBox(index))
        return;
    if (shown) {
        setTabButton(index, RightSide, new CloseBox(this));
    } else {
        QWidget* box = tabButton(index, RightSide);
        // QTabBar only hides a button that is replaced, so the box is taken off the tab first and
        // then deleted here.
        setTabButton(index, RightSide, nullptr);
        delete box;
    }
    refreshCloseBoxStates();
}

void CClosableTabCtrl::setTabHighlighted(int index, bool highlighted)
{
    // An invalid colour gives the title back its normal colour.
    setTabTextColor(index, highlighted ? kHighlightText : QColor());
}

bool CClosableTabCtrl::isTabHighlighted(int index) const
{
    // The text colour itself is the stored state, so setting another colour on the tab also ends
    // its highlight.
    return tabTextColor(index) == kHighlightText;
}

void CClosableTabCtrl::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    // This runs inside insertTab, before the caller can set data on the new tab. A query that
    // depends on such data needs updateCloseBoxes afterwards.
    setCloseBox(index, !(closeBoxQuery && closeBoxQuery(index)));
}

void CClosableTabCtrl::tabLayoutChange()
{
    QTabBar::tabLayoutChange();
    refreshCloseBoxStates();
}

void CClosableTabCtrl::refreshCloseBoxStates()
{
    for (int i = 0; i < count(); ++i)
        if (CloseBox* box = closeBoxOf(this, i))
            box->setActive(i == currentIndex() || i == hotTab);
}

void CClosableTabCtrl::setHotTab(int index)
{
    if (hotTab != index) {
        hotTab = index;
        refreshCloseBoxStates();
    }
}

void CClosableTabCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int index = TabFromPoint(event->position().toPoint());
        if (index >= 0 && GetCloseButtonRect(index).contains(event->position().toPoint())) {
            // A press on a close box does not select the tab.
            pressedTab = index;
            event->accept();
            return;
        }
    }
    QTabBar::mousePressEvent(event);
}

void CClosableTabCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && pressedTab != -1) {
        // Reset before the signal goes out, so the owner's slot finds no press pending. The count
        // test below covers tabs removed while the button was held.
        const int index = pressedTab;
        pressedTab = -1;
        event->accept();
        // Only a release on the same close box closes: moving away cancels.
        if (index < count() && GetCloseButtonRect(index).contains(pos))
            emit tabCloseRequested(index);
        // The base class never saw the press, so it is not given the release either.
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        // A middle click needs no matching press: the release alone decides.
        const int index = TabFromPoint(pos);
        if (index >= 0) {
            event->accept();
            emit tabCloseRequested(index);
            return;
        }
    }
    QTabBar::mouseReleaseEvent(event);
}

void CClosableTabCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int index = TabFromPoint(event->position().toPoint());
        if (index >= 0) {
            event->accept();
            emit tabBarDoubleClicked(index);
            return;
        }
    }
    QTabBar::mouseDoubleClickEvent(event);
}

void CClosableTabCtrl::mouseMoveEvent(QMouseEvent* event)
{
    setHotTab(TabFromPoint(event->position().toPoint()));
    QTabBar::mouseMoveEvent(event);
}

void CClosableTabCtrl::leaveEvent(QEvent* event)
{
    setHotTab(-1);
    QTabBar::leaveEvent(event);
}

void CClosableTabCtrl::changeEvent(QEvent* event)
{
    QTabBar::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        InitCloseButtons();
}

void CClosableTabCtrl::wheelEvent(QWheelEvent* event)
{
    // An ignored event goes on to the parent widget; the base class, which would change the tab,
    // is not called.
    event->ignore();
}
