// Autostart: the XDG autostart entry that starts the program at log-on, in place of the
// Run value of the registry.
#pragma once

#include <QString>

/// Path of the entry: <roaming folder>/autostart/veskara-phone.desktop.
QString AutostartEntryPath();

/// Writes (enable) or removes (disable) the entry, whose Exec line starts the program
/// file with "/minimized".
/// @param enable       true to start at log-on
/// @param programPath  full path of the program file
/// @return false when the entry could not be written or removed
bool SetRunAtStartup(bool enable, const QString& programPath);

/// True when the entry exists and its Exec line starts the given program file.
bool IsRunAtStartup(const QString& programPath);

/// The Exec value that starts programPath with "/minimized", quoted and escaped by the
/// desktop-entry rules, so that no character of the path can add arguments or field codes.
QString AutostartExecLine(const QString& programPath);
