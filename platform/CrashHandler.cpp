// CrashHandler: the fatal-signal handler. Everything it needs is prepared by install();
// inside the handler only async-signal-safe calls are made (open, write, read, close,
// access, time, execve, sigaction, sigprocmask, raise, backtrace after a warm-up call).
#include "platform/CrashHandler.h"

#include "BuildConfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// Catches fatal signals, writes a dump, then either executes the program afresh in the same
// process or lets the signal end it. install() fills the shared prepared record before it
// registers OnFatalSignal, because the handler must not allocate or convert time zones. The
// handler decides on the restart, calls WriteDump and then Restart, whose environment carries the
// recent restart times that TakeRestartHistory reads in the next run; this hand-over is what
// bounds repeated crashes. Code reached from the handler formats text through Out into fixed
// buffers, and additions there must keep to that.
extern char** environ;

namespace CrashHandler {
namespace {

constexpr const char kRestartsVariable[] = "VESKARA_CRASH_RESTARTS";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Must hold WriteDump's buffers (path, header and map chunk come to 9216 bytes) as well as the
// frames of the unwinder behind backtrace().
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kMaxEnvironment = 1024;

// Prepared by install(), read by the handler.
struct Prepared {
    // The byte arrays are built in install(); the handler only calls constData() and isEmpty() on
    // them, which do not allocate.
    QByteArray dumpPrefix;     // ".../dump"
    QByteArray markerPath;
    QByteArray programPath;
    qint64 startTime = 0;
    long utcOffset = 0;
    bool (*stackRunning)() = nullptr;
    bool testRestart = false;  // VESKARA_TEST_RESTART_ON_CRASH
    qint64 restarts[kMaxRestarts] = {};
    int restartCount = 0;
};
Prepared prepared;
// Set by the first thread that enters the handler and not cleared again, since that thread ends or
// replaces the process.
std::atomic<bool> handling{false};

// Scratch space for the restart: the new process's environment.
char restartVariable[sizeof(kRestartsVariable) + (kMaxRestarts + 1) * 21 + 1];
char* restartEnvironment[kMaxEnvironment];

// --- async-signal-safe formatting ---------------------------------------------------------

struct Out {
    // p is the next free byte and end the limit; what does not fit is dropped silently. No
    // terminating zero is added, so callers that need one set end one byte short and write it
    // themselves.
    char* p;
    char* end;
    void put(char c) { if (p < end) *p++ = c; }
    void put(const char* s) { while (*s) put(*s++); }
    void number(unsigned long long v, int width = 0)
    {
        // Digits come out lowest first and are then emitted in reverse; a 64-bit value has at most
        // 20 of them. With v = 7 and width = 2, n is 1, one zero is put, and the result is "07".
        char tmp[24];
        int n = 0;
        do { tmp[n++] = char('0' + v % 10); v /= 10; } while (v);
        for (int i = n; i < width; ++i) put('0');
        while (n) put(tmp[--n]);
    }
    void hex(unsigned long long v)
    {
        put("0x");
        for (int shift = 60; shift >= 0; shift -= 4)
            put("0123456789abcdef"[(v >> shift) & 0xF]);
    }
};

// write() may take only part of the data or be interrupted by a signal, so the loop goes on from
// where it stopped. Other errors, such as a full disk, end the output quietly: the handler has
// nowhere to report them.
void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, strlen(text)); }

