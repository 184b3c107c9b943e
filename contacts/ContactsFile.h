// The contacts file "Contacts.xml": its reader, its writer (through a temporary file in the
// same folder, so a failed save leaves the old file whole), the values made safe for XML, and
// the setting aside of a file that cannot be read.
#pragma once

#include "contacts/ContactEntry.h"

#include <QString>

#include <vector>

namespace ContactsFile {

/// The file name inside the data folder.
inline constexpr const char* kFileName = "Contacts.xml";
/// The 23 bytes before the document.
inline constexpr const char* kDeclaration = "<?xml version=\"1.0\"?>\r\n";

enum class ReadResult {
    Read,      ///< contacts holds what the file lists
    Missing,   ///< there is no file
    Damaged,   ///< the file exists but cannot be read, is not XML or has no "contacts" root
};

/// Reads every "contact" element, in file order (elements without a number included).
ReadResult Read(const QString& path, std::vector<ContactEntry>& contacts, QString* error = nullptr);

/// The file's bytes for these contacts: the declaration, then one "contacts" root with one
/// "contact" per record, its 17 attributes in their fixed order.
QByteArray Serialize(const std::vector<const ContactEntry*>& contacts);

/// Writes the file atomically. @return false with the reason in error
bool Write(const QString& path, const std::vector<const ContactEntry*>& contacts, QString* error = nullptr);

/// A value as it is written: characters XML 1.0 cannot hold (controls other than TAB, CR
/// and LF, lone surrogates, U+FFFE and U+FFFF) become U+FFFD.
QString XmlSafe(const QString& value);

/// Moves a damaged file aside as "<path>.bad-<yyyyMMdd-HHmmss>" (a number added when that
/// name exists). @return the new name, empty when it could not be moved
QString SetAside(const QString& path);

} // namespace ContactsFile
