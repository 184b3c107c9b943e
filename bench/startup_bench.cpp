// Start-up benchmarks: the built program from its start to its main window shown (and mapped by
// an X server), in a fresh folder each time; loading and saving a settings file that holds every key.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/XDisplay.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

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

// The process id a top-level window gives for itself, -1 when it gives none.
long WindowPid(Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data)
            == Success
        && data && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// From the start of the process until X maps its main window on a display of its own (what a
// user sees), told by the MapNotify that the server sends for the program's window.
void StartUntilMapped(benchmark::State& state)
{
    EnsureApplication();
    e2e::XDisplay xserver;
    if (!xserver.available()) {
        state.SkipWithError("no X server");
        return;
    }
    Display* display = XOpenDisplay(xserver.name().toLocal8Bit().constData());
    if (!display) {
        state.SkipWithError("cannot open the display");
        return;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const e2e::Environment environment = {{QStringLiteral("DISPLAY"), xserver.name()},
                                          {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}};
    for (auto _ : state) {
        e2e::Sandbox box;
        e2e::Phone phone(box);
        QElapsedTimer clock;
        clock.start();
        phone.start({}, environment);
        double seconds = -1;
        while (seconds < 0 && clock.elapsed() < 10000) {
            if (!XPending(display)) {
                pollfd fd{ConnectionNumber(display), POLLIN, 0};
                ::poll(&fd, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            const double at = double(clock.nsecsElapsed()) / 1e9;
            char* name = nullptr;
            XFetchName(display, event.xmap.window, &name);
            const bool main = name && QString::fromUtf8(name).startsWith(QLatin1String("Veskara phone"))
                              && WindowPid(display, event.xmap.window) == phone.pid();
            if (name)
                XFree(name);
            if (main)
                seconds = at;
        }
        if (seconds < 0) {
            state.SkipWithError("the main window was not mapped within 10 s");
            break;
        }
        state.SetIterationTime(seconds);
    }
    XCloseDisplay(display);
}
BENCHMARK(StartUntilMapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
