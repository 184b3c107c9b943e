// AppPaths: where the program file is and where the user's folders are (XDG), in place of
// the module path and the special folders.
#pragma once

#include <QString>

namespace AppPaths {

/// The product's folder name inside each of the user's folders: "Veskara phone".
QString productFolderName();

/// Full path of the running program file (/proc/self/exe).
QString programFilePath();

/// The user's roaming settings folder: $XDG_CONFIG_HOME, else ~/.config. No trailing "/".
QString roamingDataDir();
/// The user's local state folder: $XDG_STATE_HOME, else ~/.local/state. No trailing "/".
QString localDataDir();
/// The user's desktop: XDG_DESKTOP_DIR of user-dirs.dirs in the roaming folder, else ~/Desktop.
QString desktopDir();

/// The folder an installed program runs from: the build's install bin folder, or for tests
/// the environment variable VESKARA_INSTALL_DIR when it is set.
QString installBinDir();
/// The installed program's shared data folder (<prefix>/share/veskara-phone).
QString installDataDir();

/// True when the two folders are the same folder (symbolic links resolved where they exist).
bool sameFolder(const QString& a, const QString& b);

} // namespace AppPaths
