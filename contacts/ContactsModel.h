// The contacts list's rows: the records it owns, in list order, as a three-column table for
// the sortable list (name, number, info), with the presence and starred icons.
#pragma once

#include "contacts/ContactEntry.h"

#include <QAbstractTableModel>

#include <memory>
#include <unordered_map>
#include <vector>

class ContactsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ContactsModel(QObject* parent = nullptr);
    ~ContactsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    ContactEntry* At(int row) const { return rows[size_t(row)].get(); }
    int Count() const { return int(rows.size()); }
    /// The listed record with this identity, or null.
    ContactEntry* ByUid(std::uint64_t uid) const;
    /// The row of a record, or -1.
    int RowOf(const ContactEntry* contact) const;

    /// Takes a record into the list at the top and gives it its identity.
    ContactEntry* InsertTop(std::unique_ptr<ContactEntry> contact);
    /// Takes many records at once (a load); the first of them ends up on top.
    void InsertAllTop(std::vector<std::unique_ptr<ContactEntry>> contacts);
    /// Removes the row and destroys its record.
    void Remove(int row);
    /// The row's texts or image changed.
    void RowChanged(int row);
    /// Column titles (translated by the tab).
    void SetTitles(const QStringList& titles);

    /// While set, ringing contacts show the blink frame.
    void SetBlankPhase(bool blank);

private:
    std::uint64_t NextUid() { return ++lastUid; }

    std::vector<std::unique_ptr<ContactEntry>> rows;
    std::unordered_map<std::uint64_t, ContactEntry*> byUid;
    std::uint64_t lastUid = 0;
    QStringList titles;
    bool blankPhase = false;
};
