// CBaseDialog: anchored layout, minimum size, translation and the program-wide keys.
#include "main/CBaseDialog.h"

#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "settings/LanguagePack.h"
#include "sip/Sip.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>

#include <cmath>

namespace {

// Routes keys and lays out children for every CBaseDialog. One application-wide filter finds the
// nearest dialog above the receiver and asks its PreTranslateMessage, which acts directly or
// queues a command to the main window's OnCommand. For layout, OnInitDialog records the origin
// size, AddAnchor stores rectangles that belong to that size, and resizeEvent works out new
// geometry from both, so they must run in that order. Both the key handling and IsInMainWindow
// depend on this pointer, which is null before SetMainWindow and again once the window is
// destroyed.
QPointer<CBaseDialog> mainWindowPointer;

// Sees every key event of the application before its widget does and hands it to the
// innermost CBaseDialog around the receiver.
class KeyRouter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Qt offers a key to the native window object before the widget; skipping receivers that
        // are not widgets avoids handling it twice and makes the QWidget cast below valid.
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt counts alone only when no other key came between its press and release.
        if (type == QEvent::KeyPress)
            altAlone = key->key() == Qt::Key_Alt;
        else if (key->key() == Qt::Key_Alt && !altAlone)
            return false;
        // Only within the receiver's own window: another window (the transfer dialog, a
        // menu, a message box) never takes the keys of the dialog that owns it.
        for (QWidget* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
            // The nearest dialog's answer is final: on false the key goes to the focused widget,
            // and outer dialogs are not asked.
            if (auto* dialog = qobject_cast<CBaseDialog*>(w))
                return dialog->PreTranslateMessage(key);
            if (w->isWindow())
                break;
        }
        return false;
    }

private:
    // For Alt down, F down, F up, Alt up, the F press clears this, so the last release does not
    // reach the menu key handling.
    bool altAlone = false;
};

void InstallKeyRouter()
{
    static KeyRouter* router = nullptr;
    if (router || !qApp)
        return;
    router = new KeyRouter;
    router->setParent(qApp);
    qApp->installEventFilter(router);
}

void PostCommand(int id)
{
    // Queued, so the command runs after the key filter has returned; with main as context it is
    // dropped if the window goes first.
    if (CBaseDialog* main = CBaseDialog::MainWindow())
        QMetaObject::invokeMethod(main, [main, id] { main->OnCommand(id); }, Qt::QueuedConnection);
}

// Command of a Ctrl key, 0 for none.
int CtrlKeyCommand(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_QuoteLeft:  // the key left of 1
    case Qt::Key_I:
        return ID_MUTE_MIC;
    case Qt::Key_O:
        return ID_MUTE_SPEAKER;
    case Qt::Key_S:
        return ID_SHORTCUTS;
    case Qt::Key_P:
        return ID_SETTINGS;
    case Qt::Key_L:
        return ID_ACCOUNT_EDIT_LOCAL;
    case Qt::Key_M:
        return ID_ACCOUNT_EDIT;
    case Qt::Key_W:
        return ID_WEBSITE;
    case Qt::Key_Q:
        return ID_EXIT;
    default:
        return 0;
    }
}

QRect Mirrored(const QRect& r, int width)
{
    // With width 200, x 10 and a 50 wide rectangle, x becomes 140; mirroring again gives 10 back.
    return QRect(width - r.x() - r.width(), r.y(), r.width(), r.height());
}

} // namespace

CBaseDialog::CBaseDialog(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    InstallKeyRouter();
}

CBaseDialog::~CBaseDialog() = default;

CBaseDialog* CBaseDialog::MainWindow()
{
    return mainWindowPointer.data();
}

void CBaseDialog::SetMainWindow(CBaseDialog* window)
{
    mainWindowPointer = window;
}

void CBaseDialog::OnInitDialog()
{
    if (minimumSizeAtStart.isEmpty())
        minimumSizeAtStart = size();
    if (isWindow())
        setMinimumSize(minimumSizeAtStart);
    // Read after the minimum is set, because setMinimumSize can enlarge the window.
    originSize = size();

    TranslateWindowText(this);
    TranslateChildProc(this);
    if (languageRtl && !mirrorForRightToLeft) {
        // Set explicitly, so the page does not inherit right-to-left from its parent.
        setLayoutDirection(Qt::LeftToRight);
    } else if (languageRtl && layoutDirection() != Qt::RightToLeft) {
        // This also guards repeated calls: a second mirroring would put the children back where
        // they were.
        setLayoutDirection(Qt::RightToLeft);
        // Children placed by hand are mirrored once; anchors keep their rectangles unmirrored.
        for (QObject* object : children())
            if (object->isWidgetType()) {
                auto* child = static_cast<QWidget*>(object);
                // A child that is a window has screen coordinates, which this width says nothing
                // about.
                if (!child->isWindow())
                    child->setGeometry(Mirrored(child->geometry(), originSize.width()));
            }
    }
}

