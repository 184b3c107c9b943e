// ShortcutsDlg: the shortcuts window, built in code: a grid of twelve rows under the headings,
// the two check boxes, and the Save and Cancel buttons.
#include "settings/ShortcutsDlg.h"

#include "platform/Log.h"
#include "settings/AccountDlgHooks.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Edits the global list of shortcuts and two switches of appSettings. The constructor creates the
// widgets and calls OnInitDialog last, since that translates them and fills the rows from the
// list. Saving rebuilds the list from the usable rows, writes it, and then either has the buttons
// created again through a hook or tells the user to restart. Saving and cancelling both hide the
// window and schedule its deletion, so it must be allocated with new and not used after it closes.
ShortcutsDlg::ShortcutsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("shortcutsDlg"));
    setWindowTitle(QStringLiteral("Shortcuts"));
    if (languageRtl)
        setLayoutDirection(Qt::RightToLeft);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Label"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Number"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Type"), this), 0, 3);
    // Grid row 0 holds the headings, so record k sits in grid row k + 1 and is captioned from 1:
    // the first record shows "1." but its edit is named "label0".
    for (int k = 0; k < kRows; ++k) {
        Row& row = rows[k];
        auto* caption = new QLabel(QStringLiteral("%1.").arg(k + 1), this);
        row.label = new QLineEdit(this);
        row.label->setObjectName(QStringLiteral("label%1").arg(k));
        row.label->setMinimumWidth(row.label->fontMetrics().averageCharWidth() * 16);
        row.number = new QLineEdit(this);
        row.number->setObjectName(QStringLiteral("number%1").arg(k));
        row.number->setMinimumWidth(row.number->fontMetrics().averageCharWidth() * 22);
        row.type = new QComboBox(this);
        row.type->setObjectName(QStringLiteral("type%1").arg(k));
        row.type->setFocusPolicy(Qt::StrongFocus); // the wheel over the grid must not change a type
        grid->addWidget(caption, k + 1, 0);
        grid->addWidget(row.label, k + 1, 1);
        grid->addWidget(row.number, k + 1, 2);
        grid->addWidget(row.type, k + 1, 3);
    }
    // Spare width is shared 3:3:2 among label, number and type; the caption column gets none.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 3);
    grid->setColumnStretch(3, 2);

    enable = new QCheckBox(QStringLiteral("Enable"), this);
    enable->setObjectName(QStringLiteral("enable"));
    bottom = new QCheckBox(QStringLiteral("Bottom Position"), this);
    bottom->setObjectName(QStringLiteral("bottom"));
    auto* checks = new QHBoxLayout;
    checks->addWidget(enable);
    checks->addWidget(bottom);
    checks->addStretch(1);

    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("save"));
    save->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default, so without this Cancel would take over the Enter
    // key from Save while it has the focus.
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(checks);
    layout->addLayout(buttons);

    connect(save, &QPushButton::clicked, this, &ShortcutsDlg::OnSave);
    connect(cancel, &QPushButton::clicked, this, &ShortcutsDlg::reject);

    OnInitDialog();
}

void ShortcutsDlg::OnInitDialog()
{
    setWindowTitle(Translate(windowTitle()));
    // Runs before the rows are filled, so neither the user's captions nor the action labels are
    // there yet to be translated.
    TranslateChildProc(this);
    enable->setChecked(appSettings.enableShortcuts);
    bottom->setChecked(appSettings.shortcutsBottom);
    for (int k = 0; k < kRows; ++k) {
        Row& row = rows[k];
        // Index 0, "Call", is what unused rows show, and also a record whose type is not among the
        // action words.
        int selected = 0;
        if (k < shortcuts.size()) {
            const Shortcut& record = shortcuts.at(k);
            row.label->setText(record.label);
            row.number->setText(record.number);
            row.number->setCursorPosition(0); // a long URL shows its beginning
            for (size_t i = 0; i < shortcutActionKeys.size(); ++i)
                if (shortcutActionKeys[i] == record.type) {
                    // The index found among the keys selects the label, so both arrays must keep
                    // the same order: "dtmf" is entry 3 and shows "DTMF".
                    selected = int(i);
                    break;
                }
        }
        for (const QString& text : shortcutActionLabels) // shown as they stand
            row.type->addItem(text);
        // Has to follow the loop that adds the items, because an empty list cannot take a
        // selection.
        row.type->setCurrentIndex(selected);
    }
}

void ShortcutsDlg::OnSave()
{
    hide();
    // Taken before the list is cleared, for the comparison below. In the bottom position, going
    // from 4 buttons to 5 needs a restart, while going from 4 to 3 does not.
    const qsizetype oldCount = shortcuts.size();
    shortcuts.clear();
    for (const Row& row : rows) {
        const QString label = row.label->text();
        const QString number = row.number->text();
        const int selection = row.type->currentIndex();
        // A row without a label is left out and later rows move up: with rows 1 and 3 filled, the
        // records get keys "0" and "1". LoadShortcuts stops at the first missing key, so the
        // numbering must have no gaps.
        if (selection < 0 || label.isEmpty())
            continue;
        const QString& word = shortcutActionKeys[size_t(selection)];
        // Only the two transfer actions may be stored without a number; other rows lacking one are
        // dropped.
        if (number.isEmpty() && word != u"transfer" && word != u"attendedTransfer")
            continue;
        shortcuts.append({label, number, word});
    }
    // The result is not needed here, as SaveShortcuts logs its own failure. The list in memory
    // keeps the new records either way.
    SaveShortcuts();

    const bool enabled = enable->isChecked();
    const bool atBottom = bottom->isChecked();
    const AccountDlgHooks& hooks = accountDlgHooks();
    // Compares with the state at program start, if the hook supplies it. A program started with
    // shortcuts disabled asks for a restart when they are enabled; disabling them again matches
    // the start, so no restart is asked for. Without the hook the current settings stand in, so
    // they must not be overwritten before this point.
    const bool enabledAtStart = hooks.shortcutsEnabledAtStart ? hooks.shortcutsEnabledAtStart() : appSettings.enableShortcuts;
    const bool bottomAtStart = hooks.shortcutsBottomAtStart ? hooks.shortcutsBottomAtStart() : appSettings.shortcutsBottom;
    // In a row below the keypad the window has room for as many buttons as it was built with.
    if (enabled == enabledAtStart && atBottom == bottomAtStart && (!atBottom || shortcuts.size() <= oldCount)) {
        if (hooks.createShortcutButtons)
            hooks.createShortcutButtons();
    } else {
        MessageBox::show(Translate(QStringLiteral("You need to restart application for the changes to take effect.")),
                         QMessageBox::Ok, QMessageBox::Information, QMessageBox::NoButton, this);
    }
    appSettings.enableShortcuts = enabled;
    appSettings.shortcutsBottom = atBottom;
    // The two switches are stored with the general settings, apart from the records, so this write
    // can fail separately.
    if (!appSettings.Save())
        Log::write(1, "global", QStringLiteral("The settings could not be saved to ") + appSettings.iniFile);
    deleteLater();
}

// Drops the edits and leaves shortcuts and appSettings untouched. QDialog::reject is not called,
// so the dialog emits neither rejected nor finished.
void ShortcutsDlg::reject()
{
    hide();
    deleteLater();
}
