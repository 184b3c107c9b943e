// The call-log rows and their texts.
#include "contacts/CallLogModel.h"

#include "contacts/SortableListProxy.h"
#include "main/Icons.h"
#include "settings/LanguagePack.h"
#include "settings/SipAddress.h"

#include <ctime>

// Keeps the call-log entries as table rows and gives the views their texts, icons and sort keys.
// Each row owns its entry and caches the time and duration texts; Format fills both when Reset or
// Insert brings a row in, so data() only looks them up. Code that alters an entry through Entry()
// has to call EntryChanged afterwards, because the model does not notice the change by itself.
// RefreshTimes renews the time texts once the date has moved on. Row numbers here are the model's
// own, not those of a sorted view.
QString FormatCallTime(qint64 time, qint64 now)
{
    const std::time_t when = static_cast<std::time_t>(time);
    const std::time_t today = static_cast<std::time_t>(now);
    std::tm local{};
    std::tm current{};
    if (!localtime_r(&when, &local) || !localtime_r(&today, &current))
        return QString::number(time);
    // All three fields count, as the day of the month alone would match 5 March with 5 April. At
    // 00:10 a call from 23:50 already gets the full date.
    const bool sameDay = local.tm_year == current.tm_year && local.tm_mon == current.tm_mon
        && local.tm_mday == current.tm_mday;
    char buffer[128];
    // strftime returns 0 when the text does not fit and leaves the buffer undefined; passing n on
    // then yields an empty string.
    const size_t n = std::strftime(buffer, sizeof buffer, sameDay ? "%X" : "%c", &local);
    return QString::fromLocal8Bit(buffer, qsizetype(n));
}

CallLogModel::CallLogModel(QObject* parent) : QAbstractTableModel(parent)
{
    icons[CallLogEntry::Outgoing] = AppIcon(157);
    icons[CallLogEntry::Incoming] = AppIcon(155);
    icons[CallLogEntry::Missed] = AppIcon(156);
}

CallLogModel::~CallLogModel() = default;

int CallLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

int CallLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows.size()))
        return {};
    const Row& row = rows[size_t(index.row())];
    const CallLogEntry& entry = *row.entry;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn: return entry.name;
        case NumberColumn: return entry.number;
        case TimeColumn: return row.timeText;
        case DurationColumn: return row.durationText;
        case InfoColumn: return entry.info;
        default: return {};
        }
    case Qt::DecorationRole:
        if (index.column() == NameColumn && entry.type >= 0 && entry.type <= 2)
            return icons[entry.type];
        return {};
    case SortableListRoles::SortKey:
        // The time column sorts by the start time, not by its text.
        if (index.column() == TimeColumn)
            return entry.time;
        return {};
    default:
        return {};
    }
}

QVariant CallLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[ColumnCount] = {"Name", "Number", "Time", "Duration", "Info"};
    return section >= 0 && section < ColumnCount ? Translate(QString::fromLatin1(titles[section])) : QVariant();
}

void CallLogModel::Format(Row& row, qint64 now) const
{
    row.timeText = FormatCallTime(row.entry->time, now);
    row.durationText = FormatDuration(row.entry->duration, false);
}

void CallLogModel::Reset(std::vector<std::unique_ptr<CallLogEntry>> entries, qint64 now)
{
    beginResetModel();
    rows.clear();
    rows.reserve(entries.size());
    for (auto& entry : entries) {
        Row row{std::move(entry), {}, {}};
        Format(row, now);
        rows.push_back(std::move(row));
    }
    endResetModel();
}

void CallLogModel::Insert(int row, std::unique_ptr<CallLogEntry> entry, qint64 now)
{
    // Clamped before beginInsertRows, so the announced and the real position agree: with three
    // rows, -1 becomes 0 and 9 becomes 3, which appends.
    row = std::clamp(row, 0, int(rows.size()));
    Row added{std::move(entry), {}, {}};
    Format(added, now);
    beginInsertRows({}, row, row);
    rows.insert(rows.begin() + row, std::move(added));
    endInsertRows();
}

void CallLogModel::Remove(int row)
{
    if (row < 0 || row >= int(rows.size()))
        return;
    beginRemoveRows({}, row, row);
    // Erasing the row destroys its entry, so pointers obtained from Entry() for it dangle from
    // here on.
    rows.erase(rows.begin() + row);
    endRemoveRows();
}

CallLogEntry* CallLogModel::Entry(int row) const
{
    return row >= 0 && row < int(rows.size()) ? rows[size_t(row)].entry.get() : nullptr;
}

void CallLogModel::EntryChanged(int row)
{
    if (row < 0 || row >= int(rows.size()))
        return;
    // Of the cached texts only the duration is renewed; name, number, type and info are read from
    // the entry whenever a view asks.
    rows[size_t(row)].durationText = FormatDuration(rows[size_t(row)].entry->duration, false);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void CallLogModel::RefreshTimes(qint64 now)
{
    for (Row& row : rows)
        row.timeText = FormatCallTime(row.entry->time, now);
    if (!rows.empty())
        emit dataChanged(index(0, TimeColumn), index(int(rows.size()) - 1, TimeColumn), {Qt::DisplayRole});
}

int CallLogModel::FindCallId(const QString& callId) const
{
    // Entries parsed from the settings file carry no Call-ID, so an empty one would match the
    // first of them.
    if (callId.isEmpty())
        return -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].entry->sipCallId == callId)
            return int(i);
    return -1;
}
