// The contacts list's rows.
#include "contacts/ContactsModel.h"

#include "contacts/SortableListProxy.h"
#include "main/Icons.h"

#include <algorithm>
#include <array>

namespace {

// Icon resources by list image: the blink frame, states 1 to 7, then the starred set.
constexpr std::array<int, 15> kImageIcons = {153, 177, 173, 152, 174, 202, 154, 160,
                                             227, 228, 229, 230, 231, 232, 233};

// Loads each icon on first use and keeps it for later calls. Clamping comes before any indexing,
// so -1 gives image 0 and 20 gives image 14 instead of reading past the arrays.
const QIcon& ImageIcon(int image)
{
    static std::array<QIcon, 15> icons;
    image = std::clamp(image, 0, 14);
    if (icons[size_t(image)].isNull())
        icons[size_t(image)] = AppIcon(kImageIcons[size_t(image)]);
    return icons[size_t(image)];
}

} // namespace

ContactsModel::ContactsModel(QObject* parent) : QAbstractTableModel(parent) {}

ContactsModel::~ContactsModel() = default;

int ContactsModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so any valid parent must report none.
    return parent.isValid() ? 0 : int(rows.size());
}

int ContactsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant ContactsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows.size()))
        return {};
    const ContactEntry& c = *rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return c.name;
        case 1: return c.number;
        case 2: return c.info;
        default: return {};
        }
    case Qt::DecorationRole:
        // Image 0 replaces the normal one only while the blank phase is on and this contact is
        // ringing; other rows ignore the phase.
        if (index.column() == 0)
            return ImageIcon(blankPhase && c.ringing ? 0 : c.Image());
        return {};
    case SortableListRoles::Pinned:
        return index.column() == 0 ? QVariant(c.starred) : QVariant();
    default:
        return {};
    }
}

QVariant ContactsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return titles.value(section);
    return {};
}

// Remove takes the entry out and NextUid counts only upwards, so the identity of a removed record
// gives null and not some later contact. Code that outlives a record can therefore keep its uid
// instead of a pointer.
ContactEntry* ContactsModel::ByUid(std::uint64_t uid) const
{
    const auto it = byUid.find(uid);
    return it == byUid.end() ? nullptr : it->second;
}

// Compares addresses without following the pointer, in a linear scan.
int ContactsModel::RowOf(const ContactEntry* contact) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == contact)
            return int(i);
    return -1;
}

ContactEntry* ContactsModel::InsertTop(std::unique_ptr<ContactEntry> contact)
{
    contact->uid = NextUid();
    // Taken before the move, which leaves contact null. The address stays valid when rows grows,
    // because the vector moves only the owning pointers.
    ContactEntry* record = contact.get();
    beginInsertRows(QModelIndex(), 0, 0);
    rows.insert(rows.begin(), std::move(contact));
    byUid.emplace(record->uid, record);
    endInsertRows();
    return record;
}

void ContactsModel::InsertAllTop(std::vector<std::unique_ptr<ContactEntry>> contacts)
{
    if (contacts.empty())
        return;
    // A single reset replaces one insert signal per record, at the price that attached views drop
    // their selection.
    beginResetModel();
    for (auto& contact : contacts) {
        contact->uid = NextUid();
        byUid.emplace(contact->uid, contact.get());
    }
    // Each inserted at the top: the last one read ends up first, as one by one.
    std::reverse(contacts.begin(), contacts.end());
    rows.insert(rows.begin(), std::make_move_iterator(contacts.begin()), std::make_move_iterator(contacts.end()));
    endResetModel();
}

void ContactsModel::Remove(int row)
{
    // Accepts the -1 that RowOf returns for an unlisted record and does nothing.
    if (row < 0 || row >= int(rows.size()))
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // The uid is read from the record, so this must come before the row is erased and the record
    // destroyed.
    byUid.erase(rows[size_t(row)]->uid);
    rows.erase(rows.begin() + row);
    endRemoveRows();
}

void ContactsModel::RowChanged(int row)
{
    if (row >= 0 && row < int(rows.size()))
        emit dataChanged(index(row, 0), index(row, 2));
}

void ContactsModel::SetTitles(const QStringList& newTitles)
{
    titles = newTitles;
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

// Repaints only the icon cells of ringing rows, as no other cell depends on the phase. A contact
// that stops ringing is skipped here and needs RowChanged to get its normal icon back.
void ContactsModel::SetBlankPhase(bool blank)
{
    blankPhase = blank;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->ringing)
            emit dataChanged(index(int(i), 0), index(int(i), 0), {Qt::DecorationRole});
}
