// The dialer's programmable shortcut buttons: their records, the action words, and the section
// "Shortcuts" of the settings file.
#pragma once

#include <QList>
#include <QString>

#include <array>

struct Shortcut {
    QString label;  // the button's caption
    QString number; // what the action uses: a number, DTMF digits, a command line, an address
    QString type;   // one of shortcutActionKeys, or empty
};

/// The configured buttons in button order, at most twelve; filled once by LoadShortcuts.
extern QList<Shortcut> shortcuts;

inline constexpr int kMaxShortcuts = 12;

/// The action words as stored, and their labels in the same order (shown untranslated).
extern const std::array<QString, 10> shortcutActionKeys;
extern const std::array<QString, 10> shortcutActionLabels;

/// Appends the buttons of the section "Shortcuts" of appSettings.iniFile: keys "0" to "11",
/// up to the first one that is missing or empty. Called once per run.
void LoadShortcuts();

/// Replaces the section "Shortcuts" by the records of shortcuts, keys "0", "1" and so on.
/// @return false (and a log line) when the file could not be written
bool SaveShortcuts();

/// Fills a record from one stored value. Values without enough fields give an empty label and
/// number and the action "dtmf"; the digits "0" to "4" of older files become action words.
void ParseShortcut(const QString& text, Shortcut& out);

/// The stored value of a record: "label;number;type". When a field holds a ";", the fields
/// are escaped ("\;" and "\\") and a last field "\" marks the value as escaped.
QString FormatShortcut(const Shortcut& shortcut);
