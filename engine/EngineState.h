// State of the SIP engine that the rest of the program and the crash handler read.
#pragma once

#include <atomic>

namespace sip {
class Stack;
}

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

/// The one SIP stack of the program; it exists for the whole run and is started and stopped
/// by the engine. Use only on the user-interface thread.
sip::Stack& Stack();

/// Stack().isRunning() without creating the stack: false before anything used it (its module
/// may still be loading then). Use only on the user-interface thread.
bool StackRunning();

/// Stack ids of the current account and of the local account; -1 when not added.
extern int pjAccountId;
extern int pjLocalAccountId;

/// Stack ids of the transports; -1 when the transport does not exist.
extern int udpTransportId;
extern int tcpTransportId;
extern int tlsTransportId;

/// Sound devices chosen by the engine start (stack device indexes; -1 default capture,
/// -2 default playback).
extern int audioInputDeviceId;
extern int audioOutputDeviceId;
extern int audioRingDeviceId;

/// The stack is handling an address change; another change arrived meanwhile. Both are
/// cleared when the stack starts; the stack's IP-change progress clears the first. Used on
/// the user-interface thread only.
extern bool ipChangeInProgress;
extern bool ipChangePending;
