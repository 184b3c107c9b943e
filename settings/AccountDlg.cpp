// AccountDlg: the account window. Built in code: two columns of fields, the remove button and
// the Save and Cancel buttons below them.
#include "settings/AccountDlg.h"

#include "platform/Connectivity.h"
#include "platform/Log.h"
#include "settings/AccountDlgHooks.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Edits one account in a window that works on its own copy, account, until Save. The constructor
// builds the widgets and OnInitDialog fills the lists; LoadAccount then takes an account by number
// and copies it into the fields. Number 0 is the local account, and a failed load leaves
// accountIndex at -1, which OnSave treats as a new account. OnSave and OnRemove change appSettings
// and run the hooks that unregister, refresh and register again. Each way out hides the window,
// emits closing and ends in Close.
QString Trimmed(const QLineEdit* edit)
{
    return edit->text().trimmed();
}

// A hook may be left unset, and calling an empty std::function would throw std::bad_function_call.
void Call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

void SaveSettings()
{
    if (!appSettings.Save())
        Log::write(1, "global", QStringLiteral("The settings could not be saved to ") + appSettings.iniFile);
}

} // namespace

// Leaves the window without an account: LoadAccount fills the fields, and it relies on the list
// entries that OnInitDialog adds at the end here.
AccountDlg::AccountDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("accountDlg"));
    setWindowTitle(QStringLiteral("Account"));
    if (languageRtl)
        setLayoutDirection(Qt::RightToLeft);

    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    const auto check = [this](const char* name, const char* text) {
        auto* c = new QCheckBox(QLatin1String(text), this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    const auto list = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    // One row of a column: its caption, the field, and the required-field star when given.
    const auto addRow = [this](QGridLayout* grid, const char* caption, QWidget* field, QLabel* star = nullptr) {
        const int row = grid->rowCount();
        auto* text = new QLabel(QLatin1String(caption), this);
        text->setBuddy(field);
        grid->addWidget(text, row, 0);
        grid->addWidget(field, row, 1);
        if (star)
            grid->addWidget(star, row, 2);
    };
    const auto makeStar = [this](const char* name) {
        auto* star = new QLabel(QStringLiteral("*"), this);
        star->setObjectName(QLatin1String(name));
        return star;
    };

    label = edit("label");
    server = edit("server");
    proxy = edit("proxy");
    username = edit("username");
    domain = edit("domain");
    authID = edit("authID");
    password = edit("password");
    password->setEchoMode(QLineEdit::Password);
    showPassword = new QLabel(this);
    showPassword->setObjectName(QStringLiteral("showPassword"));
    showPassword->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QSizePolicy keepRoom = showPassword->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true); // the fields below stay where they are
    showPassword->setSizePolicy(keepRoom);
    auto* passwordNote = new QLabel(QStringLiteral("Save stores the user name and the password, enciphered, in the settings file."), this);
    passwordNote->setObjectName(QStringLiteral("passwordNote"));
    passwordNote->setWordWrap(true);
    displayName = edit("displayName");
    voicemailNumber = edit("voicemailNumber");
    dialingPrefix = edit("dialingPrefix");
    dialPlan = edit("dialPlan");
    hideCID = check("hideCID", "Hide Caller ID");
    srtp = list("SRTP");
    transport = list("transport");
    publicAddr = list("publicAddr");
    publicAddr->setEditable(true);
    publicAddr->setInsertPolicy(QComboBox::NoInsert);
    publicAddr->setCompleter(nullptr); // inline completion would turn a typed "1" into a listed address
    registerRefresh = edit("registerRefresh");
    keepAlive = edit("keepAlive");
    publish = check("publish", "Publish Presence");
    allowRewrite = check("allowRewrite", "Allow IP Rewrite");
    ice = check("ICE", "ICE");
    disableSessionTimer = check("disableSessionTimer", "Disable Session Timers");
    usernameStar = makeStar("usernameStar");
    domainStar = makeStar("domainStar");

    auto* left = new QGridLayout;
    addRow(left, "Account Name", label);
    addRow(left, "SIP Server", server);
    addRow(left, "SIP Proxy", proxy);
    addRow(left, "Username", username, usernameStar);
    addRow(left, "Domain", domain, domainStar);
    addRow(left, "Login", authID);
    addRow(left, "Password", password);
    left->addWidget(showPassword, left->rowCount(), 1);
    left->addWidget(passwordNote, left->rowCount(), 1);
    addRow(left, "Display Name", displayName);
    addRow(left, "Voicemail Number", voicemailNumber);
    addRow(left, "Dialing Prefix", dialingPrefix);
    addRow(left, "Dial Plan", dialPlan);
    left->addWidget(hideCID, left->rowCount(), 1);
    left->setRowStretch(left->rowCount(), 1);

    auto* right = new QGridLayout;
    addRow(right, "Media Encryption", srtp);
    addRow(right, "Transport", transport);
    addRow(right, "Public Address", publicAddr);
    addRow(right, "Register Refresh", registerRefresh);
    addRow(right, "Keep-Alive", keepAlive);
    for (QCheckBox* box : {publish, allowRewrite, ice, disableSessionTimer})
        right->addWidget(box, right->rowCount(), 1);
    right->setRowStretch(right->rowCount(), 1);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addSpacing(12);
    columns->addLayout(right, 2);

    removeButton = new QPushButton(QStringLiteral("x"), this);
    removeButton->setObjectName(QStringLiteral("remove"));
    // A QPushButton in a dialog is auto-default, so Enter would press it while it has the focus;
    // with this off, Enter goes to Save instead of removing the account.
    removeButton->setAutoDefault(false);
    removeButton->setFixedWidth(removeButton->fontMetrics().horizontalAdvance(QStringLiteral("xx")) + 16);
    removeButton->hide();
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("save"));
    save->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(removeButton);
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);

    connect(save, &QPushButton::clicked, this, &AccountDlg::OnSave);
    connect(cancel, &QPushButton::clicked, this, &AccountDlg::reject);
    connect(removeButton, &QPushButton::clicked, this, &AccountDlg::OnRemove);
    connect(showPassword, &QLabel::linkActivated, this, &AccountDlg::OnShowPassword);
    connect(password, &QLineEdit::textChanged, this, &AccountDlg::OnPasswordChange);

    OnInitDialog();
}

