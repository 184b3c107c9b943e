// Contacts: the CSV import, the CSV and XML exports and the merge of incoming contacts (the
// import's and the users directory's).
#include "contacts/Contacts.h"

#include "contacts/CCSVFile.h"
#include "contacts/ExportPath.h"
#include "contacts/ContactsFile.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Moves contacts between the list and outside files, and merges incoming records into the list. An
// import gets a path from a provider or a dialog, parses the CSV into records that remember which
// fields they carried, and merges them by number; directory updates enter at the same merge, which
// then also deletes. An export writes either the XML contacts file or CSV rows built from the
// list. The two path providers are static and therefore shared by all Contacts objects.
std::function<QString()>& importPathProvider()
{
    static std::function<QString()> provider;
    return provider;
}

// The provider returns the path and reports the chosen format through the bool pointer: true for
// XML, false for CSV.
std::function<QString(bool*)>& exportPathProvider()
{
    static std::function<QString(bool*)> provider;
    return provider;
}

// One importable field. Exactly one of text and flag is set, and ParseCsvFile tests text to choose
// between copying the cell and comparing it with "1". The rows' positions matter, because the
// check for a number column uses fixed indexes into the table.
struct CsvField {
    const char* name;
    QString ContactEntry::*text;
    bool ContactEntry::*flag;
    std::initializer_list<const char*> titles;
};

// The import's columns: each field takes the leftmost column with one of its titles.
const CsvField kCsvFields[] = {
    {"name", &ContactEntry::name, nullptr, {"Name"}},
    {"number", &ContactEntry::number, nullptr, {"Number", "Primary Phone", "phone"}},
    {"firstname", &ContactEntry::firstname, nullptr, {"First Name", "Given Name", "first_name"}},
    {"lastname", &ContactEntry::lastname, nullptr, {"Last Name", "Family Name", "last_name"}},
    {"phone", &ContactEntry::phone, nullptr, {"Phone Number", "Home Phone", "Phone 2 - Value", "home_number"}},
    {"mobile", &ContactEntry::mobile, nullptr, {"Mobile Number", "Mobile Phone", "Phone 1 - Value", "mobile_number"}},
    {"email", &ContactEntry::email, nullptr, {"E-mail Address", "E-mail 1 - Value", "email"}},
    {"address", &ContactEntry::address, nullptr, {"Address", "Home Address"}},
    {"city", &ContactEntry::city, nullptr, {"City", "Home City"}},
    {"state", &ContactEntry::state, nullptr, {"State", "Home State"}},
    {"zip", &ContactEntry::zip, nullptr, {"Postal Code", "Home Postal Code"}},
    {"comment", &ContactEntry::comment, nullptr, {"Comment", "Notes"}},
    {"id", &ContactEntry::id, nullptr, {"Id"}},
    {"info", &ContactEntry::info, nullptr, {"Info"}},
    {"presence", nullptr, &ContactEntry::presence, {"Presence"}},
    {"directory", nullptr, &ContactEntry::directory, {"Directory"}},
    {"starred", nullptr, &ContactEntry::starred, {"Starred"}},
};

// The order must match the header row in ExportContactsTo. Those headings are also the first
// titles in kCsvFields, so an exported file can be imported again with its columns recognised.
QStringList ExportRow(const ContactEntry& c)
{
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    return {c.name, c.number, c.firstname, c.lastname, c.phone, c.mobile, c.email, c.address, c.city,
            c.state, c.zip, c.comment, c.id, c.info, flag(c.presence), flag(c.directory), flag(c.starred)};
}

} // namespace

// Replaces the file dialog as the source of the path. An empty function brings the dialog back,
// and a provider that returns an empty path cancels the import.
void Contacts::SetImportPathProvider(std::function<QString()> provider)
{
    importPathProvider() = std::move(provider);
}

void Contacts::SetExportPathProvider(std::function<QString(bool* xml)> provider)
{
    exportPathProvider() = std::move(provider);
}

