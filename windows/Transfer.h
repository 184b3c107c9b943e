// Transfer: the small dialog that picks or types the number of a transfer, an attended
// transfer, a conference invitation or the redirect of a ringing call, with its own keypad.
// At most one is open; opening another closes it.
#pragma once

#include <QDialog>
#include <QPointer>

class ContactEntry;
class QComboBox;

class Transfer : public QDialog {
    Q_OBJECT
public:
    /// @param mode    the messages window's call action: 0 blind transfer, 1 attended
    ///                transfer, 2 invite to the conference, 3 redirect of callId
    /// @param callId  the ringing call for mode 3, -1 for the others
    Transfer(QWidget* parent, int mode, int callId);
    ~Transfer() override;

    /// The open dialog, null when none.
    static Transfer* current();

    /// (Re)fills the number box with the contacts (only the starred ones when there are
    /// any); contact, when listed, becomes the selection.
    void FillNumbers(ContactEntry* contact);
    /// Hands the number to the messages window's call action and closes; an empty number
    /// keeps the dialog open.
    void OnOK();
    void OnCancel();
    /// Appends a keypad character at the end of the number's edit field.
    void InsertKey(QChar key);

    int mode;
    int callId;

protected:
    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }

private:
    QComboBox* numberBox = nullptr;
};

/// Closes the open transfer dialog and opens a new one, captioned "Call Transfer" (or
/// "Invite to Conference" for action 2), with the numbers filled and brought to the front.
Transfer* ShowTransferDialog(QWidget* parent, int action, int callId, ContactEntry* contact);
