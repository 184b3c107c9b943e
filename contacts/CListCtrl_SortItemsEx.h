// The report-view list of the call-log and contacts pages: full-row selection, movable columns,
// tool tips for cut cell texts, and sorting by a click on a column header, marked in the header.
#pragma once

#include "contacts/SortableListProxy.h"

#include <QList>
#include <QTreeView>

class CListCtrl_SortItemsEx : public QTreeView
{
    Q_OBJECT
public:
    explicit CListCtrl_SortItemsEx(QWidget* parent = nullptr);

    /// The list's own rows; the view shows them through its sort proxy.
    void SetSourceModel(QAbstractItemModel* model);
    QAbstractItemModel* SourceModel() const;
    SortableListProxy* Proxy() const { return proxy; }

    /// Sorts all rows by the column (-1: the model's own order); returns true.
    bool SortColumn(int column, bool ascending);
    /// Marks the column in the header (-1: no column marked).
    void SetSortArrow(int column, bool ascending);

    /// The source row shown at a view index, or -1.
    int SourceRow(const QModelIndex& viewIndex) const;
    /// The source rows of the selected items, top to bottom.
    QList<int> SelectedSourceRows() const;
    /// The source row of the first selected item (top-most), or -1.
    int FirstSelectedSourceRow() const;
    /// The view row showing a source row, or -1 when it is hidden.
    int ViewRowOf(int sourceRow) const;

    /// The full text of a cell when the column is too narrow to show it whole, else empty.
    QString CutText(const QModelIndex& viewIndex) const;

    /// The column and direction of the last sort; the owner may preset them.
    int sortColumn = -1;
    bool sortAscending = false;

signals:
    /// A header click, after the list has sorted itself by it.
    void columnClicked(int column);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void OnColumnClick(int column);

    SortableListProxy* proxy;
};
