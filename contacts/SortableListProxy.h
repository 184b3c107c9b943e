// The sort and filter layer between a list's own model and its view: the comparison rules of
// the call log and the contacts list, and an optional row filter.
#pragma once

#include <QSortFilterProxyModel>

#include <functional>
#include <vector>

namespace SortableListRoles {
/// A column whose cells answer this role with a number sorts by it (signed, 64-bit) instead of
/// by its text: the call log's time column gives the call's start time.
constexpr int SortKey = Qt::UserRole + 100;
/// A row whose first cell answers true comes before every row that answers false, in both
/// directions: the contacts list's starred contacts.
constexpr int Pinned = Qt::UserRole + 101;
} // namespace SortableListRoles

class SortableListProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    /// Texts compare by their first this many characters.
    static constexpr int kCompareLength = 255;

    explicit SortableListProxy(QObject* parent = nullptr);

    /// Compares two texts code unit by code unit (unsigned 16-bit, case-sensitive) over their
    /// first kCompareLength characters: negative, zero or positive.
    static int CompareTexts(QStringView first, QStringView second);

    /// Rows for which the filter returns false are hidden; an empty function shows every row.
    void SetRowFilter(std::function<bool(int sourceRow)> filter);
    /// Applies the row filter again after what it depends on changed.
    void RefreshFilter();

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // What one row compares by, read once per sort instead of once per comparison.
    struct SortKeys {
        bool pinned = false;
        bool numeric = false;
        qint64 number = 0;
        QString text;
    };
    SortKeys KeysOf(const QModelIndex& sourceIndex) const;
    bool Less(const SortKeys& left, const SortKeys& right) const;
    /// Reads every row's keys of column for the comparisons that follow (nothing for -1).
    void FillSortCache(int column);
    void DropSortCache();

    std::function<bool(int)> rowFilter;
    std::vector<SortKeys> sortCache;  // by source row, filled only while sort() runs
    bool sortCacheValid = false;
};
