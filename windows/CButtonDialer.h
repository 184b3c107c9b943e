// CButtonDialer: a telephone key drawn with the style's push-button face: the key's character
// and, beside it, the letters of the telephone alphabet in a small muted font.
#pragma once

#include <QFont>
#include <QMap>
#include <QPushButton>

class CButtonDialer : public QPushButton
{
    Q_OBJECT
public:
    explicit CButtonDialer(const QString& caption, QWidget* parent = nullptr);

    /// The letters beside a key: "2" "ABC" ... "9" "WXYZ"; "1", "0", "*", "#" have none.
    /// Captions that are not keys ("+", "<", "R", "C") are missing from the map.
    static const QMap<QString, QString>& letters();

    /// The colour of the letters and of the plain labels: halfway between the button's text
    /// and its face, so it stays readable in light and dark palettes.
    static QColor MutedColor(const QPalette& palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont lettersFont;
};
