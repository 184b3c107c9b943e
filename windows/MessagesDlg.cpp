// MessagesDlg: building the window and its layout, closing and hiding, the stored geometry,
// the context menu and the conversation lines.
#include "windows/MessagesDlg.h"

#include "engine/CallControl.h"
#include "main/Icons.h"
#include "main/TestTrace.h"
#include "main/UserMessages.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "windows/CClosableTabCtrl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>

#include <ctime>

namespace {

// Conversation look: 100 twips are 5 points.
constexpr qreal kParagraphIndentPt = 5.0;
constexpr qreal kParagraphSpaceBeforePt = 5.0;
constexpr int kLineHeightPercent = 110;
constexpr qreal kMessagePt = 10.0;   // 200 twips
constexpr qreal kStatusPt = 8.0;     // 160 twips
const QColor kGrey(131, 131, 131);
const QColor kSentColour(0, 0, 0);
const QColor kReceivedColour(21, 101, 206);

// Block margins in a text document are pixels, while lineFormat hands its sizes to the font in
// points. At 96 pixels and 72 points to the inch, the 5 point indent becomes about 6.67 pixels.
qreal pointsToPixels(qreal pt)
{
    return pt * 96.0 / 72.0;
}

QString timeStamp()
{
    // The locale's time, as the C library formats "%X".
    char buffer[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // strftime returns 0 when the text does not fit, and the buffer's contents are then undefined.
    // Passing n as the length keeps them from being read; the stamp is then just a pair of empty
    // brackets.
    const size_t n = std::strftime(buffer, sizeof buffer, "%X", &local);
    return QStringLiteral("[%1]  ").arg(QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n)));
}

QTextCharFormat lineFormat(const QColor& colour, qreal pt, bool bold)
{
    QTextCharFormat f;
    f.setForeground(colour);
    f.setFontPointSize(pt);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

} // namespace

MessagesDlg::MessagesDlg(QWidget* parent) : CBaseDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("messagesDlg"));
    // Goes first because it creates the controls. Called from a constructor, it is this class's
    // version that runs, even if a derived class overrides it.
    OnInitDialog();
    InstallHooks();
    ConnectHoldButtons();
}

MessagesDlg::~MessagesDlg()
{
    // The child widgets are deleted by the base class, after this destructor and the members of
    // this class are done. The log therefore outlives those members and has to let go of its
    // document here.
    RemoveHooks();
    // The log must not show a document that goes with its tab.
    messageLog->setDocument(nullptr);
}