// Appends the accepted rows to out. Nothing is appended unless the file opens and its header has a
// column for number, phone or mobile.
Contacts::CsvResult Contacts::ParseCsvFile(const QString& path, Incoming& out, bool directory)
{
    CCSVFile csv;
    csv.codePage = CStdioFileEx::kUtf8;
    if (!csv.Open(path, CStdioFileEx::modeRead))
        return CsvResult::CannotOpen;
    QStringList header;
    csv.ReadRow(header);
    int column[std::size(kCsvFields)];
    for (size_t f = 0; f < std::size(kCsvFields); ++f) {
        column[f] = -1;
        // Columns are the outer loop and titles the inner one, so position in the file beats the
        // order of the titles. With the header "Phone,Number", the number field takes column 0,
        // since "phone" is one of its titles and case is ignored. A field without a column stays
        // at -1.
        for (int c = 0; c < header.size() && column[f] < 0; ++c)
            for (const char* title : kCsvFields[f].titles)
                if (header[c].compare(QLatin1String(title), Qt::CaseInsensitive) == 0) {
                    column[f] = c;
                    break;
                }
    }
    // number, phone and mobile are fields 1, 4 and 5.
    if (column[1] < 0 && column[4] < 0 && column[5] < 0)
        return CsvResult::UnknownFormat;
    QStringList row;
    while (csv.ReadRow(row)) {
        auto record = std::make_unique<ContactWithFields>();
        // Set before the cells are read, so a "Directory" column in the file overrides the
        // caller's value.
        record->directory = directory;
        for (size_t f = 0; f < std::size(kCsvFields); ++f) {
            // A row may be shorter than the header. Its absent cells are left out of fields as
            // well, which keeps "not supplied" distinct from "supplied but empty" when the merge
            // passes fields to UpdateContact.
            if (column[f] < 0 || column[f] >= row.size())
                continue;
            const CsvField& field = kCsvFields[f];
            record->fields.append(QLatin1String(field.name));
            const QString& cell = row[column[f]];
            if (field.text)
                (*record).*field.text = cell;
            else
                (*record).*field.flag = cell == u"1";
        }
        // Runs after all the cells are in place, as it judges the whole record; a row it rejects
        // is dropped without ending the import.
        if (CompleteContact(*record))
            out.push_back(std::move(record));
    }
    return CsvResult::Read;
}

// Pairs list items with incoming records by exactly equal number, then inserts the records that
// found no partner. With directory set, the list's other contacts are neither updated nor deleted,
// and directory contacts missing from incoming are removed, so an empty incoming list removes all
// of them. Returns whether anything changed; sorting is left to the caller.
bool Contacts::MergeContacts(Incoming& incoming, bool directory)
{
    ClearFilter();
    bool changed = false;
    for (ContactEntry* item : ListOrder()) {
        if (directory && !item->directory)
            continue;
        bool matched = false;
        // The search goes on after a match, so when two records share a number both are applied to
        // the item, the later one last.
        for (const std::unique_ptr<ContactWithFields>& record : incoming) {
            if (record->number != item->number)
                continue;
            record->matched = true;
            matched = true;
            // UpdateContact stands first on purpose: with changed on the left, || would skip the
            // update once anything had changed.
            changed = UpdateContact(*item, *record, &record->fields) || changed;
        }
        if (directory && !matched) {
            DeleteContactItem(item);
            changed = true;
        }
    }
    for (const std::unique_ptr<ContactWithFields>& record : incoming) {
        if (record->matched)
            continue;
        InsertContact(*record, true);
        changed = true;
    }
    // One save covers the whole merge, and a merge that changes nothing leaves the file alone.
    if (changed)
        SaveContacts();
    return changed;
}

void Contacts::MergeDirectory(Incoming& incoming)
{
    if (MergeContacts(incoming, true))
        Resort();
}