void CBaseDialog::AddAnchor(QWidget* child, double moveX, double moveY, double sizeX, double sizeY)
{
    if (!child)
        return;
    LayoutAnchor anchor;
    anchor.window = child;
    // With 40 for moveX and 20 for sizeX, a window 100 pixels wider moves the child by 40 and
    // widens it by 20.
    anchor.moveX = moveX / 100;
    anchor.moveY = moveY / 100;
    anchor.sizeX = sizeX / 100;
    anchor.sizeY = sizeY / 100;
    QRect rect(child->mapTo(this, QPoint(0, 0)), child->size());
    // The rectangle is taken now but later changes count from originSize, so anchor while the
    // window still has that size.
    anchor.rectangle = layoutDirection() == Qt::RightToLeft ? Mirrored(rect, originSize.width()) : rect;
    anchorList.push_back(anchor);
}

void CBaseDialog::RemoveAnchor(QWidget* child)
{
    // Entries whose child has already been destroyed are dropped as well.
    std::erase_if(anchorList, [child](const LayoutAnchor& anchor) { return !anchor.window || anchor.window == child; });
}

void CBaseDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No origin size is known before OnInitDialog, so there is nothing to measure from.
    if (originSize.isEmpty())
        return;
    // Measured from the origin, not the previous size, so rounding does not add up and returning
    // to the origin size restores the exact rectangles.
    const int dx = width() - originSize.width();
    const int dy = height() - originSize.height();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (const LayoutAnchor& anchor : anchorList) {
        if (!anchor.window)
            continue;
        QRect r = anchor.rectangle;
        // Each product is truncated toward zero.
        r.translate(int(std::trunc(dx * anchor.moveX)), int(std::trunc(dy * anchor.moveY)));
        // The translation has already moved both edges; only the growth is added here.
        r.setRight(r.right() + int(std::trunc(dx * anchor.sizeX)));
        r.setBottom(r.bottom() + int(std::trunc(dy * anchor.sizeY)));
        // The current width is used: a 50 wide child at x 10 with no shares lands at 240 in a 300
        // wide window, still 10 from the right edge.
        if (rtl)
            r = Mirrored(r, width());
        QWidget* child = anchor.window;
        QWidget* parent = child->parentWidget();
        // setGeometry expects the parent's coordinates, while r is in the dialog's; a deeper
        // nested child needs the conversion.
        child->setGeometry(parent == this ? r : QRect(parent->mapFrom(this, r.topLeft()), r.size()));
    }
}

bool CBaseDialog::IsInMainWindow() const
{
    const CBaseDialog* main = MainWindow();
    if (!main)
        return false;
    const QWidget* top = window();
    // Only one level of ownership counts: a window owned by a dialog of the main window gives
    // false.
    return top == main || (top->parentWidget() && top->parentWidget()->window() == main);
}

bool CBaseDialog::PreTranslateMessage(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const int key = event->key();
    CBaseDialog* main = MainWindow();

    // F10 acts on press, Alt on release, since only then is it known that no other key came
    // between.
    const bool menuKey = (event->type() == QEvent::KeyPress && key == Qt::Key_F10)
        || (event->type() == QEvent::KeyRelease && key == Qt::Key_Alt);
    if (menuKey) {
        // IsInMainWindow is false without a main window, so main can be used below unchecked.
        if (!IsInMainWindow() || ctrl)
            return false;
        QWidget* button = main->findChild<QWidget*>(QStringLiteral("menuButton"));
        // A second F10 returns the focus to the page; Alt leaves it on the button.
        if (button && !button->hasFocus())
            button->setFocus(Qt::ShortcutFocusReason);
        else if (key == Qt::Key_F10)
            main->FocusCurrentTab();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;

    if (!ctrl || alt) {
        switch (key) {
        case Qt::Key_F2:
            // Through the main window's answer, so its rules (single-call mode, the call
            // last answered) apply as for "/answer".
            if (StackRunning())
                AnswerRingingCall();
            return true;
        case Qt::Key_F4:
            if (StackRunning())
                Stack().hangupAll();
            // Consumed even when the stack is not running, so the focused widget does not see the
            // key.
            return true;
        case Qt::Key_Escape:
            // Escape is taken only to leave the menu button; otherwise the focused widget gets it.
            if (main && window() == main) {
                QWidget* button = main->findChild<QWidget*>(QStringLiteral("menuButton"));
                if (button && button->hasFocus()) {
                    main->FocusCurrentTab();
                    return true;
                }
            }
            return false;
        default:
            break;
        }
    }
    // AltGr can arrive as Ctrl+Alt; excluding that pair keeps characters typed with it from
    // running commands.
    if (ctrl && !alt) {
        // Qt usually reports Shift+Tab as Key_Backtab, so both forms are accepted for going back.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            if (!IsInMainWindow())
                return false;
            const bool previous = key == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
            main->SelectTab(previous ? -2 : -1, nullptr);
            return true;
        }
        if (const int command = CtrlKeyCommand(event)) {
            PostCommand(command);
            return true;
        }
    }
    return false;
}
