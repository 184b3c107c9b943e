// Contacts: the page, its list and the store operations on the contacts.
#include "contacts/Contacts.h"

#include "contacts/AddDlg.h"
#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/ContactsFile.h"
#include "contacts/ContactsModel.h"
#include "main/CmainDlg.h"
#include "main/Icons.h"
#include "main/TestTrace.h"
#include "main/TimerIds.h"
#include "main/WindowHooks.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

// The attributes an update may take part in, in the order UpdateContact walks them.
bool Takes(const QStringList* fields, const char* name)
{
    // A null list lets every attribute take part; an empty one lets none.
    return !fields || fields->contains(QLatin1String(name));
}

} // namespace

Contacts::Contacts(QWidget* parent) : CBaseDialog(parent)
{
    setObjectName(QStringLiteral("pageContacts"));
    resize(240, 400);
    model = new ContactsModel(this);
    list = new CListCtrl_SortItemsEx(this);
    list->setObjectName(QStringLiteral("contactsList"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(16, 16));
    list->SetSourceModel(model);
    // The filter reads filterBox, which is created further down, so no row may reach the model
    // before the constructor is through.
    list->Proxy()->SetRowFilter([this](int row) { return !IsFiltered(model->At(row)); });
    searchIcon = new QLabel(this);
    searchIcon->setObjectName(QStringLiteral("contactsSearchIcon"));
    searchIcon->setPixmap(AppPixmap(181, 16));
    filterBox = new QLineEdit(this);
    filterBox->setObjectName(QStringLiteral("contactsFilter"));
}

AddDlg* Contacts::Editor()
{
    // Built when first asked for: its buttons' icons would have Qt load every image format
    // plugin while the main window is still being built.
    if (!editor)
        editor = new AddDlg(this);
    return editor;
}

Contacts::~Contacts()
{
    // The subscriptions end while the model and its records still exist; the child widgets and the
    // model go only after this body. Assigning empty hooks then drops the functions set there, so
    // none is left to be called once the page is gone.
    UnsubscribeAll();
    const ContactsHooks empty;
    contactsHooks() = empty;
}

void Contacts::OnInitDialog()
{
    const int w = width();
    const int h = height();
    const int row = 24;
    // On a page of 240 by 400 the list gets a height of 372, and the filter box starts at y 376,
    // 212 wide and 22 high, to the right of the icon.
    list->setGeometry(0, 0, w, h - row - 4);
    searchIcon->setGeometry(4, h - row + 2, 16, 16);
    filterBox->setGeometry(24, h - row, w - 28, row - 2);
    CBaseDialog::OnInitDialog();
    AddAnchor(list, 0, 0, 100, 100);
    AddAnchor(searchIcon, 0, 100, 0, 0);
    AddAnchor(filterBox, 0, 100, 100, 0);

    model->SetTitles({Translate(QStringLiteral("Name")), Translate(QStringLiteral("Number")),
                      Translate(QStringLiteral("Info"))});
    // A stored width of 0 or less counts as not set and gives the default.
    const int widths[] = {appSettings.contactsWidth0 > 0 ? appSettings.contactsWidth0 : 160,
                          appSettings.contactsWidth1 > 0 ? appSettings.contactsWidth1 : 100,
                          appSettings.contactsWidth2 > 0 ? appSettings.contactsWidth2 : 120};
    for (int i = 0; i < 3; ++i)
        list->header()->resizeSection(i, widths[i]);
    // Connected after the loop above, so restoring the widths starts no save. Otherwise a stored 0
    // shown as 160 would count as a change made by the user.
    connect(list->header(), &QHeaderView::sectionResized, this, [](int column, int, int width) {
        int* stored[] = {&appSettings.contactsWidth0, &appSettings.contactsWidth1, &appSettings.contactsWidth2};
        if (column < 0 || column > 2 || *stored[column] == width || !mainDialog)
            return;
        *stored[column] = width;
        // A drag reports many widths in a row; the new value goes into the settings at once and
        // the writing is left to the timer.
        mainDialog->SetTimer(IDT_SAVE_SETTINGS, 5000, true);
    });
    connect(filterBox, &QLineEdit::textChanged, this, [this] { list->Proxy()->RefreshFilter(); });
    connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            DefaultAction();
    });
    InstallHooks();
    // Comes last because loading needs the titles, the sort state and the filter handler:
    // SaveContacts, which a migration calls, clears the filter.
    LoadContacts();
}

