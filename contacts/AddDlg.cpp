// The contact editor.
#include "contacts/AddDlg.h"

#include "contacts/Contacts.h"
#include "main/Icons.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Runs one contact form that is hidden and reused rather than rebuilt. SetContact fills the boxes,
// the user edits them, and OnOK gathers them into a fresh ContactEntry and hands it to Contacts.
// In between, two text-change handlers keep the name and the number in step with their source
// boxes by comparing them with the previous source texts, held in the prev fields. loadedUid and
// loadedNumber, also set by SetContact, tell OnOK whether it edits a record or adds one, so
// SetContact has to run before the window is used for another contact.
AddDlg::AddDlg(Contacts* owner) : QWidget(owner, Qt::Window), contacts(owner)
{
    setObjectName(QStringLiteral("contactEditor"));
    setWindowTitle(QStringLiteral("Contact"));
    setWindowIcon(AppIcon(215));
    auto* form = new QFormLayout;
    // Rows appear in the order of the calls below, and Tab moves through the boxes in that order
    // too, since it follows the creation of the widgets.
    auto edit = [&](const char* label, const char* name) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        form->addRow(new QLabel(QLatin1String(label), this), box);
        return box;
    };
    auto check = [&](const char* label, const char* name) {
        auto* box = new QCheckBox(QLatin1String(label), this);
        box->setObjectName(QLatin1String(name));
        form->addRow(box);
        return box;
    };
    starredBox = check("Starred", "contactStarred");
    nameBox = edit("Name", "contactName");
    numberBox = edit("Number", "contactNumber");
    presenceBox = check("Presence Subscription", "contactPresence");
    firstNameBox = edit("First Name", "contactFirstName");
    lastNameBox = edit("Last Name", "contactLastName");
    phoneBox = edit("Phone Number", "contactPhone");
    mobileBox = edit("Mobile Number", "contactMobile");
    emailBox = edit("E-mail Address", "contactEmail");
    addressBox = edit("Address", "contactAddress");
    cityBox = edit("City", "contactCity");
    stateBox = edit("State", "contactState");
    zipBox = edit("Postal Code", "contactZip");
    commentBox = edit("Comment", "contactComment");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("contactOk"));
    ok->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("contactCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &AddDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &AddDlg::OnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // textChanged also fires for setText, not only for typing, which is why SetContact needs the
    // filling flag.
    connect(firstNameBox, &QLineEdit::textChanged, this, &AddDlg::OnNameSourceChanged);
    connect(lastNameBox, &QLineEdit::textChanged, this, &AddDlg::OnNameSourceChanged);
    connect(phoneBox, &QLineEdit::textChanged, this, &AddDlg::OnPhoneChanged);

    // Translation comes after the labels, check boxes and buttons exist, so that their texts can
    // be reached from this window.
    TranslateWindowText(this);
    TranslateChildProc(this);
    if (languageRtl)
        setLayoutDirection(Qt::RightToLeft);
    hide();
}

void AddDlg::SetContact(const ContactEntry& contact)
{
    // Holds OnNameSourceChanged off until all boxes are set. Otherwise, loading "Ann Lee" over a
    // contact with the last name "Smith" would turn the name into "Ann Smith" as soon as the first
    // name box changed.
    filling = true;
    loadedNumber = contact.number;
    loadedUid = contact.uid;
    prevFirstName = contact.firstname;
    prevLastName = contact.lastname;
    // Has to be set before phoneBox, whose handler runs during the fill. With number "200", phone
    // "100" and a stale prevPhone of "200", the handler would take the number for a copy and
    // overwrite it with "100".
    prevPhone = contact.phone;
    nameBox->setText(contact.name);
    numberBox->setText(contact.number);
    firstNameBox->setText(contact.firstname);
    lastNameBox->setText(contact.lastname);
    phoneBox->setText(contact.phone);
    mobileBox->setText(contact.mobile);
    emailBox->setText(contact.email);
    addressBox->setText(contact.address);
    cityBox->setText(contact.city);
    stateBox->setText(contact.state);
    zipBox->setText(contact.zip);
    commentBox->setText(contact.comment);
    presenceBox->setChecked(contact.presence);
    starredBox->setChecked(contact.starred);
    nameBox->setFocus(Qt::OtherFocusReason);
    filling = false;
}