void MessagesDlg::OnInitDialog()
{
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };

    tabs = new CClosableTabCtrl(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setExpanding(false);
    tabs->setMovable(false);
    tabs->setUsesScrollButtons(true);
    tabs->setIconSize(QSize(16, 16));
    lastCallButton = button("lastCall", QStringLiteral("Last Call"));
    closeAllButton = button("closeAll", QStringLiteral("Close All"));

    callButton = button("call", QStringLiteral("Call"));
    videoCallButton = button("videoCall", QStringLiteral("Video Call"));
    holdButton = button("hold", QString());
    holdButton->setCheckable(true);
    holdIcon = AppIcon(163);
    heldIcon = AppIcon(213);
    holdButton->setIcon(holdIcon);
    holdButton->hide();
    transferButton = button("transfer", QStringLiteral("Transfer"));
    transferButton->hide();
    conferenceButton = button("conference", QStringLiteral("Conference"));
    conferenceButton->hide();
    endCallButton = button("endCall", QStringLiteral("End Call"));
    endCallButton->hide();

    messageLog = new QTextBrowser(this);
    messageLog->setObjectName(QStringLiteral("messageLog"));
    // If the browser followed links itself, a click would load the target in place of the
    // conversation. With this off it only emits anchorClicked.
    messageLog->setOpenLinks(false);
    messageLog->setUndoRedoEnabled(false);
    QFont logFont = font();
    logFont.setFamily(QStringLiteral("Arial"));
    logFont.setPixelSize(16);
    messageLog->setFont(logFont);

    inputBox = new QTextEdit(this);
    inputBox->setObjectName(QStringLiteral("inputBox"));
    // Pasted text loses its fonts and colours, so the box holds plain text only.
    inputBox->setAcceptRichText(false);
    QFont inputFont = font();
    inputFont.setFamily(QStringLiteral("Arial"));
    inputFont.setPixelSize(18);
    inputBox->setFont(inputFont);
    inputBox->setEnabled(!appSettings.disableMessaging);
    // The edit menu of the log and the input box carries the window's own commands too.
    for (QTextEdit* edit : {static_cast<QTextEdit*>(messageLog), inputBox}) {
        // With this policy the edit emits customContextMenuRequested instead of opening its own
        // menu, which lets the handler below extend the standard one.
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, [this, edit](const QPoint& pos) {
            // The caller owns the menu made here. exec returns only once the menu is closed, so
            // the pointer can delete it at the end of the handler.
            const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu(pos));
            menu->addSeparator();
            AddWindowCommands(*menu);
            // For a scrolling widget the signal's position is relative to the viewport, not to the
            // widget with its frame.
            menu->exec(edit->viewport()->mapToGlobal(pos));
        });
    }

    // Placed at the window's first size; the anchors move and grow them with the window.
    resize(550, 300);
    // Pixels in the 550 by 300 area, with 5 left free at the right and at the bottom: the log ends
    // at 5 + 540 = 545 and the input box at 248 + 47 = 295. Changing the first size means changing
    // these too.
    tabs->setGeometry(5, 4, 360, 28);
    lastCallButton->setGeometry(370, 4, 85, 26);
    closeAllButton->setGeometry(460, 4, 85, 26);
    callButton->setGeometry(5, 36, 80, 26);
    videoCallButton->setGeometry(90, 36, 90, 26);
    holdButton->setGeometry(265, 36, 30, 26);
    transferButton->setGeometry(300, 36, 70, 26);
    conferenceButton->setGeometry(375, 36, 80, 26);
    endCallButton->setGeometry(460, 36, 85, 26);
    messageLog->setGeometry(5, 66, 540, 178);
    inputBox->setGeometry(5, 248, 540, 47);

    CBaseDialog::OnInitDialog();
    AddAnchor(tabs, 0, 0, 100, 0);
    for (QWidget* w : {static_cast<QWidget*>(lastCallButton), static_cast<QWidget*>(closeAllButton),
                       static_cast<QWidget*>(conferenceButton), static_cast<QWidget*>(transferButton),
                       static_cast<QWidget*>(holdButton), static_cast<QWidget*>(endCallButton)})
        AddAnchor(w, 100, 0, 0, 0);
    // The log and the input box share added height 80 to 20, and the input box also moves down by
    // the log's 80. The gap of 4 pixels between them (66 + 178 = 244 against 248) is thus kept.
    AddAnchor(messageLog, 0, 0, 100, 80);
    AddAnchor(inputBox, 0, 80, 100, 20);
    if (appSettings.disableVideo)
        videoCallButton->hide();

    connect(tabs, &QTabBar::tabCloseRequested, this, &MessagesDlg::OnTabClose);
    // Qt emits this after the bar has already switched, so the tab being left is known only from
    // selected. OnSelChanging must run while it still holds the old index, and OnSelChange after
    // it has the new one. The index is -1 when the last tab goes. Code that sets changingTabs
    // while it alters the tabs has to update selected itself.
    connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (changingTabs)
            return;
        OnSelChanging();
        selected = index;
        OnSelChange();
    });
    connect(lastCallButton, &QPushButton::clicked, this, &MessagesDlg::OnLastCall);
    connect(closeAllButton, &QPushButton::clicked, this, &MessagesDlg::OnCloseAll);
    connect(callButton, &QPushButton::clicked, this, &MessagesDlg::OnCall);
    connect(videoCallButton, &QPushButton::clicked, this, &MessagesDlg::OnVideoCall);
    connect(endCallButton, &QPushButton::clicked, this, &MessagesDlg::OnEndCall);
    SetupChat();
}