// Runs from the constructor, before an account is loaded. The encryption and transport entries are
// added in the order LoadAccount relies on when it selects by index, and each carries the value to
// store as item data, so what OnSave writes for them does not depend on the display language.
void AccountDlg::OnInitDialog()
{
    setWindowTitle(Translate(windowTitle()));
    TranslateChildProc(this);
    // The translation is escaped because it goes into rich text, where a < or & would be read as
    // markup. Clicking the link just makes the label emit linkActivated, which calls
    // OnShowPassword.
    showPassword->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(Translate(QStringLiteral("display password")).toHtmlEscaped()));

    srtp->addItem(Translate(QStringLiteral("Disabled")), QString());
    srtp->addItem(Translate(QStringLiteral("%s SRTP (RTP/AVP)")).replace(QLatin1String("%s"), Translate(QStringLiteral("Optional"))),
                  QStringLiteral("optional"));
    srtp->addItem(Translate(QStringLiteral("%s SRTP (RTP/SAVP)")).replace(QLatin1String("%s"), Translate(QStringLiteral("Mandatory"))),
                  QStringLiteral("mandatory"));
    srtp->setCurrentIndex(0);
    for (size_t i = 0; i < transportLabels.size(); ++i)
        transport->addItem(transportLabels[i].toString(), transportValues[i].toString());
    transport->setCurrentIndex(0);

    publicAddr->addItem(Translate(QStringLiteral("Auto")));
    publicAddr->addItems(Connectivity::localIPv4Addresses());
    publicAddr->setCurrentIndex(0);
    // With STUN in use the public address comes from the STUN server.
    if (appSettings.enableSTUN && !appSettings.STUN.isEmpty())
        publicAddr->setEnabled(false);
}

