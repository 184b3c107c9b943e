// AAOptionsDlg: the auto-answer options window behind the settings window's "..." button:
// the delay before an automatic answer and the callers it applies to, stored at once on OK.
#pragma once

#include <QDialog>

class QLineEdit;

class AAOptionsDlg : public QDialog
{
    Q_OBJECT
public:
    /// A modeless window owned by parent (the settings window), placed next to the mouse
    /// pointer; it deletes itself when closed.
    explicit AAOptionsDlg(QWidget* parent);

    /// OK: stores autoAnswerDelay and autoAnswerNumber and writes the settings file.
    void OnSave();

    /// The place for a window of size next to the pointer at cursor: 250 pixels left of it
    /// and 10 below, kept inside the work area.
    static QPoint PlaceNearPointer(const QPoint& cursor, const QSize& size, const QRect& workArea);

private:
    void OnInitDialog();

    QLineEdit* delayEdit = nullptr;
    QLineEdit* numberEdit = nullptr;
};
