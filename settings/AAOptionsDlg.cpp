// The auto-answer options window.
#include "settings/AAOptionsDlg.h"

#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

// Builds a small two-field window, fills it from appSettings and writes the fields back when OK is
// pressed. The constructor creates the widgets, then calls OnInitDialog for the texts and values,
// and sizes and places the window after that, since the translated texts affect its size. OnSave
// is the path that changes the settings; Cancel just closes. Both end in close(), which also
// destroys the window.
AAOptionsDlg::AAOptionsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aaOptionsDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Options"));
    if (languageRtl)
        setLayoutDirection(Qt::RightToLeft);

    auto* grid = new QGridLayout(this);
    delayEdit = new QLineEdit(this);
    delayEdit->setObjectName(QStringLiteral("autoAnswerDelay"));
    numberEdit = new QLineEdit(this);
    numberEdit->setObjectName(QStringLiteral("autoAnswerNumber"));
    numberEdit->setMinimumWidth(220);
    auto* delayLabel = new QLabel(QStringLiteral("Delay"), this);
    delayLabel->setBuddy(delayEdit);
    auto* numberLabel = new QLabel(QStringLiteral("Caller Number"), this);
    numberLabel->setBuddy(numberEdit);
    grid->addWidget(delayLabel, 0, 0);
    grid->addWidget(delayEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("sec"), this), 0, 2);
    grid->addWidget(numberLabel, 1, 0);
    grid->addWidget(numberEdit, 1, 1, 1, 2);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(ok, &QPushButton::clicked, this, &AAOptionsDlg::OnSave);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    grid->addWidget(buttons, 2, 0, 1, 3);

    OnInitDialog();
    adjustSize();
    const QPoint cursor = QCursor::pos();
    // screenAt returns null when no screen contains the pointer, so the primary screen stands in;
    // without that one too, the window is not moved.
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(PlaceNearPointer(cursor, frameGeometry().size(), screen->availableGeometry()));
}

void AAOptionsDlg::OnInitDialog()
{
    TranslateWindowText(this);
    TranslateChildProc(this);
    delayEdit->setText(QString::number(appSettings.autoAnswerDelay));
    numberEdit->setText(appSettings.autoAnswerNumber);
}

void AAOptionsDlg::OnSave()
{
    // The incoming-call rules read these inside the stack's iteration, which runs on this
    // thread too: they never see a half-replaced pattern text.
    appSettings.autoAnswerDelay = LeadingNumber(delayEdit->text());
    appSettings.autoAnswerNumber = numberEdit->text().trimmed();
    // A failed write is only logged: the new values stay in appSettings and the window closes as
    // after a success.
    if (!appSettings.Save())
        Log::write(1, "global", QStringLiteral("The settings could not be saved to ") + appSettings.iniFile);
    close();
}

QPoint AAOptionsDlg::PlaceNearPointer(const QPoint& cursor, const QSize& size, const QRect& workArea)
{
    QPoint at(cursor.x() - 250, cursor.y() + 10);
    // right() is the last pixel inside, hence the + 1. With a work area from 0 to 1919 and a
    // window 300 wide, the largest x is 1620: a pointer at 1900 gives 1650, cut to 1620, and one
    // at 100 gives -150, raised to 0. For a window wider than the area the inner max makes both
    // bounds left(), because std::clamp needs a low bound no greater than the high one.
    at.setX(std::clamp(at.x(), workArea.left(), std::max(workArea.left(), workArea.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), workArea.top(), std::max(workArea.top(), workArea.bottom() + 1 - size.height())));
    return at;
}
