// The sortable report list under the mouse and with the two lists' rules: header clicks and
// their sort marks, start times by number, pinned rows first in both directions, texts by code
// unit over 255 characters, movable columns and tool tips for cut texts.
#include "contacts/CListCtrl_SortItemsEx.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Row {
    QString name;
    QString time;      // the text shown
    qint64 start = 0;  // the sort key of the time column
    bool pinned = false;
};

// Each test fills the model, clicks a header or calls the list, and reads the rows back in the
// order shown.
class SortableList : public ::testing::Test {
protected:
    // Builds three columns: the name, which carries the pinned mark; the first character of the
    // time text, without a sort key; and the time text with its numeric key. The model takes
    // ownership of the items.
    void Fill(const std::vector<Row>& rows)
    {
        model.clear();
        // clear also drops the columns, so their number is set again before the rows go in.
        model.setColumnCount(3);
        for (const Row& row : rows) {
            auto* name = new QStandardItem(row.name);
            name->setData(row.pinned, SortableListRoles::Pinned);
            auto* time = new QStandardItem(row.time);
            time->setData(row.start, SortableListRoles::SortKey);
            model.appendRow({name, new QStandardItem(row.time.left(1)), time});
        }
        list.SetSourceModel(&model);
        list.resize(600, 300);
        list.show();
        // Header clicks need real section positions, so the window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // Reads through the list's own model, so the rows come sorted and filtered, not in the order
    // of Fill.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < list.model()->rowCount(); ++row)
            texts << list.model()->index(row, column).data().toString();
        return texts;
    }

    // column is the logical index, which stays the same when the user moves columns. The click
    // goes to the middle of the section, away from the edges where a press would resize it.
    void ClickHeader(int column)
    {
        QHeaderView* head = list.header();
        const QPoint at(head->sectionViewportPosition(column) + head->sectionSize(column) / 2, head->height() / 2);
        QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, at);
    }

    // Declared before the list, so the list is destroyed first and never shows a model that is
    // gone.
    QStandardItemModel model;
    CListCtrl_SortItemsEx list;
};

TEST_F(SortableList, HeaderClicksSortAscendingThenInvertAndMarkTheColumn)
{
    Fill({{"bob", "b"}, {"carol", "c"}, {"alice", "a"}});
    EXPECT_EQ(Column(0), (QStringList{"bob", "carol", "alice"})) << "unsorted until asked";
    EXPECT_FALSE(list.header()->isSortIndicatorShown());

    ClickHeader(0);
    EXPECT_EQ(Column(0), (QStringList{"alice", "bob", "carol"}));
    EXPECT_EQ(list.sortColumn, 0);
    EXPECT_TRUE(list.sortAscending);
    EXPECT_TRUE(list.header()->isSortIndicatorShown());
    EXPECT_EQ(list.header()->sortIndicatorSection(), 0);
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(list.hasFocus()) << "a header click focuses the list";

    ClickHeader(0);
    EXPECT_EQ(Column(0), (QStringList{"carol", "bob", "alice"}));
    EXPECT_FALSE(list.sortAscending);
    EXPECT_EQ(list.header()->sortIndicatorSection(), 0);
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Another column sorts ascending, whatever the last direction was; only it is marked.
    ClickHeader(1);
    EXPECT_EQ(list.sortColumn, 1);
    EXPECT_TRUE(list.sortAscending);
    EXPECT_EQ(list.header()->sortIndicatorSection(), 1);
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(Column(1), (QStringList{"a", "b", "c"}));
}

