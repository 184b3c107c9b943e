// CIconButton: a flat button that shows only its icon, centred, on a face that darkens while
// the mouse is over it or presses it. GetIconMetrics gives an icon's size and colour depth.
#pragma once

#include <QIcon>
#include <QPushButton>

struct IconMetrics {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

/// The size of the icon's largest picture and its colour depth (1 for a monochrome bitmap
/// picture); all zeros for a null icon.
IconMetrics GetIconMetrics(const QIcon& icon);

class CIconButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CIconButton(QWidget* parent = nullptr);

    /// The drawn size of the icon; the owner fills it from GetIconMetrics of the icon it sets.
    int iconWidth = 16;
    int iconHeight = 16;
    int iconBitsPerPixel = 32;

    /// The face colour for a state: the window background, darker by 20 when hot and by 30
    /// when pressed (each of red, green and blue; never below 0).
    static QColor FaceColor(const QColor& background, bool hot, bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;
};
