// The contacts page on its own files: the migration of the old settings section, a damaged
// contacts file, filtering and deleting, the contact editor, and the caller-name lookup.
#include "contacts/AddDlg.h"
#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/Contacts.h"
#include "contacts/ContactsModel.h"
#include "main/WindowHooks.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "tests/support/ProgramFolders.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the contacts page on a settings file and a contacts file in a temporary folder. A test
// first lays out the files it needs, then calls Open, which loads them, and changes contacts
// through the page, its menu commands or the editor. Results are read back from the list in its
// shown order and from the bytes on disk. Questions to the user are answered in advance, so the
// answer must be set before the command that asks. Contacts move when the list is sorted again, so
// they are followed by pointer or uid and not by row.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. The file is closed when the function returns, so the bytes are on
// disk before a page opens it. A failed assertion ends only this helper, not the test.
void PutFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

ContactEntry Contact(const char* name, const char* number)
{
    ContactEntry c;
    c.name = QLatin1String(name);
    c.number = QLatin1String(number);
    return c;
}

class ContactsTab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        siptest::UseProgramFolders(root);
        appSettings.Init(siptest::ProgramFile(root));
        // Set after Init, so these values hold whatever Init has read.
        appSettings.accountId = 0;
        appSettings.singleMode = false;
    }
    void TearDown() override { page.reset(); }

    // Kept apart from SetUp so that a test can prepare its files first. The sorting by the first
    // column is set before OnInitDialog, so the contacts are loaded under it.
    void Open()
    {
        page = std::make_unique<Contacts>(nullptr);
        page->list->sortColumn = 0;
        page->list->sortAscending = true;
        page->OnInitDialog();
    }
    // The name is appended directly, so dataDir must end in a separator.
    QString ContactsPath() const { return appSettings.dataDir + QStringLiteral("Contacts.xml"); }
    // Gives the names in the order shown, which also means that contacts hidden by the filter are
    // missing.
    QStringList Names() const
    {
        QStringList names;
        for (const ContactEntry* c : page->ListOrder())
            names << c->name;
        return names;
    }
    void Select(const std::vector<ContactEntry*>& contacts)
    {
        // The selections below add to each other, so the old one has to be cleared first.
        page->list->selectionModel()->clearSelection();
        for (ContactEntry* c : contacts) {
            // The view selects in the proxy's rows, while RowOf gives the row in the model behind
            // it. A contact hidden by the filter has no proxy row and cannot be selected this way.
            const QModelIndex index =
                page->list->Proxy()->mapFromSource(page->model->index(page->model->RowOf(c), 0));
            page->list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    QTemporaryDir root;
    std::unique_ptr<Contacts> page;
};

} // namespace

TEST_F(ContactsTab, MigratesTheOldSectionIntoTheFile)
{
    IniFile ini(appSettings.iniFile);
    // The old form starts with the number and then the name, and the two ones end up as presence
    // and directory. The second entry has a number alone, which becomes its name too, with all
    // flags 0.
    ASSERT_TRUE(ini.writeString(QStringLiteral("Contacts"), QStringLiteral("0"), QStringLiteral("100;Desk;1;1")));
    ASSERT_TRUE(ini.writeString(QStringLiteral("Contacts"), QStringLiteral("1"), QStringLiteral("200")));
    Open();
    // The file is written in sorted order: "200" comes before "Desk" because digits sort before
    // letters. Only the declaration line ends in a carriage return and line feed.
    EXPECT_EQ(FileBytes(ContactsPath()),
              QByteArray("<?xml version=\"1.0\"?>\r\n<contacts>\n"
                         "\t<contact name=\"200\" number=\"200\" firstname=\"\" lastname=\"\" phone=\"\" mobile=\"\" "
                         "email=\"\" address=\"\" city=\"\" state=\"\" zip=\"\" comment=\"\" id=\"\" info=\"\" "
                         "presence=\"0\" starred=\"0\" directory=\"0\" />\n"
                         "\t<contact name=\"Desk\" number=\"100\" firstname=\"\" lastname=\"\" phone=\"\" mobile=\"\" "
                         "email=\"\" address=\"\" city=\"\" state=\"\" zip=\"\" comment=\"\" id=\"\" info=\"\" "
                         "presence=\"1\" starred=\"0\" directory=\"1\" />\n</contacts>\n"));
    // The old section goes once its contacts are in the file, so a later start does not migrate
    // them again.
    EXPECT_FALSE(IniFile(appSettings.iniFile).sectionExists(QStringLiteral("Contacts")));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("200"), QStringLiteral("Desk")}));
}

