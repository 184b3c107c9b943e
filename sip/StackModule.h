// The stack proper (everything that calls the SIP library) is a module of its own, loaded once
// the main window is up: the library's dependency tree takes longer to load than the whole
// window takes to build. This is what the module hands the program.
#pragma once

class QString;

namespace sip {

class Stack;

/// Bumped whenever this table or the Stack class changes, so that a module of another build
/// is refused rather than called.
constexpr int kStackModuleInterface = 1;

struct StackModule {
    int interface;
    /// The build that made the module (the program's version), for the refusal message.
    const char* version;
    /// Starts the set-up that needs nothing of the program (see prepareStack): the SRTP
    /// self-tests, unless the loader has run them while the module's libraries loaded.
    void (*prepare)();
    /// A new stack, owned by the caller; on the thread that will run it.
    Stack* (*create)();
    bool (*isSipUri)(const QString& uri);
};

} // namespace sip

/// The module's one entry point.
extern "C" const sip::StackModule* veskara_sip_module();
#define VESKARA_SIP_MODULE_ENTRY "veskara_sip_module"
