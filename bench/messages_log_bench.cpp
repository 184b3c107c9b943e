// A flood of conversation lines into the messages window, to the shown tab and to a tab in
// the background: the time per line should not grow with the conversation.
#include "windows/MessagesDlg.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "messages_log_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication instance(argc, argv);
    return instance;
}

void flood(benchmark::State& state, bool shown)
{
    app();
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        MessagesDlg dlg;
        MessagesTab* target = dlg.AddTab(QStringLiteral("sip:flood@pbx.example"), true);
        if (!shown)
            dlg.AddTab(QStringLiteral("sip:other@pbx.example"), true);
        dlg.show();
        for (int i = 0; i < lines; ++i)
            dlg.AddMessage(target, QStringLiteral("line %1 of the flood").arg(i),
                           i % 2 ? MessagesDlg::ReceivedMessage : MessagesDlg::StatusLine, true);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

void BM_FloodShownTab(benchmark::State& state) { flood(state, true); }
void BM_FloodBackgroundTab(benchmark::State& state) { flood(state, false); }

BENCHMARK(BM_FloodShownTab)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodBackgroundTab)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
