// AppPaths: program path from /proc/self/exe and the XDG base and user folders.
#include "platform/AppPaths.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <pwd.h>
#include <unistd.h>

namespace {

// Paths are worked out afresh on each call from the environment, the user database and the build's
// constants; nothing is cached. The settings and state folders share one lookup that falls back to
// the home folder, and the desktop lookup reads its configuration file from the settings folder.
// Where no home folder can be found, the fallbacks give an empty string, which callers have to
// expect.
QString homeDir()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    // getpwuid returns storage that a later call may overwrite, so the path is copied into a
    // QString at once.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QFile::decodeName(pw->pw_dir);
    return {};
}

// An XDG variable counts only when it holds an absolute path.
QString xdgDir(const char* variable, const char* fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = homeDir();
    // Without a home the result stays empty; joining anyway would name a folder at the root, such
    // as "/.config".
    return home.isEmpty() ? QString() : QDir::cleanPath(home + u'/' + QLatin1String(fallbackUnderHome));
}

// canonicalFilePath is empty for a path that does not exist, so a missing folder is compared by
// its cleaned spelling alone.
QString canonicalOrClean(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

QString AppPaths::productFolderName()
{
    return QStringLiteral(VESKARA_PRODUCT_NAME);
}

QString AppPaths::programFilePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString AppPaths::roamingDataDir()
{
    return xdgDir("XDG_CONFIG_HOME", ".config");
}

QString AppPaths::localDataDir()
{
    return xdgDir("XDG_STATE_HOME", ".local/state");
}

QString AppPaths::desktopDir()
{
    // Lines look like: XDG_DESKTOP_DIR="$HOME/Desktop" (only $HOME/... or an absolute path).
    const QString home = homeDir();
    QFile file(roamingDataDir() + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.startsWith(QLatin1String("XDG_DESKTOP_DIR=")))
                continue;
            // 16 is the length of "XDG_DESKTOP_DIR=".
            QString value = line.mid(16).trimmed();
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            if (value.startsWith(QLatin1String("$HOME")))
                value = home + value.mid(5);
            // A value that is still relative is passed over and the search goes on with the next
            // line.
            if (QDir::isAbsolutePath(value))
                return QDir::cleanPath(value);
        }
    }
    return home.isEmpty() ? QString() : home + QStringLiteral("/Desktop");
}

QString AppPaths::installBinDir()
{
    const QString overridden = qEnvironmentVariable("VESKARA_INSTALL_DIR");
    return overridden.isEmpty() ? QStringLiteral(VESKARA_INSTALL_BINDIR) : overridden;
}

QString AppPaths::installDataDir()
{
    if (qEnvironmentVariableIsEmpty("VESKARA_INSTALL_DIR"))
        return QStringLiteral(VESKARA_INSTALL_DATADIR);
    // With the override "/tmp/t/bin" this gives "/tmp/t/share/veskara-phone".
    return QDir::cleanPath(installBinDir() + QStringLiteral("/../share/veskara-phone"));
}

bool AppPaths::sameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return canonicalOrClean(a) == canonicalOrClean(b);
}
