// The incoming-call window: its controls, placement, visibility and buttons.
#include "windows/RinginDlg.h"

#include "engine/CallControl.h"
#include "engine/EngineState.h"
#include "main/Icons.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "sip/Sip.h"
#include "windows/Transfer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

// Runs one window per ringing call: it works out its own corner, shows itself or stays hidden as
// the settings dictate, and turns clicks into calls on the host or the SIP stack. Construction
// already places and shows it, so callId, caller and video are set afterwards. Decline, Esc and
// the close box all go through CloseRinging, which takes the window off the host's shared list,
// sets callId to -1 and closes it; answering is left to the host. Moving a visible window stores
// its corner in the settings, where Position finds it for a later window.
constexpr int kStackOffset = 22;  // each further window sits this far right and down

} // namespace

// The size has to be set before OnInitDialog, since Position works from it, and the controls must
// exist by then because OnInitDialog sets their visibility. The host window is the Qt parent.
RinginDlg::RinginDlg(RinginHost& owner)
    : CBaseDialog(owner.HostWindow(), Qt::Dialog), host(owner)
{
    setObjectName(QStringLiteral("ringinDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Incoming Call"));

    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("callerName"));
    QFont bold = nameLabel->font();
    bold.setPixelSize(24);
    bold.setBold(true);
    nameLabel->setFont(bold);
    nameLabel->setWordWrap(true);
    nameLabel->setTextFormat(Qt::PlainText);  // remote text, never markup
    nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    numberLabel = new QLabel(this);
    numberLabel->setObjectName(QStringLiteral("callerNumber"));
    numberLabel->setWordWrap(true);
    numberLabel->setTextFormat(Qt::PlainText);
    numberLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    answerVideoButton = new QPushButton(QStringLiteral("Answer with Video"), this);
    answerVideoButton->setObjectName(QStringLiteral("answerVideo"));
    answerVideoButton->setEnabled(false);
    answerButton = new QPushButton(QStringLiteral("Answer"), this);
    answerButton->setObjectName(QStringLiteral("answer"));
    declineButton = new QPushButton(QStringLiteral("Decline"), this);
    declineButton->setObjectName(QStringLiteral("decline"));
    transferButton = new QPushButton(this);
    transferButton->setObjectName(QStringLiteral("transfer"));
    transferButton->setIcon(AppIcon(223));
    transferButton->setToolTip(Translate(QStringLiteral("Transfer")));
    transferButton->setAccessibleName(Translate(QStringLiteral("Transfer")));
    for (QPushButton* button : {answerVideoButton, answerButton, declineButton, transferButton})
        button->setAutoDefault(false);  // Enter does nothing
    hintLabel = new QLabel(QStringLiteral("close window to ignore call"), this);
    hintLabel->setObjectName(QStringLiteral("hint"));
    QFont small = hintLabel->font();
    small.setPixelSize(12);
    hintLabel->setFont(small);
    hintLabel->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(answerButton);
    buttons->addWidget(declineButton);
    buttons->addWidget(transferButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameLabel);
    layout->addWidget(numberLabel);
    layout->addStretch();
    layout->addWidget(answerVideoButton);
    layout->addLayout(buttons);
    layout->addWidget(hintLabel);

    connect(answerButton, &QPushButton::clicked, this, &RinginDlg::OnAnswer);
    connect(answerVideoButton, &QPushButton::clicked, this, &RinginDlg::OnAnswerVideo);
    connect(declineButton, &QPushButton::clicked, this, &RinginDlg::OnDecline);
    connect(transferButton, &QPushButton::clicked, this, &RinginDlg::OnTransfer);

    resize(300, 260);
    OnInitDialog();
}

void RinginDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();  // translates the caption and the children
    // Visibility is separate from enabling: with disableVideo set, a later SetVideo(true) enables
    // the button but leaves it hidden.
    answerVideoButton->setVisible(!appSettings.disableVideo);
    hintLabel->setVisible(!appSettings.noIgnoreCall);
    const std::vector<RinginDlg*>& open = host.RinginDlgs();
    QPoint previous;
    // This window is still under construction and not yet listed, so the last entry is the one
    // opened before it.
    if (!open.empty())
        previous = open.back()->frameGeometry().topLeft();
    move(Position(frameGeometry().size(), open.empty() ? nullptr : &previous));
    // Changing a window flag hides a window that is already visible, so this comes before the
    // window is shown.
    setWindowFlag(Qt::WindowStaysOnTopHint, appSettings.bringToFrontOnIncoming || appSettings.alwaysOnTop);
    ShowAsSettingsSay();
}

// The owner takes a window out of its list before it destroys it.
RinginDlg::~RinginDlg() = default;

