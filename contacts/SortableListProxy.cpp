// The sortable list's comparison: start times by number, pinned rows first, texts by code unit.
#include "contacts/SortableListProxy.h"

#include <algorithm>

SortableListProxy::SortableListProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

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

bool SortableListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The proxy sorts descending by asking lessThan(right, left); pinned rows must still come
    // first, so their rule depends on the direction.
    const bool leftPinned = left.siblingAtColumn(0).data(SortableListRoles::Pinned).toBool();
    const bool rightPinned = right.siblingAtColumn(0).data(SortableListRoles::Pinned).toBool();
    if (leftPinned != rightPinned)
        return sortOrder() == Qt::AscendingOrder ? leftPinned : rightPinned;

    const QVariant leftKey = left.data(SortableListRoles::SortKey);
    if (leftKey.isValid())
        return leftKey.toLongLong() < right.data(SortableListRoles::SortKey).toLongLong();

    return CompareTexts(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString()) < 0;
}

void SortableListProxy::SetRowFilter(std::function<bool(int sourceRow)> filter)
{
    rowFilter = std::move(filter);
    RefreshFilter();
}

void SortableListProxy::RefreshFilter()
{
    invalidateFilter();
}

bool SortableListProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return !rowFilter || sourceParent.isValid() || rowFilter(sourceRow);
}
