// Translating a window's controls and a menu with a loaded language pack.
#include "settings/LanguagePack.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Writes a small pack to a temporary folder and loads it for each test. The pack is global to the
// program, so TearDown frees it again.
class TranslateWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile file(m_dir.filePath(QStringLiteral("langpack_fr.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each entry is the source text in brackets with its translation on the next line, in
        // UTF-8. "Editable" and "List item" are in the pack on purpose: if they stay as they are,
        // that is due to the kind of control and not to a missing entry.
        file.write("Language Pack\n"
                   "[Settings]\nParam\xC3\xA8tres\n"
                   "[Number:]\nNum\xC3\xA9ro :\n"
                   "[&OK]\n&Valider\n"
                   "[Auto answer]\nR\xC3\xA9ponse auto\n"
                   "[Speaker]\nHaut-parleur\n"
                   "[Codecs]\nCodecs FR\n"
                   "[Read only]\nLecture seule\n"
                   "[Editable]\nModifiable\n"
                   "[List item]\n\xC3\x89l\xC3\xA9ment\n"
                   "[&Exit]\n&Quitter\n"
                   "[Accounts]\nComptes\n"
                   "[]\nVide\n");
        // Closing writes out the buffered text; the loader opens the file by its path and would
        // miss it otherwise.
        file.close();
        LoadLangPack(m_dir.path(), QString());
        ASSERT_GT(langPackCount(), 0);
    }
    void TearDown() override { FreeLangPack(); }

    QTemporaryDir m_dir;
};

TEST_F(TranslateWidgets, ControlsOfAWindow)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Number:"));
    auto* button = new QPushButton(QStringLiteral("&OK"));
    auto* check = new QCheckBox(QStringLiteral("Auto answer"));
    auto* group = new QGroupBox(QStringLiteral("Codecs"));
    // Its parent is the group box, not the dialog, so it is translated only if nested controls are
    // reached as well.
    auto* radio = new QRadioButton(QStringLiteral("Speaker"), group);
    auto* readOnly = new QLineEdit(QStringLiteral("Read only"));
    // The read-only flag alone separates this field from the editable one below: its text is a
    // caption, the other belongs to the user.
    readOnly->setReadOnly(true);
    auto* editable = new QLineEdit(QStringLiteral("Editable"));
    auto* picture = new QLabel;
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    picture->setPixmap(pixmap);
    layout->addWidget(picture);
    auto* combo = new QComboBox;
    combo->addItem(QStringLiteral("List item"));
    // Adding the widgets to the layout makes them children of the dialog, which is how the
    // translation finds them. The casts give the list one element type.
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(check),
                       static_cast<QWidget*>(group), static_cast<QWidget*>(readOnly), static_cast<QWidget*>(editable),
                       static_cast<QWidget*>(combo)})
        layout->addWidget(w);

    TranslateWindowText(&dialog);
    TranslateChildProc(&dialog);

    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Param\xC3\xA8tres"));
    EXPECT_EQ(label->text(), QString::fromUtf8("Num\xC3\xA9ro :"));
    // The mnemonic mark is part of the key and of the translation, so "&OK" is looked up with it
    // and the new text brings its own.
    EXPECT_EQ(button->text(), QStringLiteral("&Valider"));
    EXPECT_EQ(check->text(), QString::fromUtf8("R\xC3\xA9ponse auto"));
    EXPECT_EQ(group->title(), QStringLiteral("Codecs FR"));
    EXPECT_EQ(radio->text(), QStringLiteral("Haut-parleur"));
    EXPECT_EQ(readOnly->text(), QStringLiteral("Lecture seule"));
    // What the user can edit, and list entries, are not controls' captions.
    EXPECT_EQ(editable->text(), QStringLiteral("Editable"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("List item"));
    // Setting a text on a label removes its picture, so the picture still being there shows that
    // the label was left alone.
    EXPECT_FALSE(picture->pixmap().isNull());
}

TEST_F(TranslateWidgets, MenuKeepsAcceleratorAndSkipsSubMenus)
{
    QMenu menu;
    // Only the part before the tab is looked up, as the pack has "&Exit" without a shortcut; the
    // rest is put back behind the translation.
    QAction* exit = menu.addAction(QStringLiteral("&Exit\tCtrl+Q"));
    QAction* separator = menu.addSeparator();
    // Has no entry in the pack and must come back whole, shortcut included.
    QAction* other = menu.addAction(QStringLiteral("Not translated\tF2"));
    QMenu* sub = menu.addMenu(QStringLiteral("Accounts"));
    // Same text as the translated entry above. That it stays English shows that the submenu's
    // title is translated but not its content.
    QAction* inner = sub->addAction(QStringLiteral("&Exit"));

    TranslateMenu(&menu);

    EXPECT_EQ(exit->text(), QStringLiteral("&Quitter\tCtrl+Q"));
    EXPECT_TRUE(separator->text().isEmpty());
    EXPECT_EQ(other->text(), QStringLiteral("Not translated\tF2"));
    EXPECT_EQ(sub->menuAction()->text(), QStringLiteral("Comptes"));
    EXPECT_EQ(inner->text(), QStringLiteral("&Exit"));
}

} // namespace
