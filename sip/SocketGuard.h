// SocketGuard: the SipGuard checks applied where the stack reads its SIP sockets. The guard's
// library defines recv and recvfrom itself and is loaded before the libraries that read the SIP
// sockets, which then call these first (sip/CMakeLists.txt); while the stack iterates on this
// thread, what they read from SIP sockets goes through the checks, and everything else passes
// to the C library untouched.
#pragma once

namespace sip::guard {

/// Marks the current thread as iterating the stack for the scope's lifetime.
class StackScope
{
public:
    StackScope();
    ~StackScope();
    StackScope(const StackScope&) = delete;
    StackScope& operator=(const StackScope&) = delete;

private:
    bool outer;
};

/// Messages refused so far (for tests and the log).
unsigned refusedCount();

} // namespace sip::guard
