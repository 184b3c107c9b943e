// Ten thousand rows in the sortable list: shown and sorted by a text column, by the time column
// and with pinned rows; each should stay well below a visible pause (~50 ms).
#include "contacts/CListCtrl_SortItemsEx.h"

#include <QApplication>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "sortable_list_bench";
    static char* argv[] = {name, nullptr};
    // Has to be set before QApplication is constructed, which picks the platform then. A value
    // from the caller's environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication instance(argc, argv);
    return instance;
}

void FillRows(QStandardItemModel& model, int rows)
{
    model.setColumnCount(3);
    for (int i = 0; i < rows; ++i) {
        // 7919 shares no factor with 10000, so each number from 0 to 9999 occurs once, out of
        // order: rows 0, 1 and 2 get 0, 7919 and 5838.
        const int scrambled = (i * 7919) % rows;
        auto* name = new QStandardItem(QStringLiteral("Contact %1").arg(scrambled));
        name->setData(i % 17 == 0, SortableListRoles::Pinned);
        auto* time = new QStandardItem(QStringLiteral("12:%1").arg(i % 60));
        // The shown text repeats every 60 rows, while the key differs in each row.
        time->setData(qint64(1700000000) + scrambled, SortableListRoles::SortKey);
        model.appendRow({name, new QStandardItem(QString::number(scrambled)), time});
    }
}

void BM_SortTenThousandRows(benchmark::State& state)
{
    app();
    const int column = static_cast<int>(state.range(0));
    QStandardItemModel model;
    FillRows(model, 10000);
    CListCtrl_SortItemsEx list;
    list.SetSourceModel(&model);
    list.resize(500, 400);
    list.show();
    QCoreApplication::processEvents();
    bool ascending = true;
    for (auto _ : state) {
        list.SortColumn(column, ascending);
        // Turning the direction round gives each pass rows to move instead of a list already in
        // order.
        ascending = !ascending;
        // repaint draws at once, so the drawing falls within the measured time.
        list.viewport()->repaint();
    }
}

void BM_ShowTenThousandRows(benchmark::State& state)
{
    app();
    for (auto _ : state) {
        // Declared before the list so that it outlives it. Filling the model is part of the time
        // here.
        QStandardItemModel model;
        FillRows(model, 10000);
        CListCtrl_SortItemsEx list;
        list.SetSourceModel(&model);
        list.SortColumn(0, true);
        list.resize(500, 400);
        list.show();
        list.viewport()->repaint();
    }
}

} // namespace

BENCHMARK(BM_SortTenThousandRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowTenThousandRows)->Unit(benchmark::kMillisecond);
