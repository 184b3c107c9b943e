// CButtonDialer: the keypad's keys, painted through QStyle so they follow the theme.
#include "windows/CButtonDialer.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

// Draws a keypad key in two layers: the style paints an empty push-button face, then paintEvent
// writes the caption and any letters over it. The caption is also the lookup key into letters():
// one found there is drawn in the button's text colour, any other as a plain muted label. The
// letters font is derived once, here, so a later setFont changes the caption but not the letters.
CButtonDialer::CButtonDialer(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setAttribute(Qt::WA_Hover);  // hot tracking: the face lights while the mouse is over it
    lettersFont = font();
    lettersFont.setPixelSize(12 * logicalDpiY() / 96);
}

const QMap<QString, QString>& CButtonDialer::letters()
{
    // An empty string still marks a telephone key; only a caption absent from the map is drawn as
    // a plain label.
    static const QMap<QString, QString> map{
        {QStringLiteral("1"), QString()},       {QStringLiteral("2"), QStringLiteral("ABC")},
        {QStringLiteral("3"), QStringLiteral("DEF")},  {QStringLiteral("4"), QStringLiteral("GHI")},
        {QStringLiteral("5"), QStringLiteral("JKL")},  {QStringLiteral("6"), QStringLiteral("MNO")},
        {QStringLiteral("7"), QStringLiteral("PQRS")}, {QStringLiteral("8"), QStringLiteral("TUV")},
        {QStringLiteral("9"), QStringLiteral("WXYZ")}, {QStringLiteral("0"), QString()},
        {QStringLiteral("*"), QString()},       {QStringLiteral("#"), QString()},
    };
    return map;
}

QColor CButtonDialer::MutedColor(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::ButtonText);
    const QColor face = palette.color(QPalette::Button);
    // Integer average of each channel: a text value of 0 on a face value of 240 gives 120.
    return QColor((text.red() + face.red()) / 2, (text.green() + face.green()) / 2, (text.blue() + face.blue()) / 2);
}

QSize CButtonDialer::sizeHint() const
{
    return QSize(76, 38);
}

void CButtonDialer::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are emptied so that the option describes the bare face; the caption is drawn
    // by hand below.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QRect area = rect();
    // The contents of a held key move by the style's own offsets, in step with its face.
    if (isDown())
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    const int dpi = logicalDpiX();
    // Lengths given for 96 dpi: at 144 dpi the gap becomes 18 and the margins 21 and 6.
    const int letterGap = 12 * dpi / 96, leftMargin = 14 * dpi / 96, rightMargin = 4 * dpi / 96;
    const QColor muted = MutedColor(palette());

    const auto found = letters().constFind(text());
    if (found != letters().constEnd()) {
        // Key and letters together, centred as a group so that narrow keys keep both visible.
        const QFontMetrics keyMetrics(font());
        const QFontMetrics letterMetrics(lettersFont);
        const int keyWidth = keyMetrics.horizontalAdvance(text());
        int x = area.left() + leftMargin;
        if (!found->isEmpty()) {
            const int group = keyWidth + letterGap + letterMetrics.horizontalAdvance(*found);
            // Centred, but never left of the margin. At 96 dpi in an area 76 wide, a group of 44
            // starts at 16; a group of 60 would start at 8, so the margin of 14 wins.
            x = qMax(x, area.left() + (area.width() - group) / 2);
        } else {
            x = qMax(x, area.left() + (area.width() - keyWidth) / 2);
        }
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.setFont(font());
        painter.drawText(QRect(x, area.top(), area.right() - x, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        if (!found->isEmpty()) {
            const int lettersLeft = x + keyWidth + letterGap;
            painter.setPen(muted);
            painter.setFont(lettersFont);
            painter.drawText(QRect(lettersLeft, area.top(), area.right() - rightMargin - lettersLeft, area.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *found);
        }
    } else {
        painter.setPen(muted);
        painter.setFont(font());
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    }

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // Taken from rect() and not from the shifted area, so the focus frame stays still while
        // the key is held.
        focus.rect = rect().adjusted(3, 3, -3, -3);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
