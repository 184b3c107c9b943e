// The table of the keys of the section "Settings": name, kind, default and field, in the
// order of Settings::Save. Internal to settings/.
#pragma once

#include "settings/Settings.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <span>
#include <variant>

enum class KeyKind {
    Text,        // the text as stored
    Device,      // written between double quotes, so blanks at either end survive
    Int,         // "%d"; read as the leading decimal number, 0 when there is none
    Flag,        // "1"/"0"; set when the number read is not 0
    FlagOne,     // "1"/"0"; set only by exactly "1"
    FlagZero,    // "1"/"0"; clear only by exactly "0"
    Level,       // "%d"; an empty text reads as 100
    Dtmf,        // "1", "2", "3", anything else "0"; read as Int
};

struct SettingsKey
{
    QStringView name;
    KeyKind kind;
    std::optional<QStringView> defaultValue; // nullopt: no default (empty text)
    std::variant<QString Settings::*, int Settings::*, bool Settings::*> field;
};

/// All keys, accountId first.
std::span<const SettingsKey> SettingsKeys();

/// The text Settings::Save writes for the key.
QString FormatSettingsValue(const Settings& s, const SettingsKey& key);
/// Sets the key's field from the stored text (the default already applied).
void ParseSettingsValue(Settings& s, const SettingsKey& key, const QString& text);

/// The leading decimal number of a text by the C library's atoi rules (blanks, a sign,
/// digits), saturated at the limits of int; 0 when there is none.
int LeadingNumber(QStringView text);