// Calendar date of a day count since 1970-01-01 (H. Hinnant's civil_from_days).
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d)
{
    // Counts from 0000-03-01, so a leap day falls at the end of its year, in eras of 400 years or
    // 146097 days. For z = 0 this gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day
    // 1, month 1 and, after the final step for January and February, year 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

// "YYYY-MM-DD_HH-MM-SS" of a local time given as seconds.
void PutTimeStamp(Out& out, long long local)
{
    long long days = local / 86400;
    long long secs = local % 86400;
    // Division truncates towards zero, so times before 1970 need a borrow: -1 becomes day -1 with
    // 86399 seconds, which is 1969-12-31_23-59-59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long long y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    out.number((unsigned long long)(y < 0 ? 0 : y), 4);
    out.put('-');
    out.number(m, 2);
    out.put('-');
    out.number(d, 2);
    out.put('_');
    out.number((unsigned long long)(secs / 3600), 2);
    out.put('-');
    out.number((unsigned long long)(secs / 60 % 60), 2);
    out.put('-');
    out.number((unsigned long long)(secs % 60), 2);
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

int RecentRestarts(qint64 now)
{
    // Counts again at crash time, because entries that were recent at install() may have expired
    // since: a restart at 1000 still counts at 1599 but not at 1600.
    int count = 0;
    for (int i = 0; i < prepared.restartCount; ++i)
        if (now - prepared.restarts[i] < kRestartWindowSeconds)
            ++count;
    return count;
}

void WriteRegisters(int fd, void* context)
{
    if (!context)
        return;
    char line[128];
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    // The order must match the register indexes of gregs in <sys/ucontext.h>, since names and
    // values are paired by position alone.
    static const char* const names[NGREG] = {"r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
        "rdi", "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip", "eflags", "csgsfs", "err",
        "trapno", "oldmask", "cr2"};
    for (int i = 0; i < NGREG; ++i) {
        Out out{line, line + sizeof line - 1};
        out.put("  ");
        out.put(names[i]);
        out.put(' ');
        out.hex((unsigned long long)uc->uc_mcontext.gregs[i]);
        out.put('\n');
        WriteAll(fd, line, size_t(out.p - line));
    }
#elif defined(__aarch64__)
    // Entries 0 to 30 are the general registers x0 to x30; 31, 32 and 33 stand for sp, pc and
    // pstate, which are separate fields.
    for (int i = 0; i < 34; ++i) {
        Out out{line, line + sizeof line - 1};
        unsigned long long v;
        if (i < 31) {
            out.put("  x");
            out.number(unsigned(i));
            v = uc->uc_mcontext.regs[i];
        } else {
            out.put(i == 31 ? "  sp" : i == 32 ? "  pc" : "  pstate");
            v = i == 31 ? uc->uc_mcontext.sp : i == 32 ? uc->uc_mcontext.pc : uc->uc_mcontext.pstate;
        }
        out.put(' ');
        out.hex(v);
        out.put('\n');
        WriteAll(fd, line, size_t(out.p - line));
    }
#else
    (void)uc;
    (void)line;
    WriteText(fd, "  (not recorded on this processor)\n");
#endif
}

// The map shows where each module was loaded, which is needed to relate the raw addresses in the
// dump to a binary. It is streamed in chunks because its size is unknown and no memory may be
// allocated.
void CopyMemoryMap(int fd)
{
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(maps, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        WriteAll(fd, buffer, size_t(n));
    }
    close(maps);
}

// Each part goes to the file as soon as it is ready, with the backtrace after the header and
// registers: should unwinding a damaged stack fault, the earlier parts are already written.
void WriteDump(int sig, const siginfo_t* info, void* context, qint64 now, bool restart)
{
    char path[4096];
    Out name{path, path + sizeof path - 1};
    name.put(prepared.dumpPrefix.constData());
    name.put('_');
    PutTimeStamp(name, now + prepared.utcOffset);
    name.put(".dmp");
    *name.p = 0;
    // The file is readable by its owner only. A symbolic link at this name makes open() fail, and
    // then there is no dump; a second crash within the same second overwrites the first file.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;

    char head[1024];
    Out out{head, head + sizeof head};
    out.put(VESKARA_PRODUCT_NAME " " VESKARA_VERSION ".");
    out.number(VESKARA_VERSION_BUILD);
    out.put(" crash dump\nprocess: ");
    out.number((unsigned long long)getpid());
    out.put("\ntime: ");
    out.number((unsigned long long)now);
    out.put(" (local ");
    PutTimeStamp(out, now + prepared.utcOffset);
    out.put(")\nup: ");
    out.number((unsigned long long)(now > prepared.startTime ? now - prepared.startTime : 0));
    out.put(" s\nsignal: ");
    out.number((unsigned long long)sig);
    out.put(" (");
    out.put(SignalName(sig));
    out.put(") code ");
    // A negative code prints as its unsigned 32-bit value: the -6 that Linux reports for raise()
    // appears as 4294967290.
    out.number((unsigned long long)(info ? unsigned(info->si_code) : 0u));
    out.put("\nfault address: ");
    out.hex(info ? (unsigned long long)(uintptr_t)info->si_addr : 0ull);
    out.put("\nearlier restarts: ");
    out.number((unsigned long long)RecentRestarts(now));
    out.put(restart ? "\nrestart: yes\n" : "\nrestart: no\n");
    WriteAll(fd, head, size_t(out.p - head));

    WriteText(fd, "registers:\n");
    WriteRegisters(fd, context);
    WriteText(fd, "backtrace:\n");
    void* frames[64];
    const int depth = backtrace(frames, 64);
    backtrace_symbols_fd(frames, depth, fd);
    WriteText(fd, "memory map:\n");
    CopyMemoryMap(fd);
    close(fd);
}

// Replaces this process by a fresh run of the program. Returns only when that fails.
void Restart(qint64 now)
{
    // The buffer has room for the name, "=", four times of up to 20 digits with their commas, and
    // the final zero. The times are written oldest first, which TakeRestartHistory relies on.
    Out var{restartVariable, restartVariable + sizeof restartVariable - 1};
    var.put(kRestartsVariable);
    var.put('=');
    for (int i = 0; i < prepared.restartCount; ++i) {
        if (now - prepared.restarts[i] >= kRestartWindowSeconds)
            continue;
        var.number((unsigned long long)prepared.restarts[i]);
        var.put(',');
    }
    var.number((unsigned long long)now);
    *var.p = 0;

    int n = 0;
    const size_t prefix = sizeof kRestartsVariable - 1;
    // The limit keeps two slots free, for the new variable and the null pointer that ends the
    // list, so at most 1022 inherited entries are passed on. An old restart variable is skipped so
    // that the name occurs once.
    for (char** e = environ; e && *e && n < kMaxEnvironment - 2; ++e) {
        if (strncmp(*e, kRestartsVariable, prefix) == 0 && (*e)[prefix] == '=')
            continue;
        restartEnvironment[n++] = *e;
    }
    restartEnvironment[n++] = restartVariable;
    restartEnvironment[n] = nullptr;

    // The new image starts with a clean signal mask and none of our descriptors.
    sigset_t none;
    sigemptyset(&none);
    // execve() keeps the signal mask, and the fatal signals are blocked while the handler runs;
    // without this the new program would start with them blocked.
    sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef SYS_close_range
    // Falls back to closing descriptors one by one when the kernel does not know close_range.
    // Standard input, output and error stay open.
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
        for (int fd = 3; fd < 4096; ++fd)
            close(fd);

    char* const argv[] = {const_cast<char*>(prepared.programPath.constData()), nullptr};
    execve(prepared.programPath.constData(), argv, restartEnvironment);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context)
{
    if (handling.exchange(true)) {
        // Another thread is writing the dump; it ends or replaces the process.
        for (;;)
            pause();
    }
    const qint64 now = time(nullptr);
    const bool running = prepared.stackRunning && prepared.stackRunning();
    // The test switch replaces only the rule on stack and uptime; the restart bound and the need
    // for a program path apply either way.
    const bool restart = (prepared.testRestart || ShouldRestart(running, now, prepared.startTime))
        && RecentRestarts(now) < kMaxRestarts && !prepared.programPath.isEmpty();

    // The dump must come before Restart(), which does not return on success. The marker file
    // suppresses only the dump, not the restart.
    if (access(prepared.markerPath.constData(), F_OK) != 0)
        WriteDump(sig, info, context, now, restart);
    if (restart)
        Restart(now);

    // Die of the signal as if nothing had been installed.
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so raise() alone would leave it pending; it is
    // unblocked after the default action is back in place.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

// Reads the restart times a crashed predecessor left, then removes the variable so that
// programs we start do not inherit it.
void TakeRestartHistory(qint64 now)
{
    const QByteArray value = qgetenv(kRestartsVariable);
    qunsetenv(kRestartsVariable);
    prepared.restartCount = 0;
    // An unset variable yields one empty part, which fails the number conversion and is skipped.
    // Times in the future, as after the clock was set back, are dropped too.
    for (const QByteArray& part : value.split(',')) {
        bool ok = false;
        const qint64 t = part.trimmed().toLongLong(&ok);
        if (!ok || t > now || now - t >= kRestartWindowSeconds)
            continue;
        // With "100,200,300,400" at time 500, the arrival of 400 shifts out 100 and leaves 200,
        // 300, 400.
        if (prepared.restartCount == kMaxRestarts) {
            // Keep the latest ones.
            std::memmove(prepared.restarts, prepared.restarts + 1, sizeof(qint64) * (kMaxRestarts - 1));
            --prepared.restartCount;
        }
        prepared.restarts[prepared.restartCount++] = t;
    }
}

// True when at least one restart time was still within the window at install(); RunTestCrashHook
// depends on it, so install() has to run first.
bool startedByRestart = false;

} // namespace

bool ShouldRestart(bool stackRunning, qint64 now, qint64 startTime)
{
    // If both times are cut to whole seconds, a difference of 10 can mean little more than 9 real
    // seconds; 11 guarantees more than ten.
    return stackRunning && now - startTime >= 11;
}

QString DumpFileName(qint64 when, long utcOffset)
{
    char buffer[64];
    Out out{buffer, buffer + sizeof buffer - 1};
    out.put("dump_");
    PutTimeStamp(out, when + utcOffset);
    out.put(".dmp");
    return QString::fromLatin1(buffer, int(out.p - buffer));
}

QString MarkerFileName()
{
    // All four version numbers are in the name, so a marker silences the dumps of exactly one
    // build.
    return QStringLiteral("block_%1.%2.%3.%4.dat")
        .arg(VESKARA_VERSION_MAJOR)
        .arg(VESKARA_VERSION_MINOR)
        .arg(VESKARA_VERSION_PATCH)
        .arg(VESKARA_VERSION_BUILD);
}

// Registration comes last, since a signal may arrive right after it and the handler then reads
// everything set up here. The time zone offset is the one in force at this moment.
bool install(const Config& config)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    prepared.dumpPrefix = QFile::encodeName(config.dumpFolder + QStringLiteral("dump"));
    prepared.markerPath = QFile::encodeName(config.dumpFolder + MarkerFileName());
    prepared.programPath = QFile::encodeName(config.programPath);
    prepared.startTime = config.startTime;
    prepared.stackRunning = config.stackRunning;
    prepared.testRestart = qEnvironmentVariableIntValue("VESKARA_TEST_RESTART_ON_CRASH") == 1;
    TakeRestartHistory(now);
    startedByRestart = prepared.restartCount > 0;

    const time_t t = time_t(now);
    struct tm local;
    prepared.utcOffset = localtime_r(&t, &local) ? local.tm_gmtoff : 0;

    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* warm[4];
    backtrace(warm, 4);

    // After a stack overflow the normal stack has no room left for a handler. sigaltstack()
    // applies to the calling thread; other threads run the handler on their own stack.
    static char* altStack = new char[kAltStackSize];  // lives as long as the process
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0)
        return false;

    struct sigaction sa{};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // Blocks all the handled signals during the handler, so a fault inside it ends the process
    // instead of entering it again.
    for (int sig : kSignals)
        sigaddset(&sa.sa_mask, sig);
    bool ok = true;
    // sigaction() stands before "&& ok" so that the remaining signals are still registered after
    // one fails.
    for (int sig : kSignals)
        ok = sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

void RunTestCrashHook()
{
    QByteArray how = qgetenv("VESKARA_TEST_CRASH");
    if (how.isEmpty())
        return;
    if (how.endsWith(":once")) {
        if (startedByRestart)
            return;
        how.chop(5);
    }
    if (how == "segv") {
        // The volatile qualifiers keep the compiler from removing the store, so a real memory
        // fault occurs, unlike the raised signals below.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    } else if (how == "bus") {
        raise(SIGBUS);
    } else if (how == "ill") {
        raise(SIGILL);
    } else if (how == "fpe") {
        raise(SIGFPE);
    } else if (how == "abort") {
        abort();
    }
}

} // namespace CrashHandler