void Contacts::ImportContacts()
{
    QString path;
    if (importPathProvider()) {
        path = importPathProvider()();
    } else {
        QFileDialog dialog(this, QString(), QString(), Translate(QStringLiteral("CSV Files")) + QStringLiteral(" (*.csv)"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().first();
    }
    // Also covers a provider that returned nothing; the filter and the list are still untouched
    // here.
    if (path.isEmpty())
        return;
    ClearFilter();
    Incoming incoming;
    switch (ParseCsvFile(path, incoming, false)) {
    case CsvResult::CannotOpen:
        Log::write(1, "mainDlg", QStringLiteral("The import file cannot be opened: ") + path);
        return;
    case CsvResult::UnknownFormat:
        MessageBox::show(Translate(QStringLiteral("Unknown format")), QMessageBox::Ok, QMessageBox::NoIcon,
                         QMessageBox::NoButton, this);
        return;
    case CsvResult::Read:
        break;
    }
    // Reached when the header was recognised but no row was accepted.
    if (incoming.empty())
        return;
    MergeContacts(incoming, false);
    Resort();
}

// The XML branch copies the stored file rather than the list, so it delivers what was last saved.
// The CSV branch always writes the list as it is in memory.
bool Contacts::ExportContactsTo(const QString& path, bool xml, QString* error)
{
    if (xml) {
        // A copy of the contacts file, byte for byte; the list itself while there is none.
        QByteArray bytes;
        QFile source(FilePath());
        if (source.open(QIODevice::ReadOnly)) {
            bytes = source.readAll();
        } else {
            const std::vector<ContactEntry*> order = ListOrder();
            bytes = ContactsFile::Serialize(std::vector<const ContactEntry*>(order.begin(), order.end()));
        }
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target only in commit. A failed
        // open or a short write skips commit, so an existing file at path stays as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            if (error)
                *error = file.errorString();
            return false;
        }
        return true;
    }
    ClearFilter();
    CCSVFile csv;
    csv.codePage = CStdioFileEx::kUtf8;
    if (!csv.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite, error))
        return false;
    bool written = csv.WriteRow({QStringLiteral("Name"), QStringLiteral("Number"), QStringLiteral("First Name"),
                                 QStringLiteral("Last Name"), QStringLiteral("Phone Number"), QStringLiteral("Mobile Number"),
                                 QStringLiteral("E-mail Address"), QStringLiteral("Address"), QStringLiteral("City"),
                                 QStringLiteral("State"), QStringLiteral("Postal Code"), QStringLiteral("Comment"),
                                 QStringLiteral("Id"), QStringLiteral("Info"), QStringLiteral("Presence"),
                                 QStringLiteral("Directory"), QStringLiteral("Starred")});
    for (const ContactEntry* contact : ListOrder()) {
        if (!written)
            break;
        written = csv.WriteRow(ExportRow(*contact));
    }
    // The reason is fetched before Close, while it still describes the failed write.
    if (!written && error)
        *error = csv.ErrorString();
    // The file is closed even after a failed write, but then without the error pointer, so Close
    // cannot replace the first reason. After good writes a failing Close still makes the export
    // fail.
    const bool closed = csv.Close(written ? error : nullptr);
    return written && closed;
}

void Contacts::ExportContacts()
{
    bool xml = false;
    QString path;
    if (exportPathProvider()) {
        path = exportPathProvider()(&xml);
    } else {
        path = ChooseExportPath(this, QStringLiteral("Contacts"), &xml);
    }
    if (path.isEmpty())
        return;
    // Only a name without a suffix is extended: "list" becomes "list.xml" or "list.csv", while
    // "list.old" is kept. The format follows the xml flag, not the suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += xml ? QStringLiteral(".xml") : QStringLiteral(".csv");
    QString error;
    // Unlike a silent skip, the user learns that the file was not written.
    if (!ExportContactsTo(path, xml, &error))
        MessageBox::show(Translate(QStringLiteral("Cannot write the file %1: %2")).arg(path, error), QMessageBox::Ok,
                         QMessageBox::Warning, QMessageBox::NoButton, this);
}
