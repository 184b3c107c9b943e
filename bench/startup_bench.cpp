// Start-up benchmarks: the built program from its start to its main window shown, in a fresh
// folder each time; loading and saving a settings file that holds every key.
#include "e2e/fixture/Fixture.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "startup_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// From the start of the process until its main window is shown.
void StartUntilShown(benchmark::State& state)
{
    EnsureApplication();
    for (auto _ : state) {
        e2e::Sandbox box;
        e2e::Phone phone(box);
        QElapsedTimer clock;
        clock.start();
        phone.start();
        const QDeadlineTimer deadline(10000);
        while (box.traceCount(QStringLiteral("shown")) == 0 && !deadline.hasExpired())
            QThread::usleep(200);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (deadline.hasExpired()) {
            state.SkipWithError("the main window was not shown within 10 s");
            break;
        }
        state.SetIterationTime(seconds);
    } // each run is killed with its Phone
}
BENCHMARK(StartUntilShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

namespace {

// Init on a settings file that holds every key (written by a first Save), then Save again:
// what the program does at start and at exit.
void SettingsLoadAndSave(benchmark::State& state)
{
    EnsureApplication();
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/state")));
    const QString program = dir.path() + QStringLiteral("/veskara-phone");
    appSettings.Init(program);
    appSettings.Save();
    for (auto _ : state) {
        appSettings.Init(program);
        benchmark::DoNotOptimize(appSettings.Save());
    }
}
BENCHMARK(SettingsLoadAndSave)->Unit(benchmark::kMicrosecond);

} // namespace
