// CrashHandler: on a fatal signal, writes a dump file and, when the run qualifies, starts the
// program again in place of the failing process.
#pragma once

#include <QString>

namespace CrashHandler {

/// A crash restarts the program at most this many times within kRestartWindowSeconds; the
/// times of earlier restarts travel to the new process in the environment variable
/// "VESKARA_CRASH_RESTARTS", so a program that fails at every start stops after the last one.
inline constexpr int kMaxRestarts = 3;
inline constexpr int kRestartWindowSeconds = 600;

struct Config {
    QString dumpFolder;       ///< ends in "/": dumps and the marker file that suppresses them
    QString programPath;      ///< executed (without arguments) when the program restarts
    qint64 startTime = 0;     ///< seconds since 1970 at the start of the run
    /// Whether the SIP stack runs; called in the signal handler, so it may only read memory.
    bool (*stackRunning)() = nullptr;
};

/// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate
/// stack. Everything the handler needs (file names, environment, time zone offset) is
/// prepared here. Call once, early, on the main thread. Test hook: with the environment
/// variable VESKARA_TEST_RESTART_ON_CRASH=1 the restart rule counts as met (stack running,
/// up long enough); the bound on restarts still holds.
/// @return false when the handler could not be installed
bool install(const Config& config);

/// The restart rule: the stack runs and the program has been up more than ten seconds.
/// @param now, startTime  seconds since 1970
bool ShouldRestart(bool stackRunning, qint64 now, qint64 startTime);

/// "dump_%Y-%m-%d_%H-%M-%S.dmp" for the time `when` (seconds since 1970) shifted by
/// `utcOffset` seconds. The signal handler builds the same name by hand.
QString DumpFileName(qint64 when, long utcOffset);

/// "block_<major>.<minor>.<patch>.<build>.dat" of this program's version.
QString MarkerFileName();

/// Test hook: when the environment variable VESKARA_TEST_CRASH names a signal ("segv",
/// "bus", "ill", "fpe" or "abort"), raises it now; with the suffix ":once" only in a process
/// that was not itself started by a crash restart. Does nothing otherwise.
void RunTestCrashHook();

} // namespace CrashHandler