QString Contacts::FilePath()
{
    return appSettings.dataDir + QLatin1String(ContactsFile::kFileName);
}

void Contacts::ReportFileProblem(const QString& text)
{
    Log::write(1, "mainDlg", text);
    TestTrace::note(QStringLiteral("contacts-error ") + text);
    // Without a main window the problem still reaches the log and the test trace.
    if (mainDialog) {
        mainDialog->UpdateStatus(text, 173, false);
        mainDialog->ShowTrayBalloon(Translate(QStringLiteral("Contacts")), text, QSystemTrayIcon::Warning);
    }
}

void Contacts::Resort()
{
    // A negative sortColumn means no column is chosen, and the list stays in its present order.
    // The arrow is set only when the sort reports success.
    if (list->sortColumn >= 0 && list->SortColumn(list->sortColumn, list->sortAscending))
        list->SetSortArrow(list->sortColumn, list->sortAscending);
}

void Contacts::LoadContacts()
{
    const QString path = FilePath();
    std::vector<ContactEntry> read;
    QString why;
    switch (ContactsFile::Read(path, read, &why)) {
    case ContactsFile::ReadResult::Read: {
        std::vector<std::unique_ptr<ContactEntry>> records;
        records.reserve(read.size());
        for (ContactEntry& contact : read) {
            // A record with an empty number is skipped even if it has a phone or mobile, so
            // CompleteContact can only fill the name here.
            if (contact.number.isEmpty() || !CompleteContact(contact))
                continue;
            contact.presenceState = 7;
            records.push_back(std::make_unique<ContactEntry>(contact));
        }
        model->InsertAllTop(std::move(records));
        break;
    }
    case ContactsFile::ReadResult::Damaged: {
        // The damaged bytes are kept: moved aside, or, when that fails, never written over.
        const QString aside = ContactsFile::SetAside(path);
        // An empty path means the damaged file is still in its place. From then on SaveContacts
        // refuses to write for as long as this page lives.
        saveBlocked = aside.isEmpty();
        ReportFileProblem(aside.isEmpty()
                              ? QStringLiteral("The contacts file %1 cannot be read (%2); contacts will not be saved")
                                    .arg(path, why)
                              : QStringLiteral("The contacts file could not be read (%1) and was kept as %2")
                                    .arg(why, aside));
        break;
    }
    case ContactsFile::ReadResult::Missing: {
        // The old settings section, kept until the new file is written and read back.
        IniFile ini(appSettings.iniFile);
        const QString section = QStringLiteral("Contacts");
        // The old values have the keys "0", "1", "2" and so on; the first missing or empty one
        // ends the loop.
        for (int i = 0;; ++i) {
            const QString value = ini.readString(section, QString::number(i)).left(255);
            if (value.isEmpty())
                break;
            ContactEntry contact;
            ParseLegacyContact(value, contact);
            // Add only, so two old contacts with the same number stay two records. Saving and
            // sorting are off for each one, as the single save below and the Resort at the end
            // cover them all. A value without a number is refused and dropped.
            StoreContact(contact, false, true, nullptr, QString(), false);
        }
        if (SaveContacts()) {
            std::vector<ContactEntry> check;
            // The old section is deleted only after the new file reads back with as many contacts
            // as the list holds. With 12 listed and 11 read back, the section stays and the
            // problem is reported.
            if (ContactsFile::Read(path, check) == ContactsFile::ReadResult::Read && int(check.size()) == model->Count()) {
                if (ini.sectionExists(section) && !ini.deleteSection(section))
                    Log::write(1, "mainDlg", QStringLiteral("The old contacts section could not be removed"));
            } else {
                ReportFileProblem(QStringLiteral("The contacts file %1 did not read back; the old contacts stay in the settings").arg(path));
            }
        }
        break;
    }
    }
    Resort();
}