// ---- closing -------------------------------------------------------------------------------

void MessagesDlg::PostToMain(QEvent* event)
{
    // The event must come from new: postEvent takes ownership and the queue deletes it after
    // delivery. Without a parent nobody would take it, so it is deleted here.
    if (QObject* target = parent())
        QCoreApplication::postEvent(target, event);
    else
        delete event;
}

void MessagesDlg::HideAndShowMain()
{
    hide();
    // Posted, not sent: the parent handles it once control is back in the event loop, when this
    // window is already hidden.
    PostToMain(new TrayNotifyEvent(0, TrayNotifyEvent::kLeftButtonUp));
}

void MessagesDlg::CloseWindow()
{
    HangupAllCalls(false);
    HideAndShowMain();
}

void MessagesDlg::OnCancel()
{
    const MessagesTab* tab = GetTab();
    // A callId of -1 means the tab has no call. While the selected tab has one, cancelling does
    // nothing.
    if (tab && tab->callId != -1)
        return;
    OnLastCall();
    // Read again because OnLastCall may have selected another tab. If that one has a call, the
    // window stays open on it; otherwise it closes.
    tab = GetTab();
    if (tab && tab->callId != -1)
        return;
    CloseWindow();
}

void MessagesDlg::closeEvent(QCloseEvent* event)
{
    // The close box is the user's cancel: the window only hides, and stays for a call. A
    // close from the program itself (the application quitting) is let through.
    if (!event->spontaneous()) {
        event->accept();
        return;
    }
    // Ignored so that Qt does not close the window on its own; OnCancel alone decides whether it
    // hides.
    event->ignore();
    OnCancel();
}

void MessagesDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        OnCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return;   // Enter never closes the window
    default:
        // Goes straight to QWidget, so the key handling of CBaseDialog does not run for this
        // window.
        QWidget::keyPressEvent(event);
    }
}

// ---- geometry ------------------------------------------------------------------------------

void MessagesDlg::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Nothing is stored in these states, so the settings keep the last position of the normal,
    // visible window.
    if (!isVisible() || isMaximized() || isMinimized())
        return;
    const QRect outer = frameGeometry();
    appSettings.messagesX = outer.x();
    appSettings.messagesY = outer.y();
    emit settingsChanged();
}

void MessagesDlg::resizeEvent(QResizeEvent* event)
{
    // Called before the checks below, so the base class also sees the sizes that are not stored.
    CBaseDialog::resizeEvent(event);
    if (!isVisible() || isMaximized() || isMinimized() || isFullScreen())
        return;
    // The frame's size includes title bar and borders. Passing the stored values to resize()
    // unchanged would make the window larger by the frame each time.
    const QRect outer = frameGeometry();
    appSettings.messagesW = outer.width();
    appSettings.messagesH = outer.height();
    emit settingsChanged();
}

// ---- context menu --------------------------------------------------------------------------

void MessagesDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint at = event->globalPos();
    // A menu opened by key has no meaningful mouse position, so it appears just inside the focused
    // control, or inside the window when none has the focus.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        QWidget* asking = focusWidget() ? focusWidget() : this;
        at = asking->mapToGlobal(QPoint(10, 10));
    }
    QMenu menu(this);
    AddWindowCommands(menu);
    menu.exec(at);
}

void MessagesDlg::AddWindowCommands(QMenu& menu)
{
    menu.addAction(Translate(QStringLiteral("Last Call")), this, &MessagesDlg::OnLastCall);
    menu.addAction(Translate(QStringLiteral("Close All")), this, &MessagesDlg::OnCloseAll);
}

// ---- conversation --------------------------------------------------------------------------

