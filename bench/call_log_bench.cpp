// The call-log tab over a full ring of 1000 entries: the load from the settings file into the
// list (target: under 20 ms) and one keystroke in the filter box, which loads it again.
#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/CallLogModel.h"
#include "contacts/Calls.h"
#include "platform/IniFile.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "call_log_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication instance(argc, argv);
    return instance;
}

// A settings file in a folder of its own with keys 0 to 999, the ring wrapped at key 499.
struct FullLog {
    FullLog()
    {
        for (const char* sub : {"bin", "config", "state", "home"})
            QDir(root.path()).mkpath(QLatin1String(sub));
        qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
        appSettings = Settings();
        appSettings.Init(root.filePath(QStringLiteral("bin/veskara-phone")));
        IniFile ini(appSettings.iniFile);
        ini.beginBatch();
        for (int key = 0; key < 1000; ++key) {
            const qint64 time = 1790000000 + ((key + 500) % 1000) * 3600;
            ini.writeString(QStringLiteral("Calls"), QString::number(key),
                            QStringLiteral("sip:%1@pbx.example;Caller number %1;%2;%3;%4;Call Ended")
                                .arg(200 + key).arg(key % 3).arg(time).arg(key % 300));
        }
        ini.writeString(QStringLiteral("Settings"), QStringLiteral("callsLastKey"), QStringLiteral("499"));
        ini.commitBatch();
    }
    QTemporaryDir root;
};

std::unique_ptr<Calls> Page()
{
    auto page = std::make_unique<Calls>(nullptr);
    page->list->sortColumn = CallLogModel::TimeColumn;
    page->list->sortAscending = false;
    page->list->SortColumn(page->list->sortColumn, page->list->sortAscending);
    page->OnInitDialog();
    page->resize(600, 400);
    page->show();
    QCoreApplication::processEvents();
    return page;
}

void BM_LoadFullCallLog(benchmark::State& state)
{
    app();
    FullLog log;
    auto page = Page();
    for (auto _ : state) {
        page->LoadCalls();
        page->list->viewport()->repaint();
    }
    if (page->list->model()->rowCount() != 1000)
        state.SkipWithError("not all entries listed");
}

void BM_FilterKeystroke(benchmark::State& state)
{
    app();
    FullLog log;
    auto page = Page();
    bool typed = false;
    for (auto _ : state) {
        // One character typed or taken back: each reloads the list through the filter.
        page->filterBox->setText(typed ? QString() : QStringLiteral("3"));
        typed = !typed;
        page->list->viewport()->repaint();
    }
}

} // namespace

BENCHMARK(BM_LoadFullCallLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);
