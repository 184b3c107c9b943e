// CBitmapButton: a button drawn as one of three pictures (normal, pressed, focused), sized
// to its picture, with the hand cursor over it.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class CBitmapButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CBitmapButton(QWidget* parent = nullptr);

    /// The three pictures; the button takes the normal picture's size.
    void SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& focused);
    /// The picture the button shows now: pressed while held down, focused with the focus.
    const QPixmap& CurrentBitmap() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap normal, pressed, focused;
};