// Rebuilds the name only if it still consists of the previous first and last names. It splits the
// current name into first and rest and compares both with the prev fields: "Ann Lee" becomes "Anna
// Lee" when "Ann" is changed to "Anna", while a hand-written "Boss" stays.
void AddDlg::OnNameSourceChanged()
{
    if (filling)
        return;
    const QString name = nameBox->text();
    QString first;
    QString rest;
    // Tries the known first name before splitting at a space, so that "Mary Ann Lee" gives "Mary
    // Ann" and "Lee", not "Mary" and "Ann Lee".
    if (!prevFirstName.isEmpty() && name.startsWith(prevFirstName)) {
        first = prevFirstName;
        rest = name.mid(prevFirstName.size());
    } else if (prevFirstName.isEmpty() && !prevLastName.isEmpty() && name.startsWith(prevLastName)) {
        // With no first name before, the whole name is the last name, even one with spaces such as
        // "van Dyk".
        rest = name;
    } else {
        // An empty name also ends here and gives two empty parts, which match the empty prev
        // fields of a new contact, so its name follows from the first letter typed.
        const qsizetype space = name.indexOf(QLatin1Char(' '));
        first = space < 0 ? name : name.left(space);
        rest = space < 0 ? QString() : name.mid(space);
    }
    rest = rest.trimmed();
    // The second test covers a name that shows the last name alone although a first name was set.
    // The two-argument arg() fills both places in one pass, so a "%2" typed as a first name is not
    // replaced.
    if ((first == prevFirstName && rest == prevLastName) || (rest.isEmpty() && first == prevLastName))
        nameBox->setText(QStringLiteral("%1 %2").arg(firstNameBox->text(), lastNameBox->text()).trimmed());
    // Updated even when the name was left alone, because the next change is compared with the
    // texts as they stand now.
    prevFirstName = firstNameBox->text();
    prevLastName = lastNameBox->text();
}

// The number follows as long as it equals the phone text before this change: with both at "100",
// typing a 1 makes both "1001", but a number of "200" is left alone. On a new contact both start
// empty and so match.
void AddDlg::OnPhoneChanged()
{
    // Runs while filling too: the number it writes is then the contact's own.
    if (numberBox->text() == prevPhone)
        numberBox->setText(phoneBox->text());
    prevPhone = phoneBox->text();
}

void AddDlg::OnOK()
{
    ContactEntry contact;
    contact.name = nameBox->text().trimmed();
    contact.number = numberBox->text().trimmed();
    contact.firstname = firstNameBox->text().trimmed();
    contact.lastname = lastNameBox->text().trimmed();
    contact.phone = phoneBox->text().trimmed();
    contact.mobile = mobileBox->text().trimmed();
    contact.email = emailBox->text().trimmed();
    contact.address = addressBox->text().trimmed();
    contact.city = cityBox->text().trimmed();
    contact.state = stateBox->text().trimmed();
    contact.zip = zipBox->text().trimmed();
    contact.comment = commentBox->text().trimmed();
    contact.presence = presenceBox->isChecked();
    contact.starred = starredBox->isChecked();
    // Names the fourteen members filled above and goes with the contact into either store call. A
    // box added to the form needs its entry here as well as its assignment.
    static const QStringList fields = {
        QStringLiteral("name"),    QStringLiteral("number"),  QStringLiteral("firstname"), QStringLiteral("lastname"),
        QStringLiteral("phone"),   QStringLiteral("mobile"),  QStringLiteral("email"),     QStringLiteral("address"),
        QStringLiteral("city"),    QStringLiteral("state"),   QStringLiteral("zip"),       QStringLiteral("comment"),
        QStringLiteral("presence"), QStringLiteral("starred")};

    // A contact needs a number. White space alone counts as none, since the text was trimmed.
    if (contact.number.isEmpty()) {
        numberBox->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Keeping the loaded number is no clash, as the search would find the very contact being
    // edited. An empty loadedNumber never counts as the same.
    const bool sameNumber = !loadedNumber.isEmpty() && loadedNumber == contact.number;
    if (!sameNumber && contacts->FindContactByNumber(contact.number)
        && MessageBox::show(Translate(QStringLiteral("Contact with the same number already exists. Do you want to overwrite?")),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::No, this)
               != QMessageBox::Yes)
        return;
    // An edit changes the one record it was opened on; a new contact whose number exists
    // overwrites the contacts with that number.
    const bool stored = loadedUid != 0 ? contacts->StoreEditedContact(loadedUid, contact, fields)
                                       : contacts->StoreContact(contact, true, false, &fields, loadedNumber, true);
    // When storing fails, the window stays open with the entries still in it.
    if (stored)
        hide();
}

void AddDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event stops Qt from closing the window itself; it is only hidden, and its boxes
    // keep their texts.
    event->ignore();
    hide();
}

void AddDlg::keyPressEvent(QKeyEvent* event)
{
    // A plain QWidget lacks the Esc and Enter handling of a QDialog, so both keys are handled
    // here. Line edits pass Enter on to their parent.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QWidget::keyPressEvent(event);
}
