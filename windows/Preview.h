// Preview: the always-on-top tool window "Local Video" that shows the local camera's picture
// in a client area of exactly 320 x 240 at the right edge of the work area.
#pragma once

#include <QImage>
#include <QWidget>

class Preview : public QWidget
{
    Q_OBJECT
public:
    /// A hidden window owned by owner (the main window); it deletes itself once closed.
    explicit Preview(QWidget* owner);
    /// Stops the preview while the stack runs.
    ~Preview() override;

    /// Starts the preview of a camera (-1 the default one), or switches to it. The same
    /// camera again changes nothing. When the stack cannot start it, the window closes itself.
    void Start(int deviceId);

    /// The camera whose preview runs; -1 after construction.
    int deviceId = -1;
    /// The last picture the camera delivered (null before the first one).
    const QImage& Picture() const { return picture; }

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PlaceAtRightEdge();
    QImage picture;
};
