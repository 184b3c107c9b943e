// MessagesDlg: instant messages: Enter in the input box sends its text as a MESSAGE to the
// selected tab's address, and the line goes into the conversation.
#include "windows/MessagesDlg.h"

#include "engine/EngineState.h"
#include "engine/ErrorMessages.h"
#include "engine/SipUri.h"
#include "main/WindowHooks.h"
#include "settings/SipAddress.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTextEdit>

// Sends typed text and texts handed in through the hook by one path, SendInstantMessage, which
// itself shows a refusal in the tab but leaves the line for a sent message to its caller. That is
// why both callers add the line only after it returns true. The input box must exist before
// SetupChat runs, since the event filter that catches Enter is installed on it.
void MessagesDlg::SetupChat()
{
    inputBox->installEventFilter(this);
    // A window already gone leaves the hook doing nothing.
    messagesWindowHooks().sendInstantMessage = [self = QPointer<MessagesDlg>(this)](const QString& number,
                                                                                   const QString& message) {
        if (!self)
            return;
        MessagesTab* tab = self->AddTab(number, true);
        if (tab && self->SendInstantMessage(tab, message, QString()))
            self->AddMessage(tab, message.trimmed(), SentMessage, false);
    };
}

bool MessagesDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == inputBox && event->type() == QEvent::KeyPress)
        return OnInputMsgFilter(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool MessagesDlg::OnInputMsgFilter(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Enter never reaches the box, so it never inserts a line break.
    const QString text = inputBox->toPlainText().trimmed();
    // Blank text sends nothing, but the key still counts as used.
    if (text.isEmpty())
        return true;
    MessagesTab* tab = GetTab();
    // After a refusal the text stays in the box, so the user can try again without retyping it.
    if (!SendInstantMessage(tab, text, QString()))
        return true;
    inputBox->clear();
    inputBox->setFocus();
    AddMessage(tab, text, SentMessage, false);
    if (appSettings.localDTMF && ringHooks().playEventSound)
        ringHooks().playEventSound(3);
    return true;
}

bool MessagesDlg::SendInstantMessage(MessagesTab* tab, const QString& text, const QString& number)
{
    const QString message = text.trimmed();
    if (message.isEmpty())
        return false;
    // With a tab given, number is ignored.
    const QString address = tab ? tab->number + tab->uriParams : number;
    int accountId = -1;
    QString target;
    int status;
    if (!SelectAccountForURI(address, &accountId, &target)) {
        SipAccount scratch;
        // No account fits the address. Whether account 1 can be loaded picks the message: disabled
        // if it can, not found if it cannot. The loaded copy is thrown away.
        status = appSettings.LoadAccount(1, scratch) ? sip::ErrAccountDisabled : sip::ErrAccountNotFound;
    } else {
        int messageId = -1;
        status = Stack().sendMessage(accountId, AddrSpec(target), message, QStringLiteral("text/plain"), nullptr,
                                     &messageId);
    }
    if (status == sip::Success)
        return true;
    if (tab)
        AddMessage(tab, GetErrorMessage(status), StatusLine, false);
    return false;
}
