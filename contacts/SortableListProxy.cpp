// The sortable list's comparison: start times by number, pinned rows first, texts by code unit.
#include "contacts/SortableListProxy.h"

#include <algorithm>

SortableListProxy::SortableListProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    // Source changes now re-sort rows by themselves. Those comparisons happen outside sort(),
    // where lessThan has no cache and reads the model.
    setDynamicSortFilter(true);
}

// The first differing code unit decides, so "Z" (90) comes before "a" (97). If one text is the
// start of the other, the shorter comes first.
int SortableListProxy::CompareTexts(QStringView first, QStringView second)
{
    first = first.left(kCompareLength);
    second = second.left(kCompareLength);
    const qsizetype common = std::min(first.size(), second.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t a = first[i].unicode();
        const char16_t b = second[i].unicode();
        if (a != b)
            return a < b ? -1 : 1;
    }
    return first.size() == second.size() ? 0 : (first.size() < second.size() ? -1 : 1);
}

SortableListProxy::SortKeys SortableListProxy::KeysOf(const QModelIndex& index) const
{
    SortKeys keys;
    // The pin is read from the first column whichever column is being sorted.
    keys.pinned = index.siblingAtColumn(0).data(SortableListRoles::Pinned).toBool();
    const QVariant number = index.data(SortableListRoles::SortKey);
    keys.numeric = number.isValid();
    // Only the key that will be compared is read.
    if (keys.numeric)
        keys.number = number.toLongLong();
    else
        keys.text = index.data(Qt::DisplayRole).toString().left(kCompareLength);
    return keys;
}

bool SortableListProxy::Less(const SortKeys& left, const SortKeys& right) const
{
    // The proxy sorts descending by asking lessThan(right, left); pinned rows must still come
    // first, so their rule depends on the direction.
    if (left.pinned != right.pinned)
        return sortOrder() == Qt::AscendingOrder ? left.pinned : right.pinned;
    // Only the left side is asked, so the cells of a column must either all give a number or all
    // give none.
    if (left.numeric)
        return left.number < right.number;
    return CompareTexts(left.text, right.text) < 0;
}

bool SortableListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The cache is indexed by source row and holds top-level rows only. Anything it does not cover
    // is read from the model, with the same result but more slowly.
    if (sortCacheValid && !left.parent().isValid() && size_t(left.row()) < sortCache.size()
        && size_t(right.row()) < sortCache.size())
        return Less(sortCache[size_t(left.row())], sortCache[size_t(right.row())]);
    return Less(KeysOf(left), KeysOf(right));
}

void SortableListProxy::FillSortCache(int column)
{
    QAbstractItemModel* source = sourceModel();
    // For column -1 or a missing source the cache stays invalid and lessThan works without it.
    if (source && column >= 0 && column < source->columnCount()) {
        const int rows = source->rowCount();
        sortCache.clear();
        sortCache.reserve(size_t(rows));
        for (int row = 0; row < rows; ++row)
            sortCache.push_back(KeysOf(source->index(row, column)));
        sortCacheValid = true;
    }
}

void SortableListProxy::DropSortCache()
{
    // Keys are kept no longer than one operation; after a change in the model they would order
    // rows by old values.
    sortCacheValid = false;
    sortCache.clear();
}

void SortableListProxy::sort(int column, Qt::SortOrder order)
{
    FillSortCache(column);
    QSortFilterProxyModel::sort(column, order);
    DropSortCache();
}

void SortableListProxy::SetRowFilter(std::function<bool(int sourceRow)> filter)
{
    rowFilter = std::move(filter);
    RefreshFilter();
}

void SortableListProxy::RefreshFilter()
{
    // Rows the filter shows again are sorted in by comparisons too.
    FillSortCache(sortColumn());
    // Must run between filling and dropping, as the comparisons happen inside this call.
    invalidateFilter();
    DropSortCache();
}

bool SortableListProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // The filter is asked about top-level rows only; child rows always pass.
    return !rowFilter || sourceParent.isValid() || rowFilter(sourceRow);
}
