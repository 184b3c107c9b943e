// Ring-tone files resolve against the program folder, never the working folder, which
// changes with how the program was started.
#include "settings/RingtoneFile.h"

#include "platform/AppPaths.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>

QString RingtoneFilePath(const QString& setting)
{
    const QString name = setting.isEmpty() ? QStringLiteral("ringtone.wav") : setting;
    if (QFileInfo(name).isAbsolute())
        return name;
    return QDir(appSettings.programDir).filePath(name);
}

QString RingtoneSettingFor(const QString& chosenPath)
{
    const QFileInfo chosen(chosenPath);
    if (AppPaths::sameFolder(chosen.absolutePath(), appSettings.programDir))
        return chosen.fileName();
    return chosenPath;
}
