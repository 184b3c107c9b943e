// The SRTP self-tests the stack's media library runs once per process, at its first start
// unless its SRTP set-up (ms_srtp_init) has run before, and how they are made quicker. Used by
// the module and by the program side's loader, which can run them while the module's other
// libraries load.
#pragma once

#include <dlfcn.h>

namespace sip {

// The SRTP library's NSS back end opens an NSS context for each cipher it tests and closes it
// after; each time the last context closes, NSS unloads its crypto module, and the next test
// loads it again. One context held across the tests makes that one load instead of about a
// dozen (two thirds of the tests' time). NSS is looked up in what is loaded already: a library
// built on another back end has none, and the tests then just run as they are. Made before the
// tests run, NSS's own set-up (loading its crypto module) is out of their way as well.
class NssContextAcrossSelfTests
{
public:
    NssContextAcrossSelfTests()
    {
        nss = dlopen("libnss3.so", RTLD_NOW | RTLD_NOLOAD);
        if (!nss)
            return;
        using InitContext = void* (*)(const char*, const char*, const char*, const char*, void*, unsigned);
        const auto init = reinterpret_cast<InitContext>(dlsym(nss, "NSS_InitContext"));
        shutdown = reinterpret_cast<ShutdownContext>(dlsym(nss, "NSS_ShutdownContext"));
        // The flags the SRTP library opens its own contexts with: read-only, no databases.
        constexpr unsigned kReadOnly = 0x1, kNoCertDb = 0x2, kNoModDb = 0x4, kForceOpen = 0x8, kOptimizeSpace = 0x20;
        if (init && shutdown)
            context = init("", "", "", "", nullptr, kReadOnly | kNoCertDb | kNoModDb | kForceOpen | kOptimizeSpace);
    }
    ~NssContextAcrossSelfTests()
    {
        if (context)
            shutdown(context);
        if (nss)
            dlclose(nss);
    }
    NssContextAcrossSelfTests(const NssContextAcrossSelfTests&) = delete;
    NssContextAcrossSelfTests& operator=(const NssContextAcrossSelfTests&) = delete;

private:
    using ShutdownContext = int (*)(void*);
    void* nss = nullptr;
    void* context = nullptr;
    ShutdownContext shutdown = nullptr;
};

/// The media library's SRTP set-up, given its ms_srtp_init (exported by the library, not
/// declared in its installed headers). Not thread-safe: nothing else of the stack may run
/// meanwhile.
inline void runSrtpSelfTests(int (*msSrtpInit)())
{
    NssContextAcrossSelfTests nss;
    msSrtpInit();
}

} // namespace sip
