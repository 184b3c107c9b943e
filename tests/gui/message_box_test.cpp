// The application's message box as the user sees it: title, text, buttons, the answer given.
#include "settings/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(MessageBox, ShowsTheTextUnderTheProductNameAndReturnsTheButtonPressed)
{
    QString title;
    QString text;
    int buttons = 0;
    // Presses Retry once the modal box is up (the deadline keeps a missing box from hanging).
    QDeadlineTimer deadline(5000);
    std::function<void()> press = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (!deadline.hasExpired())
                QTimer::singleShot(10, press);
            return;
        }
        title = box->windowTitle();
        text = box->text();
        buttons = int(box->buttons().size());
        box->button(QMessageBox::Retry)->click();
    };
    QTimer::singleShot(0, press);
    const auto answer = MessageBox::show(u"Unable to initialize network sockets."_qs,
                                         QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(answer, QMessageBox::Retry);
    EXPECT_EQ(title, u"Veskara phone"_qs);
    EXPECT_EQ(text, u"Unable to initialize network sockets."_qs);
    EXPECT_EQ(buttons, 2);
}

} // namespace
