// CIconButton: the flat icon button and the icon metrics helper.
#include "windows/CIconButton.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

// Measures an icon by its largest picture, and paints a flat button whose face darkens under the
// mouse. The two meet in the owner, which copies the metrics into the button's public size fields;
// paintEvent draws at that size without measuring the icon.
IconMetrics GetIconMetrics(const QIcon& icon)
{
    IconMetrics metrics;
    if (icon.isNull())
        return metrics;
    QSize largest;
    // Compared by area. An unset QSize is -1 by -1 with a product of 1, so a picture of more than
    // one pixel replaces it.
    for (const QSize& size : icon.availableSizes())
        if (size.width() * size.height() > largest.width() * largest.height())
            largest = size;
    if (!largest.isValid())
        largest = QSize(32, 32);  // scalable icon: the program's standard button size
    const QImage image = icon.pixmap(largest).toImage();
    if (image.isNull())
        return metrics;
    metrics.width = largest.width();
    metrics.height = largest.height();
    metrics.bitsPerPixel = image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB
        ? 1
        : image.depth();
    return metrics;
}

CIconButton::CIconButton(QWidget* parent) : QPushButton(parent)
{
    // Makes Qt repaint on enter and leave, which the underMouse() tests in paintEvent rely on.
    setAttribute(Qt::WA_Hover);
    setFlat(true);
}

QColor CIconButton::FaceColor(const QColor& background, bool hot, bool pressed)
{
    // Pressed goes before hot: a channel of 240 becomes 210 pressed and 220 hot.
    const int by = pressed ? 30 : hot ? 20 : 0;
    return QColor(qMax(background.red() - by, 0), qMax(background.green() - by, 0), qMax(background.blue() - by, 0),
                  background.alpha());
}

void CIconButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const QColor background = palette().color(backgroundRole());
    painter.fillRect(rect(), FaceColor(background, underMouse(), isDown()));
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : underMouse() ? QIcon::Active : QIcon::Normal;
    // QIcon may return a smaller picture than asked for; the target size given below stretches it.
    const QPixmap pixmap = icon().pixmap(QSize(iconWidth, iconHeight), mode, isChecked() ? QIcon::On : QIcon::Off);
    painter.drawPixmap((width() - iconWidth) / 2, (height() - iconHeight) / 2, iconWidth, iconHeight, pixmap);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