TEST_F(SortableList, PresetSortAndMarkByTheOwner)
{
    Fill({{"a", "", 10}, {"b", "", 30}, {"c", "", 20}});
    // The owner's way to preset a sort takes three steps: set the two fields, sort, then draw the
    // mark. The fields must be set too, because the next header click inverts from them.
    list.sortColumn = 2;
    list.sortAscending = false;
    ASSERT_TRUE(list.SortColumn(list.sortColumn, list.sortAscending));
    list.SetSortArrow(list.sortColumn, list.sortAscending);
    // Descending by key: 30, 20, 10 gives b, c, a, although the time texts are all empty.
    EXPECT_EQ(Column(0), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(list.header()->sortIndicatorSection(), 2);
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // A preset column inverts on its first click.
    ClickHeader(2);
    EXPECT_TRUE(list.sortAscending);
    EXPECT_EQ(Column(0), (QStringList{"a", "c", "b"}));

    // Rows added later take their sorted place.
    auto* name = new QStandardItem("d");
    auto* time = new QStandardItem("");
    time->setData(qint64(15), SortableListRoles::SortKey);
    // Inserted as source row 0, yet the key 15 belongs between a with 10 and c with 20, so the
    // sort has to be applied again on insertion.
    model.insertRow(0, {name, new QStandardItem(), time});
    EXPECT_EQ(Column(0), (QStringList{"a", "d", "c", "b"}));
}

TEST_F(SortableList, TimeColumnSortsByStartTimeNotByText)
{
    // Texts in the wrong order on purpose; one time beyond 2038 and one before 1970.
    Fill({{"new", "01:00", 4102444800LL}, {"old", "23:00", -3600}, {"mid", "12:00", 1700000000}});
    ClickHeader(2);
    EXPECT_EQ(Column(0), (QStringList{"old", "mid", "new"}));
    ClickHeader(2);
    EXPECT_EQ(Column(0), (QStringList{"new", "mid", "old"}));
    ClickHeader(1);   // a column without a sort key sorts by its text
    EXPECT_EQ(Column(1), (QStringList{"0", "1", "2"}));
}

TEST_F(SortableList, PinnedRowsComeFirstInBothDirections)
{
    // Bert and Zoe are pinned. Ascending by name their capitals would lead anyway, so the
    // descending click and the click on column 1 are what prove the pinning.
    Fill({{"dora", "x"}, {"Bert", "y", 0, true}, {"anna", "z"}, {"Zoe", "w", 0, true}, {"carl", "v"}});
    ClickHeader(0);
    EXPECT_EQ(Column(0), (QStringList{"Bert", "Zoe", "anna", "carl", "dora"}));
    ClickHeader(0);
    // The direction turns within each group, not the groups themselves: Zoe before Bert, then
    // dora, carl, anna.
    EXPECT_EQ(Column(0), (QStringList{"Zoe", "Bert", "dora", "carl", "anna"}));
    ClickHeader(1);
    // Column 1 holds w for Zoe and y for Bert, then v, x and z for carl, dora and anna.
    EXPECT_EQ(Column(0), (QStringList{"Zoe", "Bert", "carl", "dora", "anna"}));
}

TEST(SortableListTexts, CompareByCodeUnitOverTheFirst255Characters)
{
    // Exactly the length that is compared. An "a" or "b" appended to it is character 256 and
    // ignored; appended to the first 254 it is character 255 and still decides.
    const QString common(255, QLatin1Char('m'));
    struct Case {
        QString first, second;
        // Compared for equality, so the result must be exactly -1, 0 or 1 and not just have the
        // right sign.
        int expected;
    } cases[] = {
        {"Zed", "alice", -1},                           // upper case before lower case
        {"alice", "Alice", 1},
        {"z", QString::fromUtf8("\xc3\xa9"), -1},       // U+00E9 after z
        {QString::fromUtf8("\xf0\x9f\x98\x80"), QString(QChar(0xFF01)), -1},  // surrogates D83D < FF01
        {"ab", "abc", -1},
        {"", "", 0},
        {common + "a", common + "b", 0},                // only 255 characters take part
        {common.left(254) + "a", common.left(254) + "b", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SortableListProxy::CompareTexts(c.first, c.second), c.expected) << c.first.left(8).toStdString() << " / " << c.second.left(8).toStdString();
        // Swapping the texts must negate the result, as a sort needs a consistent order; equal
        // texts stay at 0.
        EXPECT_EQ(SortableListProxy::CompareTexts(c.second, c.first), -c.expected);
    }
}

TEST_F(SortableList, MovedColumnsStillSortByTheirOwnData)
{
    Fill({{"bob", "", 2}, {"alice", "", 3}, {"carol", "", 1}});
    EXPECT_TRUE(list.header()->sectionsMovable());
    // moveSection takes visual positions, while ClickHeader, sortColumn and Column work with
    // logical ones, so the time column remains number 2 at its new place.
    list.header()->moveSection(2, 0);   // the time column shown first
    ClickHeader(2);
    EXPECT_EQ(list.sortColumn, 2);
    EXPECT_EQ(Column(0), (QStringList{"carol", "bob", "alice"}));
}

TEST_F(SortableList, CutTextsHaveTheirFullTextAsToolTip)
{
    const QString longName = QStringLiteral("a rather long display name that cannot fit");
    Fill({{longName, "t"}, {"ann", "t"}});
    // 60 pixels are too narrow for the long name but enough for "ann". The answer depends on the
    // present width, so widening the section to 500 takes the tip away.
    list.header()->resizeSection(0, 60);
    EXPECT_EQ(list.CutText(list.model()->index(0, 0)), longName);
    EXPECT_EQ(list.CutText(list.model()->index(1, 0)), QString()) << "a text that fits has no tip";
    list.header()->resizeSection(0, 500);
    EXPECT_EQ(list.CutText(list.model()->index(0, 0)), QString());
}

TEST_F(SortableList, SelectedRowsInViewOrderAsSourceRows)
{
    Fill({{"bob", "b"}, {"carol", "c"}, {"alice", "a"}});
    ClickHeader(0);   // alice, bob, carol
    EXPECT_EQ(list.FirstSelectedSourceRow(), -1);
    // carol is selected before alice, so an answer in order of selection would be 1, 2.
    list.selectionModel()->select(list.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list.selectionModel()->select(list.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // View row 0 is alice, source row 2, and view row 2 is carol, source row 1.
    EXPECT_EQ(list.SelectedSourceRows(), (QList<int>{2, 1}));
    EXPECT_EQ(list.FirstSelectedSourceRow(), 2);
    EXPECT_EQ(list.ViewRowOf(0), 1);
}

TEST_F(SortableList, RowFilterHidesRowsUntilCleared)
{
    Fill({{"bob", "b"}, {"carol", "c"}, {"alice", "a"}});
    // The filter is given the row of the source model, as it indexes that model directly. bob and
    // carol contain an "o", alice does not.
    list.Proxy()->SetRowFilter([this](int row) { return model.item(row, 0)->text().contains('o'); });
    EXPECT_EQ(Column(0), (QStringList{"bob", "carol"}));
    // A hidden row has no place in the view, which is told by -1.
    EXPECT_EQ(list.ViewRowOf(2), -1);
    // An empty function takes the filter off and brings the hidden row back.
    list.Proxy()->SetRowFilter({});
    EXPECT_EQ(Column(0).size(), 3);
}

} // namespace
