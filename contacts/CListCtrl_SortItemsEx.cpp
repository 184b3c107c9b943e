// The sortable report list: header clicks, sort marks and tool tips for cut texts.
#include "contacts/CListCtrl_SortItemsEx.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QStyleOptionViewItem>
#include <QToolTip>

#include <algorithm>

// Shows a flat table through a sort proxy, so the row numbers of the view and of the source model
// differ, and the row methods translate between them. A header click runs through OnColumnClick,
// which updates sortColumn and sortAscending, sorts the proxy, marks the header and then emits
// columnClicked. SortColumn and SetSortArrow do their single step without touching those two
// fields, so an owner that calls them directly has to set the fields itself for the next click to
// toggle correctly. Tool tips take their text from CutText, which measures a cell as the style
// would draw it.
CListCtrl_SortItemsEx::CListCtrl_SortItemsEx(QWidget* parent) : QTreeView(parent), proxy(new SortableListProxy(this))
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);   // keeps ten thousand rows quick to lay out
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(false);     // the list sorts itself on header clicks, see OnColumnClick

    QHeaderView* head = header();
    head->setSectionsMovable(true);
    head->setFirstSectionMovable(true);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(false);
    head->setStretchLastSection(false);
    connect(head, &QHeaderView::sectionClicked, this, &CListCtrl_SortItemsEx::OnColumnClick);

    // The view is given the proxy once. SetSourceModel later changes the rows beneath it, and the
    // view keeps the same selection model.
    QTreeView::setModel(proxy);
}

void CListCtrl_SortItemsEx::SetSourceModel(QAbstractItemModel* model)
{
    proxy->setSourceModel(model);
}

QAbstractItemModel* CListCtrl_SortItemsEx::SourceModel() const
{
    return proxy->sourceModel();
}

bool CListCtrl_SortItemsEx::SortColumn(int column, bool ascending)
{
    proxy->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    return true;
}

void CListCtrl_SortItemsEx::SetSortArrow(int column, bool ascending)
{
    QHeaderView* head = header();
    // Only draws the mark: with setSortingEnabled off, a changed indicator does not make the view
    // sort.
    head->setSortIndicatorShown(column >= 0);
    head->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CListCtrl_SortItemsEx::OnColumnClick(int column)
{
    setFocus(Qt::MouseFocusReason);
    // From the initial -1, a click on column 2 sorts it ascending, a second click descending, and
    // a click on column 0 starts ascending again. A preset column counts as the last one clicked.
    if (column == sortColumn) {
        sortAscending = !sortAscending;
    } else {
        sortColumn = column;
        sortAscending = true;
    }
    if (SortColumn(sortColumn, sortAscending))
        SetSortArrow(sortColumn, sortAscending);
    emit columnClicked(column);
}

int CListCtrl_SortItemsEx::SourceRow(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return -1;
    return proxy->mapToSource(viewIndex).row();
}

QList<int> CListCtrl_SortItemsEx::SelectedSourceRows() const
{
    QList<int> viewRows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        viewRows.append(index.row());
    // The selection model promises no order, so the view rows are sorted before they are mapped.
    // If view rows 0 and 1 show source rows 7 and 2, the result is 7, 2; sorting after the mapping
    // would give 2, 7 and lose the order on screen.
    std::sort(viewRows.begin(), viewRows.end());
    QList<int> rows;
    rows.reserve(viewRows.size());
    for (int viewRow : viewRows)
        rows.append(SourceRow(proxy->index(viewRow, 0)));
    return rows;
}

int CListCtrl_SortItemsEx::FirstSelectedSourceRow() const
{
    const QList<int> rows = SelectedSourceRows();
    return rows.isEmpty() ? -1 : rows.first();
}

int CListCtrl_SortItemsEx::ViewRowOf(int sourceRow) const
{
    if (!SourceModel() || sourceRow < 0)
        return -1;
    // A row the proxy filters out maps to an invalid index, which becomes -1.
    const QModelIndex shown = proxy->mapFromSource(SourceModel()->index(sourceRow, 0));
    return shown.isValid() ? shown.row() : -1;
}

QString CListCtrl_SortItemsEx::CutText(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return {};
    const QString text = viewIndex.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return {};
    // The style reserves room only for the parts named in the features. Without HasDecoration, the
    // width of an icon would be counted as room for text.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(viewIndex);
    option.index = viewIndex;
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    if (viewIndex.data(Qt::DecorationRole).isValid())
        option.features |= QStyleOptionViewItem::HasDecoration;
    const QRect textRect = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The style keeps a small margin on each side of the text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // A text rectangle of 80 pixels with a margin of 3 leaves 74: a text 74 wide fits, one of 75
    // is cut.
    const int room = textRect.width() - 2 * margin;
    // The widest single line counts, not the sum of the lines.
    int needed = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        needed = std::max(needed, option.fontMetrics.horizontalAdvance(line));
    // A text with a line break is returned whatever its width.
    return needed > room || text.contains(QLatin1Char('\n')) ? text : QString();
}

bool CListCtrl_SortItemsEx::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        // A tip the model gives itself wins over the cut text.
        if (index.isValid() && !index.data(Qt::ToolTipRole).isValid()) {
            // An empty result hides the tip left over from a neighbouring cell. The cell's
            // rectangle given to showText makes the tip vanish once the mouse leaves the cell.
            const QString full = CutText(index);
            if (full.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), full, viewport(), visualRect(index));
            return true;
        }
    }
    // Cells with a tip of their own and empty space go to the base class, which shows the model's
    // tip.
    return QTreeView::viewportEvent(event);
}
