// Giving back the pages of the program's files that starting it mapped and that running it
// no longer reads.
//
// Starting maps far more of the program's and its libraries' files than the running program
// keeps using: the dynamic loader reads every library's symbol and relocation tables (some 180
// libraries for the SIP stack alone), start-up code runs once, and the kernel maps the cached
// pages around every page that faults. All of that stays in the program's resident set. Read-only
// pages of a mapped file hold nothing but the file's own bytes, so their mappings can be dropped:
// the kernel maps them back from its page cache, with a minor fault, when something reads them
// again. Writable segments (relocated data, variables) are never touched.
#pragma once

#include <cstddef>

/// Drops the mappings of the read-only pages of every loaded program file (the program, its
/// libraries and plugins), other than the kernel's own virtual library, and returns how many
/// bytes of address range were given back. A file whose read-only segments were written at load
/// time (text relocations) is skipped, and so is every page the process holds its own copy of
/// (a probe's breakpoint, patched code). Safe on any thread, and against libraries loading and
/// unloading on other threads. Does nothing in a process being traced: a debugger may be
/// writing breakpoints into code pages while the walk runs.
std::size_t ReleaseStartUpPages();

/// True while a debugger or another tracer is attached to this process.
bool IsBeingTraced();