// The proxy's rows come first, in their sorted order, then the records the filter hides, in model
// order. With A, B and C in the model and the view showing C, A, the result is C, A, B. The
// pointers belong to the model and are good only until their record is removed.
std::vector<ContactEntry*> Contacts::ListOrder() const
{
    std::vector<ContactEntry*> order;
    order.reserve(size_t(model->Count()));
    SortableListProxy* proxy = list->Proxy();
    const int shown = proxy->rowCount();
    for (int i = 0; i < shown; ++i)
        order.push_back(model->At(proxy->mapToSource(proxy->index(i, 0)).row()));
    if (shown < model->Count())
        for (int row = 0; row < model->Count(); ++row)
            if (list->ViewRowOf(row) < 0)
                order.push_back(model->At(row));
    return order;
}

bool Contacts::SaveContacts()
{
    // With the filter gone all rows are shown, so the file gets the whole list in its sorted order
    // instead of the hidden records at the end.
    ClearFilter();
    const QString path = FilePath();
    if (saveBlocked) {
        ReportFileProblem(QStringLiteral("The contacts were not saved: %1 cannot be read and is kept as it is").arg(path));
        return false;
    }
    const std::vector<ContactEntry*> order = ListOrder();
    const std::vector<const ContactEntry*> contacts(order.begin(), order.end());
    QString why;
    if (!ContactsFile::Write(path, contacts, &why)) {
        ReportFileProblem(QStringLiteral("The contacts could not be saved to %1: %2").arg(path, why));
        return false;
    }
    return true;
}

bool Contacts::IsFiltered(const ContactEntry* contact) const
{
    const QString filter = filterBox->text();
    if (filter.isEmpty())
        return false;
    if (!contact)
        return true;
    // Case-insensitive without a lower-cased copy of each contact: a keystroke over ten
    // thousand contacts stays quick.
    return !contact->name.contains(filter, Qt::CaseInsensitive) && !contact->number.contains(filter, Qt::CaseInsensitive);
}

// Clearing the box emits textChanged, and the handler connected in OnInitDialog has the proxy
// filter its rows again.
void Contacts::ClearFilter()
{
    if (!filterBox->text().isEmpty())
        filterBox->clear();
}

ContactEntry* Contacts::ContactByUid(std::uint64_t uid) const
{
    return model->ByUid(uid);
}

// The comparison is exact, with no trimming or address parsing. A caller should expect the side
// effect: the user's filter is emptied even when nothing is found.
ContactEntry* Contacts::FindContactByNumber(const QString& number)
{
    ClearFilter();
    for (ContactEntry* contact : ListOrder())
        if (contact->number == number)
            return contact;
    return nullptr;
}

bool Contacts::StoreContact(ContactEntry contact, bool save, bool addOnly, const QStringList* fields,
                            const QString& matchNumber, bool sort)
{
    if (!CompleteContact(contact))
        return false;
    if (save)
        ClearFilter();
    if (!addOnly) {
        // matchNumber lets a caller change the number itself: with "100" here and "200" in the
        // contact, each record numbered 100 becomes 200.
        const QString key = matchNumber.isEmpty() ? contact.number : matchNumber;
        bool matched = false;
        bool changed = false;
        for (int row = 0; row < model->Count(); ++row) {
            ContactEntry* target = model->At(row);
            if (target->number != key)
                continue;
            matched = true;
            // UpdateContact stands before the ||, so it runs for each matching record; the other
            // way round, the first change would stop the later records from being updated.
            changed = UpdateContact(*target, contact, fields) || changed;
        }
        // A match without any difference is still a success, but the file is not written and the
        // list is not sorted.
        if (matched) {
            if (save && changed)
                SaveContacts();
            if (sort && changed)
                Resort();
            return true;
        }
    }
    // An add-only insert leaves the subscriptions alone, which is what the migration in
    // LoadContacts uses.
    InsertContact(contact, !addOnly);
    if (save)
        SaveContacts();
    if (sort)
        Resort();
    return true;
}

