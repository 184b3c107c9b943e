// Preview: the local video window. The stack hands the camera's pictures over one by one;
// the window scales each into its client area.
#include "windows/Preview.h"

#include "engine/EngineState.h"
#include "settings/LanguagePack.h"
#include "sip/Sip.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

// Shows the local camera's picture in a small fixed-size tool window. Start asks the stack for a
// device's frames, and each one is copied into picture and triggers a repaint, which scales it to
// fit. The window deletes itself when closed or when the preview cannot start, and its destructor
// stops the stream.
Preview::Preview(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("previewWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translate(QStringLiteral("Local Video")));
    if (languageRtl)
        setLayoutDirection(Qt::RightToLeft);
    setFixedSize(kWidth, kHeight);
    // The button shadow colour behind the picture, as before the first frame.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Dark);
}

// The stack is only touched while the engine runs, as the window may outlive it.
Preview::~Preview()
{
    if (engineStarted)
        Stack().videoPreviewStop(deviceId);
}

// Asking for the device already running changes nothing; another device replaces it. After a
// failed start the window deletes itself, so the caller must not keep its pointer.
void Preview::Start(int id)
{
    sip::Stack& stack = Stack();
    if (stack.videoPreviewRunning(deviceId)) {
        if (id == deviceId)
            return;
        stack.videoPreviewStop(deviceId);
    }
    deviceId = id;
    // Frames may still arrive after the window is gone; the guarded pointer turns null then.
    QPointer<Preview> self(this);
    const int status = stack.videoPreviewStart(id, [self](const sip::VideoFrame& frame) {
        if (!self)
            return;
        // QImage only wraps the frame's buffer here, so copy() is needed to keep the pixels after
        // the callback returns. Rows are four bytes per pixel: 640 pixels make 2560 bytes.
        self->picture = QImage(reinterpret_cast<const uchar*>(frame.pixels.constData()), frame.width,
                               frame.height, frame.width * 4, QImage::Format_RGB32)
                            .copy();
        self->update();
    });
    if (status != sip::Success) {
        hide();
        deleteLater();
        return;
    }
    // Shown first: the frame's size is known once the window is on the screen.
    show();
    PlaceAtRightEdge();
}

void Preview::PlaceAtRightEdge()
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    const int frameWidth = frameGeometry().width() - width();
    const int frameHeight = frameGeometry().height() - height();
    const int outerWidth = kWidth + frameWidth;
    // The frame's width is included so that the outer edge meets the work area's right side. A
    // frame height of 31 puts the window 25 pixels down; 6 or less puts it at the top.
    move(work.x() + work.width() - outerWidth, work.y() + std::max(0, frameHeight - 6));
}

void Preview::paintEvent(QPaintEvent*)
{
    if (picture.isNull())
        return;
    QPainter painter(this);
    // The aspect ratio is kept and the picture centred: if it is 40 pixels shorter than the
    // window, 20 stay free above and below.
    const QSize size = picture.size().scaled(kWidth, kHeight, Qt::KeepAspectRatio);
    const QRect target(QPoint((kWidth - size.width()) / 2, (kHeight - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
}
