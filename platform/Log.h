// Log lines of the program's own components ("mainDlg", "global", "Hid" and the like).
// The SIP layer routes them into the stack's log, so both end up in one file; lines written
// before the first sink is installed are held for it (up to a limit). Never pass a password, key or other secret to these functions.
#pragma once

#include <QString>
#include <functional>

namespace Log {

/// Levels as the stack uses them: 1 errors, 3 events, 5 media events and details.
using Sink = std::function<void(int level, const char* sender, const QString& text)>;

/// Installs where log lines go (an empty sink drops them); the first call also receives the
/// lines held so far. Not thread-safe against
/// concurrent writes: install it before other threads log.
void setSink(Sink sink);

/// Writes one line through the installed sink.
/// @param level   1 to 6
/// @param sender  short source name, e.g. "mainDlg"
void write(int level, const char* sender, const QString& text);

} // namespace Log
