// State of the SIP engine that the rest of the program and the crash handler read.
#pragma once

#include <atomic>

/// True from a successful start of the SIP stack until the stack is destroyed. Written only
/// on the user-interface thread; the crash handler reads it from a signal handler.
extern bool engineStarted;

/// Tells whether the stack's own state is "running". The engine installs it when it creates
/// the stack and clears it when it destroys it. It is called from a signal handler, so it
/// must only read memory: no locks, no allocation, no logging.
using StackRunningProbe = bool (*)();
extern std::atomic<StackRunningProbe> stackRunningProbe;

/// `engineStarted` and the stack reports that it runs. Safe in a signal handler.
bool IsStackRunning();
