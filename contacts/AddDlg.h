// AddDlg: the contact editor, a modeless window the contacts page shows for Add and Edit and
// only hides afterwards. The name follows the first and last name, and the number the phone
// number, until the user sets them apart by hand.
#pragma once

#include "contacts/ContactEntry.h"

#include <QWidget>

#include <cstdint>

class Contacts;
class QCheckBox;
class QLineEdit;

class AddDlg : public QWidget
{
    Q_OBJECT
public:
    explicit AddDlg(Contacts* contacts);

    /// Fills the window from the contact (an empty one for a new contact).
    void SetContact(const ContactEntry& contact);
    /// OK: checks and stores the contact; the window hides when it was stored.
    void OnOK();
    void OnCancel() { hide(); }

    QCheckBox* starredBox;
    QLineEdit* nameBox;
    QLineEdit* numberBox;
    QCheckBox* presenceBox;
    QLineEdit* firstNameBox;
    QLineEdit* lastNameBox;
    QLineEdit* phoneBox;
    QLineEdit* mobileBox;
    QLineEdit* emailBox;
    QLineEdit* addressBox;
    QLineEdit* cityBox;
    QLineEdit* stateBox;
    QLineEdit* zipBox;
    QLineEdit* commentBox;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnNameSourceChanged();
    void OnPhoneChanged();

    Contacts* contacts;
    QString loadedNumber;
    /// The record being edited, 0 for a new contact.
    std::uint64_t loadedUid = 0;
    QString prevFirstName, prevLastName, prevPhone;
    bool filling = false;
};