bool Contacts::StoreEditedContact(std::uint64_t uid, const ContactEntry& contact, const QStringList& fields)
{
    ContactEntry* target = model->ByUid(uid);
    // The contact may have been deleted while the editor was open, or be a new one. It is then
    // stored by its number, which updates the records that have that number or adds one.
    if (!target)
        return StoreContact(contact, true, false, &fields, QString(), true);
    ContactEntry complete = contact;
    if (!CompleteContact(complete))
        return false;
    ClearFilter();
    // Only this record changes, even when others share its number. The copy is completed first, so
    // an emptied name is replaced before the fields are compared.
    if (UpdateContact(*target, complete, &fields)) {
        SaveContacts();
        Resort();
    }
    return true;
}

ContactEntry* Contacts::InsertContact(const ContactEntry& contact, bool updateSubscription)
{
    auto record = std::make_unique<ContactEntry>(contact);
    // The source may be a copy of a live record, and the copy takes its presence state and ringing
    // along; a new record starts with neither.
    record->presenceState = 7;
    record->ringing = false;
    ContactEntry* listed = model->InsertTop(std::move(record));
    // This has to follow the insertion: buddies are kept by uid, and the copy has none until the
    // model lists it.
    if (updateSubscription) {
        if (!listed->presence)
            UnsubscribeContact(*listed);
        else if (subscriptionsOn)
            SubscribeContact(*listed);
    }
    return listed;
}

bool Contacts::UpdateContact(ContactEntry& target, const ContactEntry& source, const QStringList* fields)
{
    bool changed = false;
    const int row = model->RowOf(&target);
    if (Takes(fields, "name") && target.name != source.name) {
        target.name = source.name;
        changed = true;
    }
    if (Takes(fields, "number") && target.number != source.number) {
        // The old subscription ends while target still has the old number, and the new one starts
        // after the number is replaced. The new presence wish is taken here too, so the presence
        // block further down finds no difference and does not subscribe twice. Going from 100
        // without presence to 200 with it subscribes once, to 200.
        if (target.presence)
            UnsubscribeContact(target);
        target.number = source.number;
        if (Takes(fields, "presence"))
            target.presence = source.presence;
        if (target.presence && subscriptionsOn)
            SubscribeContact(target);
        changed = true;
    }
    // The two arrays run in parallel: the field at index i is governed by the name at index i. A
    // new text field needs an entry at the same place in both, as the loop takes its length from
    // texts alone.
    QString ContactEntry::*texts[] = {&ContactEntry::firstname, &ContactEntry::lastname, &ContactEntry::phone,
                                      &ContactEntry::mobile,    &ContactEntry::email,    &ContactEntry::address,
                                      &ContactEntry::city,      &ContactEntry::state,    &ContactEntry::zip,
                                      &ContactEntry::comment,   &ContactEntry::id};
    const char* names[] = {"firstname", "lastname", "phone", "mobile", "email", "address",
                           "city",      "state",    "zip",   "comment", "id"};
    for (size_t i = 0; i < std::size(texts); ++i) {
        if (Takes(fields, names[i]) && target.*texts[i] != source.*texts[i]) {
            target.*texts[i] = source.*texts[i];
            changed = true;
        }
    }
    if (Takes(fields, "info") && target.info != source.info) {
        target.info = source.info;
        changed = true;
    }
    if (Takes(fields, "starred") && target.starred != source.starred) {
        target.starred = source.starred;
        changed = true;
    }
    if (Takes(fields, "presence") && target.presence != source.presence) {
        target.presence = source.presence;
        if (!target.presence)
            UnsubscribeContact(target);
        else if (subscriptionsOn)
            SubscribeContact(target);
        changed = true;
    }
    // One notice to the view covers all the fields changed above.
    if (changed)
        model->RowChanged(row);
    return changed;
}

void Contacts::DeleteContactItem(ContactEntry* contact)
{
    if (!contact)
        return;
    // Remove destroys the record, so the subscription has to end first, and the caller's pointer
    // is dead afterwards. Nothing is saved here; that is left to the caller.
    UnsubscribeContact(*contact);
    model->Remove(model->RowOf(contact));
}