// Also decides what can be edited: the local account, 0, has no required-field stars, and its
// server, registration and presence fields are greyed out. Any other number, even one that fails
// to load, gets the stars and the full set of fields.
void AccountDlg::LoadAccount(int index)
{
    const bool local = index == 0;
    usernameStar->setVisible(!local);
    domainStar->setVisible(!local);
    for (QWidget* w : std::initializer_list<QWidget*>{server, publish, registerRefresh, keepAlive, allowRewrite})
        w->setEnabled(!local);

    accountIndex = index;
    if (!appSettings.LoadAccount(index, account)) {
        accountIndex = -1;
    } else if (index == appSettings.accountId && index != 0 && !account.rememberPassword) {
        // The values in use, which were never stored.
        account.username = appSettings.currentAccount.username;
        account.password = appSettings.currentAccount.password;
        account.rememberPassword = false;
    }

    label->setText(account.label);
    server->setText(account.server);
    proxy->setText(account.proxy);
    domain->setText(account.domain);
    authID->setText(account.authID);
    username->setText(account.username);
    password->setEchoMode(QLineEdit::Password);
    // setText emits no textChanged when the text stays the same, so the link's visibility is set
    // explicitly below rather than left to OnPasswordChange.
    password->setText(account.password);
    // Only a password typed afresh can be revealed; one that came from the file never is.
    showPassword->setVisible(account.password.isEmpty());

    displayName->setText(account.displayName);
    dialingPrefix->setText(account.dialingPrefix);
    dialPlan->setText(account.dialPlan);
    hideCID->setChecked(account.hideCID);
    voicemailNumber->setText(account.voicemailNumber);

    // The numbers are the entry positions from OnInitDialog. An empty or unknown value selects 0,
    // Disabled.
    srtp->setCurrentIndex(account.SRTP == u"optional" ? 1 : account.SRTP == u"mandatory" ? 2 : 0);
    // A transport not found in transportValues falls back to the first entry, and saving then
    // stores that entry's value.
    int transportEntry = 0;
    for (size_t i = 0; i < transportValues.size(); ++i)
        if (account.transport == transportValues[i]) {
            transportEntry = int(i);
            break;
        }
    transport->setCurrentIndex(transportEntry);
    if (publicAddr->isEnabled() && !account.publicAddr.isEmpty())
        publicAddr->setEditText(account.publicAddr);

    registerRefresh->setText(QString::number(account.registerRefresh));
    keepAlive->setText(QString::number(account.keepAlive));
    publish->setChecked(account.publish);
    allowRewrite->setChecked(account.allowRewrite);
    ice->setChecked(account.ICE);
    disableSessionTimer->setChecked(account.disableSessionTimer);

    // Account 1 with an empty user name offers no removal, while 2 and up do even then; 0 and -1
    // never do.
    removeButton->setVisible(accountIndex >= 1 && (!account.username.isEmpty() || accountIndex >= 2));
}

void AccountDlg::FocusPassword()
{
    password->setFocus();
    password->end(false);
}

// The order matters: account first takes over the fields, then the required ones are checked, and
// after that the window hides and appSettings changes. A refused save thus leaves the window open
// with the user's input and the stored account untouched.
void AccountDlg::OnSave()
{
    account.label = Trimmed(label);
    account.server = Trimmed(server);
    account.proxy = Trimmed(proxy);
    account.domain = Trimmed(domain);
    account.authID = Trimmed(authID);
    account.username = Trimmed(username);
    account.password = Trimmed(password);
    account.displayName = Trimmed(displayName);
    account.dialingPrefix = Trimmed(dialingPrefix);
    account.dialPlan = Trimmed(dialPlan);
    account.voicemailNumber = Trimmed(voicemailNumber);
    account.hideCID = hideCID->isChecked();

    account.SRTP = srtp->currentData().toString();
    account.transport = transport->currentData().toString();
    // The box is disabled while STUN supplies the address; skipping it then keeps the address the
    // account was loaded with instead of replacing it with the box's text. Auto is stored as an
    // empty address.
    if (publicAddr->isEnabled()) {
        account.publicAddr = publicAddr->currentText().trimmed();
        if (account.publicAddr == Translate(QStringLiteral("Auto")))
            account.publicAddr.clear();
    }
    account.rememberPassword = true;

    // The refresh interval must be at least 1, so 0 or less becomes 300. The keep-alive below
    // differs: 0 is kept and a negative number such as -5 becomes 15.
    account.registerRefresh = LeadingNumber(registerRefresh->text());
    if (account.registerRefresh < 1)
        account.registerRefresh = 300;
    account.keepAlive = LeadingNumber(keepAlive->text());
    if (account.keepAlive < 0)
        account.keepAlive = 15;
    account.publish = publish->isChecked();
    account.allowRewrite = allowRewrite->isChecked();
    account.ICE = ice->isChecked();
    account.disableSessionTimer = disableSessionTimer->isChecked();

    // The local account, 0, needs neither value; a new account, still -1 at this point, needs
    // both.
    if (accountIndex != 0 && (account.domain.isEmpty() || account.username.isEmpty())) {
        MessageBox::show(Translate(QStringLiteral("Please fill out all required fields.")) + u' '
                             + Translate(QStringLiteral("Ask your SIP provider how to configure the account correctly.")),
                         QMessageBox::Ok, QMessageBox::Warning, QMessageBox::NoButton, this);
        return;
    }

    hide();
    // Emitted before appSettings changes, so a directly connected listener still sees the old
    // accounts.
    emit closing();
    if (accountIndex == -1)
        accountIndex = appSettings.FirstFreeAccountIndex();
    if (!appSettings.SaveAccount(accountIndex, account)) {
        Log::write(1, "global", QStringLiteral("Account %1 could not be saved to ").arg(accountIndex) + appSettings.iniFile);
        // Shown without a parent, unlike the box above, since this window is already hidden. No
        // hook runs and accountId is not switched on this path.
        MessageBox::show(Translate(QStringLiteral("The account could not be saved.")), QMessageBox::Ok, QMessageBox::Warning);
        Close();
        return;
    }
    const AccountDlgHooks& hooks = accountDlgHooks();
    // Saving a numbered account also makes it the active one. The old one is unregistered while
    // accountId and currentAccount still describe it; registration comes last, once both are
    // replaced, the display is refreshed and the settings are written.
    if (accountIndex > 0) {
        Call(hooks.unregisterAccount);
        appSettings.accountId = accountIndex;
        appSettings.currentAccount = account;
        appSettings.LoadAccount(appSettings.accountId, appSettings.currentAccount);
        Call(hooks.updateTrayTip);
        Call(hooks.rebuildButtonBar);
        Call(hooks.clearAccountStatus);
        SaveSettings();
        Call(hooks.registerAccount);
    } else {
        appSettings.LoadAccount(0, appSettings.localAccount);
        Call(hooks.reAddLocalAccount);
    }
    Close();
}

