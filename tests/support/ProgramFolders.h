// A test's own program folder (bin/) and home and XDG folders, all under one temporary root.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace siptest {

/// Makes root's bin, config, state and home folders and points HOME and the XDG folders
/// there. The program's file is then ProgramFile(root).
inline void UseProgramFolders(const QTemporaryDir& root)
{
    for (const char* sub : {"bin", "config", "state", "home"})
        QDir(root.path()).mkpath(QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
}

/// root/bin/veskara-phone: the program file that Settings::Init() takes, its settings beside it.
inline QString ProgramFile(const QTemporaryDir& root)
{
    return root.filePath(QStringLiteral("bin/veskara-phone"));
}

/// Writes the settings file beside ProgramFile(root). @return false when it cannot be written
inline bool WriteProgramIni(const QTemporaryDir& root, const QByteArray& bytes)
{
    QFile file(root.filePath(QStringLiteral("bin/veskara-phone.ini")));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace siptest
