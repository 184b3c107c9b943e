// CLevelsSliderCtrl: the level-meter slider's drawing.
#include "windows/CLevelsSliderCtrl.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

const QColor ThumbColor(170, 170, 170);
const QColor FullColor(255, 0, 0);

} // namespace

CLevelsSliderCtrl::CLevelsSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::NoTicks);
}

void CLevelsSliderCtrl::SetSelection(int start, int end)
{
    selectionStart = start;
    selectionEnd = end;
}

QColor CLevelsSliderCtrl::SelectionColor() const
{
    return selectionEnd >= maximum() ? FullColor : palette().color(QPalette::Highlight);
}

QSize CLevelsSliderCtrl::sizeHint() const
{
    const QSize hint = QSlider::sizeHint();
    return QSize(hint.width(), std::max(hint.height(), 12 * logicalDpiY() / 96 + 8));
}

QRect CLevelsSliderCtrl::ThumbRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

// The channel spans the thumb's travel, so that a value's x is where the thumb's centre
// stands for it; it is a band across the middle, taller than a plain groove so that the
// level reads at a glance.
QRect CLevelsSliderCtrl::ChannelRect() const
{
    const QRect thumb = ThumbRect();
    const int half = thumb.width() / 2;
    const int height = std::max(6, 8 * logicalDpiY() / 96);
    return QRect(half, (this->height() - height) / 2, std::max(1, width() - 2 * half), height);
}

int CLevelsSliderCtrl::ChannelX(const QRect& channel, int value) const
{
    const int range = std::max(1, maximum() - minimum());
    const int clamped = std::clamp(value, minimum(), maximum());
    const int offset = int(double(channel.width()) * (clamped - minimum()) / range + 0.5);
    return layoutDirection() == Qt::RightToLeft ? channel.right() + 1 - offset : channel.left() + offset;
}

void CLevelsSliderCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect channel = ChannelRect();
    // The sunken frame of the channel, then its inside: the window colour while a level
    // shows, the page's own background otherwise.
    painter.fillRect(channel, palette().color(QPalette::Mid));
    const QRect inner = channel.adjusted(1, 1, -1, -1);
    painter.fillRect(inner, palette().color(levelsActive ? QPalette::Base : QPalette::Window));
    if (levelsActive && selectionEnd > selectionStart) {
        const int a = ChannelX(inner, selectionStart), b = ChannelX(inner, selectionEnd);
        painter.fillRect(QRect(QPoint(std::min(a, b), inner.top()), QPoint(std::max(a, b) - 1, inner.bottom())),
                         SelectionColor());
    }

    const int dpi = logicalDpiX();
    const QRect handle = ThumbRect();
    const int thumbWidth = std::max(4, handle.width() - 2 * (3 * dpi / 96));
    const int thumbHeight = std::min(height(), channel.height() + 2 * (5 * dpi / 96));
    QRect thumb(0, 0, thumbWidth, thumbHeight);
    thumb.moveCenter(QPoint(handle.center().x(), channel.center().y()));
    painter.fillRect(thumb, isEnabled() ? ThumbColor : palette().color(QPalette::Disabled, QPalette::Button));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = thumb.adjusted(-2, -2, 2, 2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