void AccountDlg::OnRemove()
{
    if (accountIndex < 1)
        return;
    // No is the default button, so a stray Enter keeps the account.
    if (MessageBox::show(Translate(QStringLiteral("Are you sure you want to remove?")),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::No, this)
        != QMessageBox::Yes)
        return;
    hide();
    emit closing();

    const int last = appSettings.RemoveAccount(accountIndex);
    const AccountDlgHooks& hooks = accountDlgHooks();
    // The active account is the one removed. With last at 2 or more another account is left and
    // number 1 takes over, even if 1 was just removed, since the later ones move down. Otherwise
    // accountId becomes 0 and nothing is registered again.
    if (accountIndex == appSettings.accountId) {
        Call(hooks.unregisterAccount);
        if (last >= 2) {
            appSettings.accountId = 1;
            appSettings.LoadAccount(1, appSettings.currentAccount);
        } else {
            appSettings.accountId = 0;
        }
        Call(hooks.updateTrayTip);
        Call(hooks.rebuildButtonBar);
        Call(hooks.clearAccountStatus);
        if (appSettings.accountId != 0)
            Call(hooks.registerAccount);
        SaveSettings();
    } else if (accountIndex < appSettings.accountId) {
        // The active account moved one number down with the others: keep naming it.
        --appSettings.accountId;
        // Removing 1 while 3 is active makes accountId 2; the registration stays as it is, because
        // the account itself has not changed. Removing a number above the active one needs no
        // adjustment here.
        SaveSettings();
    }
    Close();
}

// The link appears once the field is empty, so what becomes readable is what was entered since
// then.
void AccountDlg::OnShowPassword()
{
    showPassword->hide();
    password->setEchoMode(QLineEdit::Normal);
    password->setFocus();
    password->end(false);
}

// Emptying the field brings the link back and masks the input again, so the next password starts
// hidden. Clearing a loaded password counts too, which is how its replacement can be revealed.
void AccountDlg::OnPasswordChange(const QString& text)
{
    if (!text.isEmpty())
        return;
    showPassword->show();
    password->setEchoMode(QLineEdit::Password);
}

// Overrides QDialog::reject, so Escape ends here just as Cancel does and closing is emitted either
// way.
void AccountDlg::reject()
{
    hide();
    emit closing();
    Close();
}

// deleteLater waits for the event loop, so the slot that called Close can still finish on a living
// object. Unlike QWidget::close, this sends no close event and so does not lead back into reject.
void AccountDlg::Close()
{
    hide();
    deleteLater();
}
