// AccountDlg: the window that edits one SIP account (a new one, a numbered one or the local
// account 0), saves it as the active account and registers it, or removes it and renumbers
// the accounts after it.
#pragma once

#include "settings/SipAccount.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class AccountDlg : public QDialog
{
    Q_OBJECT
public:
    /// Builds the window (not shown) with an empty working copy; accountIndex -1.
    explicit AccountDlg(QWidget* parent);

    /// Fills the window from account index: -1 a new account, 0 the local account, n >= 1
    /// account n. An account that cannot be loaded is edited as a new one.
    void LoadAccount(int index);
    /// Puts the focus on the password box with the caret after its last character.
    void FocusPassword();

    /// Reads the controls, checks them and stores the account (see the .cpp).
    void OnSave();
    /// Asks, then removes the numbered account and moves the following ones down.
    void OnRemove();
    /// Shows the typed password in clear (only offered for a password typed afresh).
    void OnShowPassword();

    int accountIndex = -1;
    SipAccount account;

signals:
    /// The window is done (saved, removed or cancelled) and goes away: its opener forgets it
    /// at once, before the account is registered.
    void closing();

protected:
    void reject() override;
    void accept() override { OnSave(); }

private slots:
    void OnPasswordChange(const QString& text);

private:
    void OnInitDialog();
    /// Hides the window and schedules its deletion; the opener's pointer clears itself.
    void Close();

    QLineEdit* label = nullptr;
    QLineEdit* server = nullptr;
    QLineEdit* proxy = nullptr;
    QLineEdit* username = nullptr;
    QLineEdit* domain = nullptr;
    QLineEdit* authID = nullptr;
    QLineEdit* password = nullptr;
    QLabel* showPassword = nullptr;
    QLineEdit* displayName = nullptr;
    QLineEdit* voicemailNumber = nullptr;
    QLineEdit* dialingPrefix = nullptr;
    QLineEdit* dialPlan = nullptr;
    QCheckBox* hideCID = nullptr;
    QComboBox* srtp = nullptr;
    QComboBox* transport = nullptr;
    QComboBox* publicAddr = nullptr;
    QLineEdit* registerRefresh = nullptr;
    QLineEdit* keepAlive = nullptr;
    QCheckBox* publish = nullptr;
    QCheckBox* allowRewrite = nullptr;
    QCheckBox* ice = nullptr;
    QCheckBox* disableSessionTimer = nullptr;
    QLabel* usernameStar = nullptr;
    QLabel* domainStar = nullptr;
    QPushButton* removeButton = nullptr;
};
