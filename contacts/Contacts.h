// Contacts: the contacts page of the main window. Its list is the store of the contacts
// (ContactsModel, shown through the sortable list); this class holds the store operations
// (Contacts.cpp), the page's commands and menu (ContactsCommands.cpp) and the presence
// subscriptions and name lookup (ContactsPresence.cpp).
#pragma once

#include "contacts/ContactEntry.h"
#include "main/CBaseDialog.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AddDlg;
class CListCtrl_SortItemsEx;
class ContactsModel;
class QLabel;
class QLineEdit;
class QMenu;

class Contacts : public CBaseDialog
{
    Q_OBJECT
public:
    explicit Contacts(QWidget* parent);
    ~Contacts() override;
    void OnInitDialog() override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    void OnCommand(int id) override;

    // ---- the store (Contacts.cpp) ------------------------------------------------------
    /// Fills the list from the contacts file, or migrates the old settings section when there
    /// is none; a damaged file is set aside and reported, and the list starts empty.
    void LoadContacts();
    /// Writes every contact to the file. @return false (reported) when it was not written
    bool SaveContacts();
    /// Adds the contact, or updates every contact whose number is matchNumber (or the
    /// contact's number). @return false only when the contact has no number at all
    bool StoreContact(ContactEntry contact, bool save, bool addOnly, const QStringList* fields,
                      const QString& matchNumber, bool sort);
    /// Updates the one listed record (the editor's contact, found by identity).
    bool StoreEditedContact(std::uint64_t uid, const ContactEntry& contact, const QStringList& fields);
    /// Adds one record at the top of the list. @return the listed record
    ContactEntry* InsertContact(const ContactEntry& contact, bool updateSubscription);
    /// Copies the chosen fields of source that differ into the listed record target.
    /// @return true when anything changed
    bool UpdateContact(ContactEntry& target, const ContactEntry& source, const QStringList* fields);
    /// Whether the filter hides the contact; with none, whether a filter is set.
    bool IsFiltered(const ContactEntry* contact = nullptr) const;
    /// The first contact (list order) with exactly this number, or null.
    ContactEntry* FindContactByNumber(const QString& number);
    /// Ends the record's subscription, removes it from the list and destroys it.
    void DeleteContactItem(ContactEntry* contact);
    /// Empties a set filter (the whole list shows again).
    void ClearFilter();
    /// The listed records in list order (the shown order, hidden rows last).
    std::vector<ContactEntry*> ListOrder() const;
    /// The record with this identity, or null (deleted meanwhile).
    ContactEntry* ContactByUid(std::uint64_t uid) const;
    /// The contacts file's path.
    static QString FilePath();

    // ---- presence and name lookup (ContactsPresence.cpp) ---------------------------------
    void SubscribeContact(ContactEntry& contact);
    void UnsubscribeContact(ContactEntry& contact);
    void SubscribeAll();
    void UnsubscribeAll();
    /// The name of the contact whose number's user part (or host) is text; else a contact
    /// whose key of four or more characters ends text and starts in its first four; else empty.
    QString FindNameByNumber(const QString& text);
    /// A buddy's report, from the main window. False when the record is gone or unsubscribed.
    bool SetPresence(std::uint64_t uid, int presenceState, bool ringing, const QString& info);
    /// One blink step. @return true while any contact rings
    bool BlinkRinging(bool blankPhase);
    bool subscriptionsOn = false;

    // ---- import, export and merge (ContactsImport.cpp) -------------------------------------
    using Incoming = std::vector<std::unique_ptr<ContactWithFields>>;
    enum class CsvResult { Read, CannotOpen, UnknownFormat };
    /// Reads a CSV address book (first row titles) into out, in file order; rows without a
    /// number, phone or mobile are dropped. UnknownFormat: no number, phone or mobile column.
    static CsvResult ParseCsvFile(const QString& path, Incoming& out, bool directory);
    /// Updates the contacts with an incoming record's number (only its fields), inserts the
    /// others; in directory mode only directory contacts take part, and those no record
    /// matched are removed. Saves when anything changed. @return whether anything changed
    bool MergeContacts(Incoming& incoming, bool directory);
    /// The users directory's merge, then the list sorted again.
    void MergeDirectory(Incoming& incoming);
    /// Writes every contact to path: CSV (UTF-8 with its mark) or a copy of the contacts file.
    bool ExportContactsTo(const QString& path, bool xml, QString* error);
    void ImportContacts();
    void ExportContacts();
    /// Tests: a function that gives the import file instead of the file dialog.
    static void SetImportPathProvider(std::function<QString()> provider);
    /// Tests: a function that gives the export file and its kind instead of the file dialog.
    static void SetExportPathProvider(std::function<QString(bool* xml)> provider);

    // ---- commands (ContactsCommands.cpp) -------------------------------------------------
    void DefaultAction();
    /// Calls (or opens a message tab for) the selected contact; kind 0 number, 1 phone, 2 mobile.
    void DoContactAction(bool call, bool video, int kind);
    /// The context menu for the selection (command ids in the actions' data).
    std::unique_ptr<QMenu> BuildMenu();
    /// The selected records, top to bottom as shown.
    std::vector<ContactEntry*> SelectedContacts() const;

    CListCtrl_SortItemsEx* list = nullptr;
    ContactsModel* model = nullptr;
    QLineEdit* filterBox = nullptr;
    /// The contact editor, a window of the page's own, built on first use.
    AddDlg* Editor();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Resort();
    void ReportFileProblem(const QString& text);
    void InstallHooks();
    void OnCallPickup();
    void OnDelete();
    void OnEdit(bool withSelection);
    void ShowMenu(const QPoint& globalPos);
    bool SingleModeBusy();

    QLabel* searchIcon = nullptr;
    AddDlg* editor = nullptr;
    /// Buddies of the subscribed records, by record identity.
    std::map<std::uint64_t, int> buddies;
    /// A damaged file that could not be moved aside: nothing may write over it.
    bool saveBlocked = false;
};
