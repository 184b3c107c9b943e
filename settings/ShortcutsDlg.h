// ShortcutsDlg: the window that edits the dialer's twelve shortcut buttons and whether they
// are shown and where; Save rebuilds the buttons at once or says that a restart is needed.
#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

class ShortcutsDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kRows = 12;

    /// Builds the window (not shown) filled from `shortcuts` and the settings.
    explicit ShortcutsDlg(QWidget* parent);

    /// Stores the rows as `shortcuts` and the section "Shortcuts", and the two settings.
    void OnSave();

protected:
    void reject() override;
    void accept() override { OnSave(); }

private:
    void OnInitDialog();

    struct Row {
        QLineEdit* label = nullptr;
        QLineEdit* number = nullptr;
        QComboBox* type = nullptr;
    };
    std::array<Row, kRows> rows;
    QCheckBox* enable = nullptr;
    QCheckBox* bottom = nullptr;
};
