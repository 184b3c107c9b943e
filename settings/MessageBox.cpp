// The application's message boxes and their test hooks.
#include "settings/MessageBox.h"

#include "BuildConfig.h"
#include "platform/Log.h"

#include <QApplication>

namespace {

// Answers and shows message boxes through one path: show only adds the product name, and
// showTitled does the work. It tells the observer, then uses up a prepared answer, then falls back
// to the log when there is no widget application, and opens a modal box only after that. The two
// variables here are shared by all callers and have no lock; NoButton means that no answer is
// prepared.
MessageBox::Button nextAnswer = QMessageBox::NoButton;
std::function<void(const QString&)> observer;

MessageBox::Button firstButton(MessageBox::Buttons buttons)
{
    // First means the lowest flag value, not the place on screen: Yes | No gives Yes, as 0x4000 is
    // below 0x10000.
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
        if (buttons.testFlag(MessageBox::Button(bit)))
            return MessageBox::Button(bit);
    return QMessageBox::NoButton;
}

} // namespace

MessageBox::Button MessageBox::show(const QString& text, Buttons buttons, QMessageBox::Icon icon,
                                    Button defaultButton, QWidget* parent)
{
    return showTitled(QStringLiteral(VESKARA_PRODUCT_NAME), text, buttons, icon, defaultButton, parent);
}

MessageBox::Button MessageBox::showTitled(const QString& title, const QString& text, Buttons buttons,
                                          QMessageBox::Icon icon, Button defaultButton, QWidget* parent)
{
    if (observer)
        observer(text);
    if (nextAnswer != QMessageBox::NoButton) {
        const Button answer = nextAnswer;
        // Cleared before returning, so one prepared answer serves one box and the next is shown
        // again.
        nextAnswer = QMessageBox::NoButton;
        return answer;
    }
    // The cast gives null for a plain QCoreApplication and for no application at all; Qt aborts
    // when a widget is made in either state.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Log::write(3, "global", u"Message box without a window: "_qs + text);
        return defaultButton != QMessageBox::NoButton ? defaultButton : firstButton(buttons);
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return Button(box.exec());
}

void MessageBox::setNextAnswer(Button answer)
{
    nextAnswer = answer;
}

void MessageBox::setObserver(std::function<void(const QString& text)> fn)
{
    observer = std::move(fn);
}
