// The call log in the settings file: a ring of the keys "0" to "999" in section "Calls", the
// newest key in "callsLastKey" of section "Settings", and the stored form of an entry.
#pragma once

#include "contacts/CallLogEntry.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IniFile;

namespace CallLog {

inline constexpr int kRingSize = 1000;
extern const QString kSection;      // "Calls"
extern const QString kLastKeyName;  // "callsLastKey" of section "Settings"
extern const QString kDeleted;      // "null"

/// A text field as stored: "%" ";" CR LF become %25 %3B %0D %0A, so that what the remote side
/// chose (a display name, a reason) cannot forge fields or lines.
QString EncodeField(const QString& text);
/// The stored field as text: exactly the four sequences of EncodeField are decoded, so plain
/// entries written before read as they were.
QString DecodeField(const QString& stored);

/// "number;name;type;time;duration;info", or "null" for an entry without number.
QString FormatCallValue(const CallLogEntry& entry);
/// Fills the entry's stored fields from a value; what does not parse stays as the rules say
/// (a value without ";" is number and name at once; numbers that do not parse give 0).
void ParseCallValue(const QString& value, CallLogEntry& entry);

/// Writes the entry under its key (into the file's batch when one is open).
/// @return false when the file (or the batch) was not written
bool WriteCallEntry(const CallLogEntry& entry, IniFile& ini);

/// "callsLastKey" as stored, -1 when absent.
int ReadLastKey(const IniFile& ini);
bool SaveLastKey(int key, IniFile& ini);
/// The key after lastKey in the ring (999 wraps to 0).
inline int NextKey(int lastKey) { return lastKey >= kRingSize - 1 || lastKey < -1 ? 0 : lastKey + 1; }

/// The result of reading the ring.
struct Loaded {
    std::vector<std::unique_ptr<CallLogEntry>> entries;  ///< newest first across the wrap
    int newestKey = -1;                                  ///< key of the newest entry seen, -1 without any
};

/// Reads the ring as the list shows it: keys from 0 up to the first missing key at or after
/// `stop` (callsLastKey), "null" entries skipped, each part of the ring newest first and the
/// entries before the wrap below those after it. Entries the filter rejects are left out (they
/// still count for newestKey).
Loaded ReadCallLog(const IniFile& ini, int stop, const std::function<bool(const CallLogEntry&)>& shown = {});

} // namespace CallLog
