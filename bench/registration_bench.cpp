// Registration benchmarks against a Kamailio on loopback: the built program from its start
// until its account is registered, and a registered program left idle for 60 s (its CPU
// share and resident memory: RSS, PSS, USS and the anonymous part).
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/Kamailio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "registration_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

e2e::Kamailio* Server()
{
    static e2e::Kamailio* server = [] {
        auto* k = new e2e::Kamailio;
        return k->start() ? k : nullptr;
    }();
    return server;
}

QString AliceSettings(const e2e::Kamailio& k)
{
    return QStringLiteral("[Settings]\r\naccountId=1\r\n[Account1]\r\nserver=%1\r\ndomain=%2\r\n"
                          "username=alice\r\npassword=%3\r\n")
        .arg(k.address(), k.domain(), k.password(QStringLiteral("alice")));
}

// CPU time (user + system, clock ticks) of a process.
long long CpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in brackets and may hold blanks.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : -1;
}

double ResidentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Fields of /proc/PID/smaps_rollup, in MiB: what is resident, split by who holds the pages.
struct Footprint {
    double pss = -1;        // shared pages counted by the share of each process that maps them
    double uss = -1;        // pages of this process alone (Private_Clean + Private_Dirty)
    double anonymous = -1;  // heap, stacks and written library data
};

Footprint ReadFootprint(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return {};
    QHash<QByteArray, double> kb;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 2 && f[0].endsWith(':'))
            kb.insert(f[0].chopped(1), f[1].toDouble());
    }
    return {kb.value("Pss") / 1024.0, (kb.value("Private_Clean") + kb.value("Private_Dirty")) / 1024.0,
            kb.value("Anonymous") / 1024.0};
}

// One run of the program with alice's account, ended by "/exit" from a second instance.
struct RegisteredRun {
    e2e::Sandbox box;
    e2e::Phone phone{box};
    bool registered = false;
    double secondsToRegistered = 0;

    explicit RegisteredRun(const e2e::Kamailio& k)
    {
        e2e::writeUtf16(box.iniPath(), AliceSettings(k));
        QElapsedTimer clock;
        clock.start();
        phone.start();
        registered = box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000);
        secondsToRegistered = double(clock.nsecsElapsed()) / 1e9;
    }
    ~RegisteredRun()
    {
        e2e::run(box, {QStringLiteral("/exit")});
        phone.waitForExit();
    }
};

// The registrar for a benchmark, or null (the benchmark is then skipped).
e2e::Kamailio* ReadyServer(benchmark::State& state)
{
    EnsureApplication();
    e2e::Kamailio* k = Server();
    if (!k)
        state.SkipWithError("Kamailio did not start");
    return k;
}

void StartUntilRegistered(benchmark::State& state)
{
    e2e::Kamailio* k = ReadyServer(state);
    if (!k)
        return;
    for (auto _ : state) {
        RegisteredRun run(*k);
        if (!run.registered) {
            state.SkipWithError("no registration within 15 s");
            break;
        }
        state.SetIterationTime(run.secondsToRegistered);
    }
}
BENCHMARK(StartUntilRegistered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void IdleWhileRegistered(benchmark::State& state)
{
    e2e::Kamailio* k = ReadyServer(state);
    if (!k)
        return;
    for (auto _ : state) {
        RegisteredRun run(*k);
        if (!run.registered) {
            state.SkipWithError("no registration within 15 s");
            break;
        }
        const qint64 pid = run.phone.pid();
        const long long before = CpuTicks(pid);
        QElapsedTimer clock;
        clock.start();
        e2e::waitUntil([&] { return clock.elapsed() >= 60000; }, 61000);
        const long long after = CpuTicks(pid);
        const double elapsed = double(clock.elapsed()) / 1000.0;
        state.counters["cpu_percent"] = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / elapsed;
        state.counters["rss_MB"] = ResidentMegabytes(pid);
        const Footprint footprint = ReadFootprint(pid);
        state.counters["pss_MB"] = footprint.pss;
        state.counters["uss_MB"] = footprint.uss;
        state.counters["anon_MB"] = footprint.anonymous;
    }
}
BENCHMARK(IdleWhileRegistered)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
