// Writing a whole file so that it is either the old one or the new one, never a part.
#pragma once

#include <QByteArray>
#include <QString>

/// Writes bytes to a new file in the target's folder (mode 0600), syncs it and renames it over
/// the target. Any failure removes the new file, leaves the target as it was and is logged.
/// @param error  receives the failed step and the system's reason (may be null)
bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error = nullptr);
