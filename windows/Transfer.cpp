// Transfer: the transfer and conference dialog.
#include "windows/Transfer.h"

#include "main/WindowHooks.h"
#include "settings/LanguagePack.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Lets the user pick a contact or type a number, then passes it with the mode and callId to the
// messages window's call action. ShowTransferDialog replaces the dialog held in this shared
// pointer, fills it and shows it. OK and Cancel both end in OnCancel, which releases the pointer
// before the deferred deletion, so a new dialog can open meanwhile.
QPointer<Transfer> openDialog;

} // namespace

Transfer::Transfer(QWidget* parent, int mode, int callId) : QDialog(parent), mode(mode), callId(callId)
{
    setObjectName(QStringLiteral("transferDlg"));
    QFont keyFont = font();
    keyFont.setPixelSize(16);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Translate(QStringLiteral("Number")), this));
    numberBox = new QComboBox(this);
    numberBox->setObjectName(QStringLiteral("number"));
    numberBox->setEditable(true);
    // Enter must not add the typed text as an item: it would carry no number, and OnOK would read
    // an empty one.
    numberBox->setInsertPolicy(QComboBox::NoInsert);
    // No completion from the contacts' names: the typed text is the number.
    numberBox->setCompleter(nullptr);
    numberBox->setFont(keyFont);
    layout->addWidget(numberBox);

    auto* keys = new QGridLayout;
    const QString keyText = QStringLiteral("123456789*0#");
    for (int i = 0; i < keyText.size(); ++i) {
        const QChar key = keyText.at(i);
        auto* button = new QPushButton(QString(key), this);
        button->setObjectName(QStringLiteral("key") + (key == u'*' ? QStringLiteral("Star")
                                                      : key == u'#' ? QStringLiteral("Hash") : QString(key)));
        // Otherwise a key that has the focus would become the default button, and Enter would
        // repeat it instead of pressing OK.
        button->setAutoDefault(false);
        button->setFont(keyFont);
        connect(button, &QPushButton::clicked, this, [this, key] { InsertKey(key); });
        // Three keys to a row: 0 is at index 10, so it lands in row 3, column 1, counted from
        // zero.
        keys->addWidget(button, i / 3, i % 3);
    }
    layout->addLayout(keys);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Translate(QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Translate(QStringLiteral("Cancel")));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &Transfer::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &Transfer::OnCancel);
    layout->addWidget(buttons);
}

Transfer::~Transfer()
{
    // A replaced or cancelled dialog may no longer be the open one, so only its own entry is
    // cleared.
    if (openDialog == this)
        openDialog = nullptr;
}

Transfer* Transfer::current()
{
    return openDialog.data();
}

void Transfer::FillNumbers(ContactEntry* contact)
{
    numberBox->clear();
    const ContactsHooks& contacts = contactsHooks();
    if (!contacts.listedContacts)
        return;
    const std::vector<ContactsHooks::Listed> listed = contacts.listedContacts(contact == nullptr);
    // Two passes, because one starred entry anywhere changes what is shown: of five contacts with
    // two starred, two are listed; with none starred, all five.
    bool starredOnly = false;
    for (const auto& entry : listed)
        starredOnly = starredOnly || entry.starred;
    for (const auto& entry : listed) {
        if (starredOnly && !entry.starred)
            continue;
        // The name is the shown text and the number the item's data, which OnOK reads back.
        numberBox->addItem(entry.name, entry.number);
        if (contact && entry.contact == contact)
            numberBox->setCurrentIndex(numberBox->count() - 1);
    }
    // QComboBox selects the first item added to an empty box by itself; without this, OK would use
    // that contact unasked.
    if (!contact)
        numberBox->setCurrentIndex(-1);
}

void Transfer::OnOK()
{
    const int index = numberBox->currentIndex();
    // Trimming makes a number of blanks count as empty. For an entry "Office" with number 101, the
    // unchanged text yields 101, while "Office2" is passed on as typed.
    const QString typed = numberBox->currentText().trimmed();
    // A chosen entry stands for its number, not its shown name; text typed after choosing
    // no longer matches the entry and is used as typed.
    const QString number = index >= 0 && numberBox->itemText(index) == numberBox->currentText()
                               ? numberBox->itemData(index).toString()
                               : typed;
    if (number.isEmpty())
        return;
    if (messagesWindowHooks().callAction)
        messagesWindowHooks().callAction(mode, number, callId);
    // The call action may itself have closed or replaced this dialog, so it is cancelled only
    // while still the open one.
    if (openDialog == this)
        OnCancel();
}

// Esc and the close box arrive here through reject(). Deletion is deferred because the call can
// come from a signal of one of the dialog's own buttons.
void Transfer::OnCancel()
{
    if (openDialog == this)
        openDialog = nullptr;
    hide();
    deleteLater();
}

void Transfer::InsertKey(QChar key)
{
    QLineEdit* edit = numberBox->lineEdit();
    edit->setText(edit->text() + key);
    edit->setCursorPosition(edit->text().size());
}

Transfer* ShowTransferDialog(QWidget* parent, int action, int callId, ContactEntry* contact)
{
    // The old dialog is deleted at once, not deferred, and its destructor clears the pointer
    // before the new one is stored.
    if (openDialog)
        delete openDialog.data();
    auto* dialog = new Transfer(parent, action, callId);
    dialog->setWindowFlag(Qt::Window);
    if (languageRtl)
        dialog->setLayoutDirection(Qt::RightToLeft);
    openDialog = dialog;
    dialog->setWindowTitle(Translate(action == 2 ? QStringLiteral("Invite to Conference")
                                                  : QStringLiteral("Call Transfer")));
    dialog->FillNumbers(contact);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
