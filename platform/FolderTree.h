// DeleteFolderTree: removes a folder with everything in it, never following a symbolic link.
#pragma once

#include <QString>

/// Deletes the file or folder at `path` with all its contents. A symbolic link is removed
/// itself; what it points to is left alone. An empty path does nothing; a trailing "/" is
/// ignored. Entries that cannot be deleted stay where they are.
/// @return true when nothing is left at `path`
bool DeleteFolderTree(const QString& path);
