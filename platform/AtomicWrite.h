// Writing a whole file so that it is either the old one or the new one, never a part.
#pragma once

#include <QByteArray>
#include <QString>

/// True when the file exists and its owner made it read-only (or this process may not write it).
bool IsReadOnlyFile(const QString& path);

/// Writes bytes to a new file "." + name + ".XXXXXX" in the target's folder (mode 0600), syncs
/// it and renames it over the target. A read-only target is left alone. Any failure removes the
/// new file, leaves the target as it was and is logged.
/// @param error  receives the failed step and the system's reason (may be null)
bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error = nullptr);