TEST_F(ContactsTab, ADamagedFileIsKeptAndNeverOverwritten)
{
    // The text breaks off inside an attribute, so it is not well-formed XML and nothing of it is
    // taken over, not even Ann.
    const QByteArray damaged = "<?xml version=\"1.0\"?>\r\n<contacts><contact name=\"Ann\" number=\"1";
    PutFile(ContactsPath(), damaged);
    Open();
    EXPECT_EQ(page->model->Count(), 0);
    // The damaged file is set aside under a name whose ending is not fixed, so it is found by
    // pattern.
    const QStringList aside = QDir(appSettings.dataDir).entryList({QStringLiteral("Contacts.xml.bad-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(FileBytes(appSettings.dataDir + aside.first()), damaged);

    // Saving writes a new contacts file. Had the damaged one stayed in place, this save would have
    // destroyed what could still be recovered from it.
    ASSERT_TRUE(page->StoreContact(Contact("Bob", "2"), true, false, nullptr, QString(), true));
    EXPECT_EQ(FileBytes(appSettings.dataDir + aside.first()), damaged);
    EXPECT_TRUE(FileBytes(ContactsPath()).contains("number=\"2\""));
}

TEST_F(ContactsTab, ContactsWithoutANumberAreSkippedOnLoadButCompletedWhenStored)
{
    // A phone alone does not count as a number when loading. The same data given to StoreContact
    // is completed: the name is joined from first and last name, and the number is taken from the
    // phone.
    PutFile(ContactsPath(), "<contacts><contact firstname=\"Ann\" lastname=\"Lee\" phone=\"123\"/></contacts>");
    Open();
    EXPECT_EQ(page->model->Count(), 0);
    ContactEntry ann;
    ann.firstname = QStringLiteral("Ann");
    ann.lastname = QStringLiteral("Lee");
    ann.phone = QStringLiteral("123");
    EXPECT_TRUE(page->StoreContact(ann, true, false, nullptr, QString(), true));
    ASSERT_EQ(page->model->Count(), 1);
    EXPECT_EQ(page->model->At(0)->name, QStringLiteral("Ann Lee"));
    EXPECT_EQ(page->model->At(0)->number, QStringLiteral("123"));
    // With every field empty there is nothing to complete the number from, so the contact is
    // refused.
    EXPECT_FALSE(page->StoreContact(ContactEntry(), true, false, nullptr, QString(), true));
}

TEST_F(ContactsTab, StarredFirstThenByCodeUnit)
{
    Open();
    for (const char* name : {"bob", "Carl", "Ann"})
        page->StoreContact(Contact(name, name), false, true, nullptr, QString(), true);
    ContactEntry zed = Contact("Zed", "9");
    zed.starred = true;
    page->StoreContact(zed, true, false, nullptr, QString(), true);
    // Comparing code units puts capitals before small letters, so Carl (67) comes before bob (98).
    // The star outweighs the name, which brings Zed to the top.
    EXPECT_EQ(Names(), (QStringList{"Zed", "Ann", "Carl", "bob"}));
    // Rows the filter shows again take their sorted places.
    page->filterBox->setText(QStringLiteral("b"));
    EXPECT_EQ(page->list->Proxy()->rowCount(), 1);
    page->filterBox->clear();
    EXPECT_EQ(Names(), (QStringList{"Zed", "Ann", "Carl", "bob"}));
}

TEST_F(ContactsTab, FilterHidesAndSavingShowsEveryoneAgain)
{
    Open();
    for (auto c : {Contact("Ann", "10"), Contact("Joanna", "11"), Contact("Bob", "12")})
        page->StoreContact(c, true, false, nullptr, QString(), true);
    page->filterBox->setText(QStringLiteral("ANN"));
    // "ANN" matches Ann and Joanna: case is ignored, and the text may stand anywhere in the name.
    EXPECT_EQ(page->list->Proxy()->rowCount(), 2);
    EXPECT_TRUE(page->IsFiltered());
    page->StoreContact(Contact("Cy", "13"), true, false, nullptr, QString(), true);
    // Storing empties the filter. Cy does not match "ANN" and would otherwise be saved without
    // appearing in the list.
    EXPECT_TRUE(page->filterBox->text().isEmpty());
    EXPECT_EQ(page->list->Proxy()->rowCount(), 4);
    EXPECT_TRUE(FileBytes(ContactsPath()).contains("Joanna"));
}

TEST_F(ContactsTab, DeleteRemovesExactlyTheSelectedContacts)
{
    Open();
    // The first two share the number 1, so a delete that looked contacts up by number would take
    // the wrong one or both.
    for (auto c : {Contact("Ann", "1"), Contact("Ann's desk", "1"), Contact("Bob", "2"), Contact("Cy", "3")})
        page->StoreContact(c, true, true, nullptr, QString(), true);
    page->filterBox->setText(QStringLiteral("desk"));
    // The list order follows the filter, so its first entry is "Ann's desk" and not Ann.
    const std::vector<ContactEntry*> order = page->ListOrder();
    Select({order[0]});
    MessageBox::setNextAnswer(QMessageBox::Yes);
    // 32782 is the menu's Delete command, which asks first and uses the answer set above.
    page->OnCommand(32782);
    EXPECT_TRUE(page->filterBox->text().isEmpty());
    EXPECT_EQ(Names(), (QStringList{"Ann", "Bob", "Cy"}));
    EXPECT_FALSE(FileBytes(ContactsPath()).contains("desk"));

    // Answering No keeps them.
    Select({page->ListOrder()[1], page->ListOrder()[2]});
    MessageBox::setNextAnswer(QMessageBox::No);
    page->OnCommand(32782);
    EXPECT_EQ(page->model->Count(), 3);
}

TEST_F(ContactsTab, EditorNameFollowsFirstAndLastNameUntilChangedByHand)
{
    Open();
    AddDlg& editor = *page->Editor();
    page->OnCommand(32775);
    EXPECT_TRUE(editor.isVisible());
    // The keys are typed and not set, because a line edit emits textEdited only for real input.
    QTest::keyClicks(editor.firstNameBox, QStringLiteral("Ann"));
    QTest::keyClicks(editor.lastNameBox, QStringLiteral("Lee"));
    EXPECT_EQ(editor.nameBox->text(), QStringLiteral("Ann Lee"));
    // The name no longer matches what first and last name give, so it counts as the user's own and
    // later typing leaves it alone.
    editor.nameBox->setText(QStringLiteral("Boss"));
    QTest::keyClicks(editor.lastNameBox, QStringLiteral("x"));
    EXPECT_EQ(editor.nameBox->text(), QStringLiteral("Boss"));

    // The number follows the phone until it is edited apart.
    QTest::keyClicks(editor.phoneBox, QStringLiteral("123"));
    EXPECT_EQ(editor.numberBox->text(), QStringLiteral("123"));
    editor.numberBox->setText(QStringLiteral("9"));
    QTest::keyClicks(editor.phoneBox, QStringLiteral("4"));
    EXPECT_EQ(editor.numberBox->text(), QStringLiteral("9"));

    // A contact whose name is its first name alone gets the last name added.
    ContactEntry bo = Contact("Bo", "5");
    // The name equals the first name with no last name yet, so it still counts as following, and
    // typing "Li" extends it.
    bo.firstname = QStringLiteral("Bo");
    editor.SetContact(bo);
    QTest::keyClicks(editor.lastNameBox, QStringLiteral("Li"));
    EXPECT_EQ(editor.nameBox->text(), QStringLiteral("Bo Li"));
}

TEST_F(ContactsTab, EditorAsksBeforeOverwritingAndEditsTheOneRecord)
{
    Open();
    // Two records with one number: only their identity tells them apart when one of them is
    // edited.
    page->StoreContact(Contact("Ann", "1"), true, true, nullptr, QString(), true);
    page->StoreContact(Contact("Ann's desk", "1"), true, true, nullptr, QString(), true);
    AddDlg& editor = *page->Editor();
    QString asked;
    // The observer refers to a local variable, so it is removed at the end of the test.
    MessageBox::setObserver([&](const QString& text) { asked = text; });

    // An empty number keeps the window open.
    page->OnCommand(32775);
    editor.OnOK();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(page->model->Count(), 2);

    // A new contact with a listed number: No stores nothing, Yes updates the two.
    editor.nameBox->setText(QStringLiteral("New"));
    // The spaces are trimmed before the lookup, so " 1 " is found to be the listed number 1.
    editor.numberBox->setText(QStringLiteral(" 1 "));
    MessageBox::setNextAnswer(QMessageBox::No);
    editor.OnOK();
    EXPECT_EQ(asked, QStringLiteral("Contact with the same number already exists. Do you want to overwrite?"));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(Names(), (QStringList{"Ann", "Ann's desk"}));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    editor.OnOK();
    EXPECT_FALSE(editor.isVisible());
    // Answering Yes writes the new data to both records with that number and adds no third one.
    EXPECT_EQ(Names(), (QStringList{"New", "New"}));

    // Editing one of them changes that one only, even though they share the number.
    Select({page->ListOrder()[1]});
    page->OnCommand(32783);
    // The pointer is taken before the rename, because sorting moves the record from the second
    // place to the first.
    ContactEntry* edited = page->ListOrder()[1];
    editor.nameBox->setText(QStringLiteral("Desk"));
    editor.presenceBox->setChecked(true);
    // Forgets the earlier question, so that the check below can only see a new one.
    asked.clear();
    editor.OnOK();
    EXPECT_TRUE(asked.isEmpty()) << "an unchanged number is not checked";
    EXPECT_EQ(Names(), (QStringList{"Desk", "New"}));
    EXPECT_EQ(page->ContactByUid(edited->uid)->name, QStringLiteral("Desk"));
    EXPECT_TRUE(page->ContactByUid(edited->uid)->presence);
    MessageBox::setObserver(nullptr);
}

TEST_F(ContactsTab, CallerNamesByExactKeyOrByTheFallback)
{
    Open();
    for (auto c : {Contact("Ann Lee", "12345678"), Contact("Short", "345"), Contact("Exact", "0012345678")})
        page->StoreContact(c, true, false, nullptr, QString(), true);
    // An exact match wins, although "12345678" also ends this number.
    EXPECT_EQ(page->FindNameByNumber(QStringLiteral("0012345678")), QStringLiteral("Exact"));
    page->DeleteContactItem(page->FindContactByNumber(QStringLiteral("0012345678")));
    // Without the exact contact, a listed number that ends the caller's number will do. Here it
    // starts after two digits, and the next lookup shows that three are still accepted. Four are
    // not.
    EXPECT_EQ(page->FindNameByNumber(QStringLiteral("0012345678")), QStringLiteral("Ann Lee"));
    // The free function is given no page, so this shows that the page has registered itself as the
    // source of names.
    EXPECT_EQ(FindContactName(QStringLiteral("0012345678")), QStringLiteral("Ann Lee")) << "through the hook";
    EXPECT_EQ(page->FindNameByNumber(QStringLiteral("00012345678")), QStringLiteral("Ann Lee"));
    EXPECT_EQ(page->FindNameByNumber(QStringLiteral("000012345678")), QString()) << "starts too far in";
    EXPECT_EQ(page->FindNameByNumber(QStringLiteral("1234567899")), QString()) << "does not end the text";
    // "345" does end this text, at position 2, but it is too short for the fallback. Otherwise a
    // short extension would name many unrelated callers.
    EXPECT_EQ(page->FindNameByNumber(QStringLiteral("12345")), QString()) << "three characters: exact only";
    EXPECT_EQ(page->FindNameByNumber(QStringLiteral("345")), QStringLiteral("Short"));
}

TEST_F(ContactsTab, PresenceOfADeletedContactIsIgnored)
{
    Open();
    ContactEntry bob = Contact("Bob", "2");
    bob.presence = true;
    page->StoreContact(bob, true, false, nullptr, QString(), true);
    // The uid is copied before the delete, since the contact must not be read through its pointer
    // afterwards.
    const std::uint64_t uid = page->ListOrder()[0]->uid;
    page->DeleteContactItem(page->ContactByUid(uid));
    EXPECT_EQ(page->ContactByUid(uid), nullptr);
    // A presence report can arrive after its contact is gone. An unknown uid gives false and
    // changes nothing.
    EXPECT_FALSE(contactsHooks().setPresence(uid, 4, false, QStringLiteral("Idle")));
}

namespace {

// The menu's entries as "text=id" ("text>" for a submenu, "-" for a separator), "!" before
// a disabled one.
QStringList MenuEntries(const QMenu& menu)
{
    QStringList entries;
    for (const QAction* a : menu.actions()) {
        // The number behind the equals sign is the command id kept in the action's data, the same
        // one that OnCommand takes.
        QString entry = a->isSeparator() ? QStringLiteral("-")
            : a->menu() ? a->text() + QStringLiteral(">")
                        : QStringLiteral("%1=%2").arg(a->text()).arg(a->data().toInt());
        if (!a->isEnabled())
            entry.prepend(u'!');
        entries << entry;
        // A submenu's entries follow their title, each indented by two spaces. The pattern matches
        // the start of a string, so deeper levels gain two more spaces at each return.
        if (a->menu())
            entries << MenuEntries(*a->menu()).replaceInStrings(QRegularExpression(QStringLiteral("^")), QStringLiteral("  "));
    }
    return entries;
}

} // namespace

TEST_F(ContactsTab, ContextMenuOffersTheContactsNumbers)
{
    Open();
    // Both settings decide which entries exist: with video enabled its entry appears, and with
    // messaging disabled there is none for messages.
    appSettings.disableVideo = false;
    appSettings.disableMessaging = true;
    // The phone repeats the number, so there is nothing to choose and Call stays a plain entry.
    // The mobile of the other contact differs, which turns Call into a submenu of both numbers.
    ContactEntry same = Contact("Same", "1");
    same.phone = QStringLiteral("1");
    ContactEntry mobile = Contact("Mobile", "2");
    mobile.mobile = QStringLiteral("22");
    page->StoreContact(same, false, true, nullptr, QString(), true);
    page->StoreContact(mobile, false, true, nullptr, QString(), true);

    // With nothing selected, the commands that act on a contact are disabled, while adding,
    // importing and exporting stay available.
    EXPECT_EQ(MenuEntries(*page->BuildMenu()),
              (QStringList{"!Call=32777", "!Video Call=32790", "-", "Add=32775", "!Edit=32783", "!Copy=32781",
                           "!Delete=32782", "-", "Import=32801", "Export=32804"}));
    Select({page->FindContactByNumber(QStringLiteral("1"))});
    EXPECT_EQ(MenuEntries(*page->BuildMenu()).mid(0, 2), (QStringList{"Call=32777", "Video Call=32790"}));
    ContactEntry* ringing = page->FindContactByNumber(QStringLiteral("2"));
    // The flag is set directly on the contact, in place of a real presence report. It puts the
    // pickup entry above the numbers.
    ringing->ringing = true;
    Select({ringing});
    EXPECT_EQ(MenuEntries(*page->BuildMenu()).mid(0, 5),
              (QStringList{"Call>", "  Call Pickup=32778", "  2=32777", "  22=32811", "Video Call=32790"}));
    // SetUp does not set this flag, so it is put back here for the tests that follow.
    appSettings.disableMessaging = false;
}

TEST_F(ContactsTab, AFailedSaveIsReportedAndTheFileKept)
{
    PutFile(ContactsPath(), "<contacts><contact name=\"Ann\" number=\"1\"/></contacts>");
    // The file is made read-only before the page opens it: loading still works, and only the save
    // fails.
    ASSERT_TRUE(QFile::setPermissions(ContactsPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    Open();
    QStringList logged;
    Log::setSink([&](int, const char*, const QString& text) { logged << text; });
    page->StoreContact(Contact("Bob", "2"), true, false, nullptr, QString(), true);
    // The sink refers to the local list and must be removed before that list is gone.
    Log::setSink(nullptr);
    EXPECT_EQ(page->model->Count(), 2) << "the list keeps the contact";
    // The old content has to survive whole: a file emptied before the failed write would lose Ann
    // as well.
    EXPECT_EQ(FileBytes(ContactsPath()), QByteArray("<contacts><contact name=\"Ann\" number=\"1\"/></contacts>"));
    EXPECT_FALSE(logged.filter(QStringLiteral("The contacts could not be saved")).isEmpty()) << qPrintable(logged.join(u'\n'));
}
