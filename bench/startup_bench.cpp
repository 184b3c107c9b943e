// Start-up benchmarks: the built program from its start to its main window shown, in a fresh
// folder each time; loading and saving a settings file that holds every key.
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "startup_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A program folder with the program, private XDG folders and a trace file.
struct Folder {
    QTemporaryDir dir;
    QString program() const { return dir.path() + QStringLiteral("/program/veskara-phone"); }
    QString trace() const { return dir.path() + QStringLiteral("/trace.txt"); }

    Folder()
    {
        for (const char* sub : {"program", "config", "state", "data", "cache", "runtime", "home"}) {
            QDir().mkpath(dir.path() + "/" + sub);
            QFile::setPermissions(dir.path() + "/" + sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        if (link(VESKARA_PROGRAM, QFile::encodeName(program()).constData()) != 0)
            QFile::copy(QStringLiteral(VESKARA_PROGRAM), program());
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString root = dir.path();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + "/config");
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + "/state");
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + "/data");
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + "/cache");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + "/runtime");
        env.insert(QStringLiteral("HOME"), root + "/home");
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + root + "/runtime/no-bus");
        env.insert(QStringLiteral("VESKARA_TEST_TRACE"), trace());
        return env;
    }

    bool traced(const QByteArray& line) const
    {
        QFile f(trace());
        return f.open(QIODevice::ReadOnly) && f.readAll().split('\n').contains(line);
    }
};

// From the start of the process until its main window is shown.
void StartUntilShown(benchmark::State& state)
{
    EnsureApplication();
    for (auto _ : state) {
        Folder folder;
        QProcess process;
        process.setProcessEnvironment(folder.environment());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(folder.program(), {});
        const QDeadlineTimer deadline(10000);
        while (!folder.traced("shown") && !deadline.hasExpired())
            QThread::usleep(200);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        process.kill();
        process.waitForFinished(3000);
        if (deadline.hasExpired()) {
            state.SkipWithError("the main window was not shown within 10 s");
            break;
        }
        state.SetIterationTime(seconds);
    }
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
