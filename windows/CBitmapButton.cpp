// CBitmapButton: a picture button with pressed and focused forms.
#include "windows/CBitmapButton.h"

#include <QPainter>

// Paints a button as one picture chosen from its state, centred on the widget. SetBitmaps stores
// the pictures and sizes the widget from the normal one, and CurrentBitmap chooses among them at
// each paint. Sizes are divided by the device pixel ratio: a picture 40 pixels wide with ratio 2
// takes 20 logical pixels.
CBitmapButton::CBitmapButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void CBitmapButton::SetBitmaps(const QPixmap& normalPicture, const QPixmap& pressedPicture,
                               const QPixmap& focusedPicture)
{
    normal = normalPicture;
    pressed = pressedPicture;
    focused = focusedPicture;
    const qreal ratio = normal.devicePixelRatio() > 0 ? normal.devicePixelRatio() : 1;
    resize((QSizeF(normal.size()) / ratio).toSize());
    update();
}

const QPixmap& CBitmapButton::CurrentBitmap() const
{
    // Pressed wins over focused, and a null picture falls through to the next choice.
    if (isDown() && !pressed.isNull())
        return pressed;
    if (hasFocus() && !focused.isNull())
        return focused;
    return normal;
}

QSize CBitmapButton::sizeHint() const
{
    const qreal ratio = normal.devicePixelRatio() > 0 ? normal.devicePixelRatio() : 1;
    // Without a picture the hint is a fixed small size.
    return normal.isNull() ? QSize(20, 11) : (QSizeF(normal.size()) / ratio).toSize();
}

void CBitmapButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& picture = CurrentBitmap();
    if (picture.isNull())
        return;
    const qreal ratio = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1;
    const QSize drawn = (QSizeF(picture.size()) / ratio).toSize();
    painter.drawPixmap(QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), picture);
    // A half-transparent white veil marks the disabled state, so it needs no picture.
    if (!isEnabled())
        painter.fillRect(rect(), QColor(255, 255, 255, 96));
}