// The first rule that applies wins: random spot, offset from the previous window, stored corner,
// centre of the primary screen. A previous window at 400, 300 therefore puts this one at 422, 322,
// whatever corner is stored.
QPoint RinginDlg::Position(QSize size, const QPoint* previous)
{
    const int w = size.width();
    const int h = size.height();
    if (appSettings.randomAnswerBox) {
        QList<QScreen*> screens = QGuiApplication::screens();
        if (!screens.isEmpty()) {
            for (qsizetype i = screens.size() - 1; i > 0; --i)
                std::swap(screens[i], screens[std::rand() % (i + 1)]);
            const QRect work = screens.front()->availableGeometry();
            // Scales a 15-bit random value so that 0 gives the near limit and 32767 exactly the
            // far one. On a work area from 0 to 1920 a 300 wide window has room 1620, and 16384
            // gives 810. The product is formed in 64 bits so that a large room cannot overflow it.
            const auto spread = [](int from, int room) {
                return int(qint64(std::rand() & 0x7fff) * room / 32767) + from;
            };
            return {spread(work.left(), work.right() + 1 - w - work.left()),
                    spread(work.top(), work.bottom() + 1 - h - work.top())};
        }
    }
    if (previous)
        return *previous + QPoint(kStackOffset, kStackOffset);
    QScreen* primary = QGuiApplication::primaryScreen();
    // A corner of 0, 0 counts as none stored.
    if (appSettings.ringinX != 0 || appSettings.ringinY != 0) {
        const QRect virt = primary ? primary->virtualGeometry() : QRect();
        // The far limit is applied first and the near one last, so a window larger than the
        // desktop keeps its top left corner in view. On a desktop from 0 to 1920, a 300 wide
        // window stored at 1800 moves to 1620.
        int x = std::min(appSettings.ringinX, virt.left() + virt.width() - w);
        x = std::max(x, virt.left());
        int y = std::min(appSettings.ringinY, virt.top() + virt.height() - h);
        y = std::max(y, virt.top());
        return {x, y};
    }
    const QRect work = primary ? primary->availableGeometry() : QRect();
    return {work.left() + (work.width() - w) / 2, work.top() + (work.height() - h) / 2};
}

void RinginDlg::ShowAsSettingsSay()
{
    // No button takes the keyboard when the window comes up: a key typed for another
    // window must not answer. Tab still reaches the buttons.
    setFocusPolicy(Qt::NoFocus);
    setFocus(Qt::OtherFocusReason);
    QWidget* main = host.HostWindow();
    const bool mainVisible = main && main->isVisible();
    // Without bringToFrontOnIncoming the window appears only if the main window is visible, and
    // does not take activation; otherwise it exists unseen.
    if (!appSettings.bringToFrontOnIncoming) {
        if (mainVisible) {
            setAttribute(Qt::WA_ShowWithoutActivating);
            show();
        }
        return;
    }
    if (appSettings.silent || appSettings.hiddenMode)
        return;
    if (mainVisible) {
        // Minimizing first means showNormal restores from the minimized state in either case. The
        // ringing window is raised after this, so that it ends up in front of the main window.
        if (!main->isMinimized())
            main->showMinimized();
        main->showNormal();
    }
    show();
    raise();
    activateWindow();
}

void RinginDlg::SetCaller(const QString& name, const QString& number)
{
    nameLabel->setText(name);
    setAccessibleName(name);
    numberLabel->setText(number);
    // Only an empty number greys this line.
    numberLabel->setEnabled(!number.isEmpty());
}

void RinginDlg::SetVideo(bool video)
{
    hasVideo = video;
    answerVideoButton->setEnabled(video);
}

void RinginDlg::OnAnswer()
{
    host.OnAnswerCall(callId, 0);
}

void RinginDlg::OnAnswerVideo()
{
    host.OnAnswerCall(callId, 1);
}

void RinginDlg::OnDecline()
{
    sip::CallInfo info;
    // The Call-ID is read before the rejection, as the stack may no longer know the call
    // afterwards. If the lookup fails, only the SetLastAnsweredCallId step is skipped.
    const bool known = callId >= 0 && Stack().callInfo(callId, &info) == sip::Success;
    RejectCall(QString(), callId);
    if (known)
        host.SetLastAnsweredCallId(info.callId);
    CloseRinging();
}

void RinginDlg::OnTransfer()
{
    // This window is the dialog's parent, so destroying it destroys the dialog too.
    ShowTransferDialog(this, 3, callId, nullptr);
}

void RinginDlg::CloseRinging()
{
    std::vector<RinginDlg*>& list = host.RinginDlgs();
    const auto found = std::find_if(list.begin(), list.end(), [this](RinginDlg* dlg) {
        return dlg->callId == callId;
    });
    if (found != list.end()) {
        // Counted before the erase, when a size of 1 means no other call is ringing. RinginClosed
        // runs after it, so the host sees the list without this window.
        const bool lastOne = list.size() == 1;
        list.erase(found);
        callId = -1;
        host.RinginClosed(lastOne);
    }
    // The flag is set before close(), because close() calls closeEvent, which must then accept at
    // once instead of starting over.
    if (callId == -1 && !closing) {
        closing = true;
        if (!inCloseEvent)
            close();  // deletes the window (WA_DeleteOnClose)
    }
}

void RinginDlg::closeEvent(QCloseEvent* event)
{
    if (closing) {
        event->accept();
        return;
    }
    // A close box: the window goes once it has left the list (a nested close() would be
    // ignored by the closing that is under way).
    inCloseEvent = true;
    if (appSettings.noIgnoreCall)
        OnDecline();
    else
        CloseRinging();
    inCloseEvent = false;
    // If CloseRinging did not get as far as setting the flag, the event is refused and the window
    // stays.
    event->setAccepted(closing);
}

// Return and Enter are swallowed here because QDialog would otherwise click a default button with
// them.
void RinginDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Esc only closes, whatever noIgnoreCall says.
        CloseRinging();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        break;
    default:
        CBaseDialog::keyPressEvent(event);
        return;
    }
    event->accept();
}

void RinginDlg::moveEvent(QMoveEvent* event)
{
    CBaseDialog::moveEvent(event);
    // Only moves of a normally shown window count, so a minimized or maximized position never
    // replaces the stored corner. The frame's corner is stored because move() places the frame,
    // not the client area.
    if (!isVisible() || isMaximized() || isMinimized())
        return;
    const QPoint corner = frameGeometry().topLeft();
    appSettings.ringinX = corner.x();
    appSettings.ringinY = corner.y();
    host.RestartSaveTimer();
}
