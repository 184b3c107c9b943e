// The keypad and icon buttons: their labels, colours in light and dark palettes, clicks and
// the icon metrics.
#include "windows/CButtonDialer.h"
#include "windows/CIconButton.h"

#include <QApplication>
#include <QBitmap>
#include <QMouseEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gives the widget a fixed size of 120 by 46 and paints it without showing it. The rectangles used
// with InkPixels are chosen for this size. The RGB32 format has no alpha, so pixels can be
// compared by their grey value alone.
QImage Render(QWidget& widget)
{
    widget.resize(120, 46);
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ clearly from the button face: what the key draws on it.
int InkPixels(const QImage& image, QRect area)
{
    // The face is sampled 6 pixels from the right edge at half height, at (114, 23) in a rendered
    // key. The key must not draw its label there, or the count would be turned round.
    const QRgb face = image.pixel(image.width() - 6, image.height() / 2);
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence "<=": a height of 46
    // from 0 covers the rows 0 to 45. The area must lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAbs(qGray(image.pixel(x, y)) - qGray(face)) > 40)
                ++count;
    return count;
}

// Each key of a phone keypad has an entry, also those without letters. value() returns a default
// string for a missing key, so contains() is asked first to tell the two apart.
TEST(KeypadButtons, LettersOfTheKeys)
{
    const struct {
        const char* key;
        const char* letters;
    } cases[] = {{"1", ""}, {"2", "ABC"}, {"7", "PQRS"}, {"9", "WXYZ"}, {"0", ""}, {"*", ""}, {"#", ""}};
    for (const auto& c : cases) {
        ASSERT_TRUE(CButtonDialer::letters().contains(QString::fromLatin1(c.key))) << c.key;
        EXPECT_EQ(CButtonDialer::letters().value(QString::fromLatin1(c.key)), QString::fromLatin1(c.letters)) << c.key;
    }
    // These labels are editing or dialling keys and have no entry at all.
    for (const char* label : {"+", "<", "R", "C"})
        EXPECT_FALSE(CButtonDialer::letters().contains(QString::fromLatin1(label))) << label;
}

// Draws the keys with a light and a dark palette and demands a clear grey difference in both. A
// muted colour fixed for one of them would vanish in the other.
TEST(KeypadButtons, ReadableInLightAndDarkPalettes)
{
    for (const bool dark : {false, true}) {
        QPalette palette;
        palette.setColor(QPalette::Button, dark ? QColor(40, 40, 40) : QColor(240, 240, 240));
        palette.setColor(QPalette::ButtonText, dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
        palette.setColor(QPalette::Window, palette.color(QPalette::Button));
        const QColor muted = CButtonDialer::MutedColor(palette);
        // For the dark face of grey 40 the muted colour must be brighter than 100, for the light
        // one of 240 darker than 180.
        EXPECT_GT(qAbs(qGray(muted.rgb()) - qGray(palette.color(QPalette::Button).rgb())), 60) << dark;

        CButtonDialer key(QStringLiteral("7"));
        key.setPalette(palette);
        const QImage image = Render(key);
        // Both the digit (left half) and the letters (right half) leave marks on the face.
        EXPECT_GT(InkPixels(image, QRect(0, 0, 55, 46)), 10) << dark;
        // The letters are drawn to the right of the digit, so their half must have marks of its
        // own.
        EXPECT_GT(InkPixels(image, QRect(60, 0, 55, 46)), 10) << dark;

        CButtonDialer plus(QStringLiteral("+"));
        plus.setPalette(palette);
        // "+" has no letters and sits in the middle, so the columns 45 to 74 are searched.
        EXPECT_GT(InkPixels(Render(plus), QRect(45, 0, 30, 46)), 5) << dark;
    }
}

// Fast typing of the same digit must not lose one: two quick clicks on "5" have to give "55".
TEST(KeypadButtons, DoubleClickGivesTwoPresses)
{
    CButtonDialer key(QStringLiteral("5"));
    key.resize(80, 40);
    key.show();
    QSignalSpy clicks(&key, &QPushButton::clicked);
    // What the window system delivers for a double click: press, release, double click, release.
    const QPointF at(20, 20);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        // The events are built by hand to get exactly this order. The last button argument is the
        // state after the event, so a release reports that no button is held.
        QMouseEvent event(type, at, key.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&key, &event);
    }
    EXPECT_EQ(clicks.count(), 2);
}

// Hovering takes 20 off each colour channel and pressing takes 30, whether hovered or not. Results
// stop at 0: the channels 10, 25 and 40 become 0, 0 and 10. Without the limit 10 - 30 would wrap
// round in a byte to 236, a bright colour.
TEST(IconButton, FaceDarkensWithoutWrapping)
{
    const struct {
        QColor background;
        bool hot, pressed;
        QColor face;
    } cases[] = {
        {QColor(200, 200, 200), false, false, QColor(200, 200, 200)},
        {QColor(200, 200, 200), true, false, QColor(180, 180, 180)},
        {QColor(200, 200, 200), true, true, QColor(170, 170, 170)},
        {QColor(10, 25, 40), false, true, QColor(0, 0, 10)},  // a dark theme stays dark
    };
    for (const auto& c : cases)
        EXPECT_EQ(CIconButton::FaceColor(c.background, c.hot, c.pressed), c.face) << c.background.name().toStdString();
}

// Size and depth come from the icon's own pixmap. The second picture is not square, so width and
// height cannot be mixed up unnoticed.
TEST(IconButton, IconMetrics)
{
    QBitmap mono(32, 32);
    mono.fill(Qt::color1);
    const IconMetrics monoMetrics = GetIconMetrics(QIcon(mono));
    EXPECT_EQ(monoMetrics.width, 32);
    EXPECT_EQ(monoMetrics.height, 32);

    QPixmap colour(48, 24);
    colour.fill(Qt::red);
    const IconMetrics colourMetrics = GetIconMetrics(QIcon(colour));
    EXPECT_EQ(colourMetrics.width, 48);
    EXPECT_EQ(colourMetrics.height, 24);
    // The depth depends on the platform, so only a lower limit is checked.
    EXPECT_GE(colourMetrics.bitsPerPixel, 24);

    // An icon without a picture gives zeros, which callers can take as "nothing to draw".
    const IconMetrics none = GetIconMetrics(QIcon());
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    EXPECT_EQ(none.bitsPerPixel, 0);
}

} // namespace
