// The application's message boxes: modal, titled with the product name. Tests answer them in
// advance and see what they said, without a window.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

class MessageBox
{
public:
    using Button = QMessageBox::StandardButton;
    using Buttons = QMessageBox::StandardButtons;

    /// Shows text and waits for the user's answer. Without a widget application nothing can
    /// be shown: the text is logged and defaultButton (else the first button) is the answer.
    static Button show(const QString& text, Buttons buttons = QMessageBox::Ok,
                       QMessageBox::Icon icon = QMessageBox::NoIcon,
                       Button defaultButton = QMessageBox::NoButton, QWidget* parent = nullptr);

    /// The same with a title of its own instead of the product name.
    static Button showTitled(const QString& title, const QString& text, Buttons buttons = QMessageBox::Ok,
                             QMessageBox::Icon icon = QMessageBox::NoIcon,
                             Button defaultButton = QMessageBox::NoButton, QWidget* parent = nullptr);

    /// Tests: the next box is not shown and answers with answer.
    static void setNextAnswer(Button answer);

    /// Tests: called with the text of every box, whether shown or answered in advance; an
    /// empty function removes it.
    static void setObserver(std::function<void(const QString& text)> observer);
};
