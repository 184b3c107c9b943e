// Call benchmarks with sipp on loopback against the built program answering every call at
// once (local account): INVITE -> 200 over 200 calls in a row (median and the first call), and
// the resident size after 0, 100, 200 and 600 short answered calls.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/LoopbackPorts.h"
#include "e2e/fixture/Sipp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Later calls do nothing, since the application is a function-local static. argc and argv are
// static too because QCoreApplication keeps references to them for its whole life.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "calls_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Finds the line that starts with key and converts its kB figure: "VmRSS:   51200 kB" gives 51200
// / 1024 = 50. The result is -1 when the process is gone or has no such line.
double StatusMegabytes(qint64 pid, const char* key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

int Threads(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// INVITE sent -> 200 received per call (ms), in call order, from sipp's message log.
std::vector<double> SetupTimes(const QString& log)
{
    // One log block: a dashed line with a timestamp, then the text up to the next dashed line or
    // the end. The lookahead leaves that next line unread so that it can open the following block,
    // and the dot has to match newlines for the text to span lines.
    static const QRegularExpression block(
        QStringLiteral("-{20,} ?(\\d{4}-\\d\\d-\\d\\d\\s\\d\\d:\\d\\d:\\d\\d\\.\\d+)\\n(.*?)(?=\\n-{20,}|$)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression callId(QStringLiteral("(?im)^Call-ID:\\s*(\\S+)"));
    // Keeps the INVITE transaction only; the 200 that answers a BYE carries the same Call-ID and
    // would otherwise pass for an answer.
    static const QRegularExpression cseqInvite(QStringLiteral("(?im)^CSeq:\\s*\\d+\\s+INVITE"));
    QMap<QString, qint64> sent, answered;
    QStringList order;
    for (auto it = block.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        const QString body = m.captured(2);
        const auto id = callId.match(body);
        if (!id.hasMatch() || !cseqInvite.match(body).hasMatch())
            continue;
        // The first 23 characters reach to the milliseconds, which is all QDateTime can hold; the
        // next three digits are added as microseconds. A time ending in .123456 is read as .123
        // and then 456 us.
        const qint64 us = QDateTime::fromString(m.captured(1).left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                              .toMSecsSinceEpoch() * 1000 + m.captured(1).mid(23, 3).toLongLong();
        const QString firstLine = body.section(QLatin1Char('\n'), 0, 0);
        // Only the first INVITE of a Call-ID counts, so a retransmission cannot shorten the
        // measured time.
        if (firstLine.contains(QLatin1String("message sent")) && body.contains(QLatin1String("\nINVITE "))
            && !sent.contains(id.captured(1))) {
            sent[id.captured(1)] = us;
            order << id.captured(1);
        } else if (firstLine.contains(QLatin1String("message received")) && body.contains(QLatin1String("\nSIP/2.0 200"))
                   && !answered.contains(id.captured(1))) {
            answered[id.captured(1)] = us;
        }
    }
    std::vector<double> times;
    // QMap iterates by Call-ID, so order supplies the sequence of sending. Calls without a 200 are
    // left out, which is why callers compare the size with the number of calls they asked for.
    for (const QString& id : order)
        if (answered.contains(id))
            times.push_back(double(answered[id] - sent[id]) / 1000.0);
    return times;
}

// The program on its local account on a port of its own, answering every call at once.
struct AnsweringPhone {
    // Declared before phone, which is built on it, and therefore destroyed after it.
    e2e::Sandbox box;
    e2e::Phone phone{box};
    quint16 port = e2e::freeLoopbackPort();
    bool started = false;

    AnsweringPhone()
    {
        const quint16 rtp = e2e::freeLoopbackUdpPair();
        // The settings have to be on disk before the program starts. The RTP range spans four
        // ports, rtp to rtp + 3.
        e2e::writeUtf16(box.iniPath(),
                        QStringLiteral("[Settings]\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\n"
                                       "denyIncoming=\r\nautoAnswer=all\r\nautoAnswerDelay=0\r\nlocalDTMF=0\r\n"
                                       "updatesInterval=never\r\n")
                            .arg(port).arg(rtp).arg(rtp + 3));
        phone.start();
        started = box.waitForTrace(QStringLiteral("started"), 1, 15000);
    }
    // Runs before the members are destroyed, so the sandbox still exists while "/exit" is
    // delivered and the program shuts down. It also runs when the start failed.
    ~AnsweringPhone()
    {
        e2e::run(box, {QStringLiteral("/exit")}, 20000);
        phone.waitForExit(20000);
    }

    // calls answered calls in a row, each held 200 ms; their INVITE -> 200 times.
    std::vector<double> callsInARow(int calls)
    {
        e2e::Sipp sipp(QStringLiteral("uac_incoming.xml"));
        sipp.setRemote(QStringLiteral("127.0.0.1"), port);
        sipp.setService(QStringLiteral("100"));
        sipp.setFields({{QStringLiteral("sipp"), QStringLiteral("127.0.0.1")}});
        sipp.setKey(QStringLiteral("header"), QStringLiteral("X-Bench: 1"));
        sipp.setKey(QStringLiteral("to"), QStringLiteral("sip:100@127.0.0.1:%1").arg(port));
        sipp.setPause(200ms);
        sipp.setCount(calls);
        // At most one call open at a time, so that calls follow each other and none waits behind
        // another.
        sipp.addArguments({QStringLiteral("-l"), QStringLiteral("1")});
        // The time limit grows with the number of calls: 200 calls get 630 s. A failed run gives
        // an empty list, which callers see as too few answers.
        if (sipp.run(std::chrono::seconds(calls * 3 + 30)) != 0)
            return {};
        return SetupTimes(sipp.messages());
    }
};

// Takes a copy because it sorts. An even count averages the two middle values: 1, 2, 4, 10 gives
// 3. No values give -1.
double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs measure on a started phone once per iteration; false ends the benchmark (skipped).
template <typename Measure>
void WithAnsweringPhone(benchmark::State& state, Measure measure)
{
    EnsureApplication();
    for (auto _ : state) {
        AnsweringPhone p;
        if (!p.started) {
            // SkipWithError does not leave the loop by itself, hence the break after it.
            state.SkipWithError("the program did not start");
            break;
        }
        if (!measure(p)) {
            state.SkipWithError("not every call was answered");
            break;
        }
    }
}

void AnswerLatency(benchmark::State& state)
{
    WithAnsweringPhone(state, [&](AnsweringPhone& p) {
        const std::vector<double> times = p.callsInARow(200);
        if (times.size() < 200)
            return false;
        // The times are in call order, so the front one belongs to the first call after start-up.
        state.counters["first_ms"] = times.front();
        state.counters["median_ms"] = Median(times);
        state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
        return true;
    });
}
// One iteration, as each pass would overwrite the counters. The reported time also covers starting
// and ending the program; the latencies are in the counters.
BENCHMARK(AnswerLatency)->Unit(benchmark::kSecond)->Iterations(1);

void ResidentSizeOverCalls(benchmark::State& state)
{
    WithAnsweringPhone(state, [&](AnsweringPhone& p) {
        const qint64 pid = p.phone.pid();
        const auto settle = [] { QThread::sleep(2); };
        // Read once start-up is over: a few seconds after start the program drops what starting
        // mapped of its files, and the calls map back what they run.
        QThread::sleep(5);
        state.counters["rss_0_MB"] = StatusMegabytes(pid, "VmRSS:");
        int done = 0;
        for (int target : {100, 200, 600}) {
            // The targets are running totals on one process: one batch of 100 for the first, one
            // more for 200, four more for 600.
            while (done < target) {
                if (p.callsInARow(100).size() < 100)
                    return false;
                done += 100;
            }
            settle();
            state.counters[QStringLiteral("rss_%1_MB").arg(target).toStdString()] = StatusMegabytes(pid, "VmRSS:");
        }
        state.counters["threads_after"] = Threads(pid);
        // Threads started under load end once it is over.
        QThread::sleep(10);
        state.counters["threads_10s_later"] = Threads(pid);
        return true;
    });
}
BENCHMARK(ResidentSizeOverCalls)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