void MessagesDlg::AddMessage(MessagesTab* tab, const QString& text, int kind, bool quiet)
{
    if (!tab)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (kind == StatusLine) {
        // A status repeated within two seconds is dropped, but its time is renewed. After a line
        // at second 100, the same text at 101 is dropped (100 > 99) and one at 102 is again
        // measured from 101. A status repeated every second therefore appears once.
        if (tab->lastStatusText == text && tab->lastStatusTime > now - 2) {
            tab->lastStatusTime = now;
            return;
        }
        tab->lastStatusText = text;
        tab->lastStatusTime = now;
        TestTrace::note(QStringLiteral("status-line ") + text);
    } else {
        // A message in between ends the repetition: the same status after it is written again,
        // however soon.
        tab->lastStatusText.clear();
    }
    if (isVisible() && !quiet) {
        raise();
        activateWindow();
    }

    // Appended in place: the cost of a line does not grow with the conversation.
    QTextDocument* doc = tab->conversation.get();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat paragraph;
    paragraph.setLeftMargin(pointsToPixels(kParagraphIndentPt));
    paragraph.setTopMargin(pointsToPixels(kParagraphSpaceBeforePt));
    paragraph.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    // A new document already contains one empty block. Inserting another would leave a blank line
    // above the first message, so that block is only formatted.
    if (doc->isEmpty())
        cursor.setBlockFormat(paragraph);
    else
        cursor.insertBlock(paragraph);

    cursor.insertText(timeStamp(), lineFormat(kGrey, kStatusPt, false));
    QString sender;
    QColor colour = kGrey;
    if (kind == SentMessage) {
        sender = appSettings.currentAccount.displayName;
        colour = kSentColour;
    } else if (kind == ReceivedMessage) {
        sender = tab->name;
        // Cuts the name to its short form, with the bracket taking precedence: "Ann (100@host)"
        // and "Ann (100)" give "Ann", while "100@host" gives "100". A name with neither stays
        // whole.
        const qsizetype bracket = sender.indexOf(QLatin1String(" ("));
        const qsizetype at = sender.indexOf(u'@');
        sender.truncate(bracket >= 0 ? bracket : at >= 0 ? at : sender.size());
        colour = kReceivedColour;
    }
    const qreal size = kind == StatusLine ? kStatusPt : kMessagePt;
    if (kind != StatusLine && !sender.isEmpty())
        cursor.insertText(sender + QStringLiteral(": "), lineFormat(colour, size, true));
    // insertText takes the text literally, so markup in a message appears as typed.
    cursor.insertText(text, lineFormat(colour, size, false));

    if (tab == GetTab()) {
        ScrollLogToBottom();
    } else if (kind == ReceivedMessage) {
        // Only received messages mark a tab in the background as unread; sent ones and status
        // lines do not.
        tab->hasUnread = true;
        UpdateTabIcon(tab, -1, nullptr, nullptr);
    }
}

void MessagesDlg::ShowLog(MessagesTab* tab)
{
    if (!tab) {
        // Given null, the edit makes itself an empty document, so the log is blank and still
        // usable.
        messageLog->setDocument(nullptr);
        return;
    }
    if (messageLog->document() != tab->conversation.get())
        messageLog->setDocument(tab->conversation.get());
    ScrollLogToBottom();
}

void MessagesDlg::ScrollLogToBottom()
{
    // Once, after the lines added now have been laid out.
    if (scrollPending)
        return;
    scrollPending = true;
    // The scroll bar's maximum is right only after layout, so the scroll waits for the event loop.
    // Lines added until then share this one call. With this window as context, a call still queued
    // when the window is destroyed is dropped.
    QMetaObject::invokeMethod(
        this,
        [this] {
            scrollPending = false;
            messageLog->verticalScrollBar()->setValue(messageLog->verticalScrollBar()->maximum());
        },
        Qt::QueuedConnection);
}
