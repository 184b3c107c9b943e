// Where the ring-tone setting's file lies.
#pragma once

#include <QString>

/// The file that a ring-tone setting names: an empty setting gives the program's own
/// "ringtone.wav", a relative name lies in the program folder, an absolute path is kept.
QString RingtoneFilePath(const QString& setting);

/// The text the settings store for a chosen file: its bare name when it lies in the
/// program folder, else its full path.
QString RingtoneSettingFor(const QString& chosenPath);
