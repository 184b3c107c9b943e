// CLevelsSliderCtrl: a horizontal volume slider that doubles as a signal-level meter. While
// `levelsActive`, its channel shows the live level as a selection, red once the level
// reaches the end of the range; the thumb is a flat grey bar.
#pragma once

#include <QSlider>

class CLevelsSliderCtrl : public QSlider
{
    Q_OBJECT
public:
    explicit CLevelsSliderCtrl(QWidget* parent = nullptr);

    /// The part of the range the channel fills; values beyond the range are kept, so that a
    /// loud signal still shows as reaching the end.
    void SetSelection(int start, int end);
    int SelectionStart() const { return selectionStart; }
    int SelectionEnd() const { return selectionEnd; }

    /// True while the slider shows a live level (its channel gets the window colour).
    bool levelsActive = false;

    /// The colour the selection is drawn in: the highlight, or red at the range's end.
    QColor SelectionColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect ChannelRect() const;
    QRect ThumbRect() const;
    int ChannelX(const QRect& channel, int value) const;

    int selectionStart = 0;
    int selectionEnd = 0;
};
