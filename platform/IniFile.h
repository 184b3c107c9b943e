// IniFile: the program's ini files (UTF-16LE with FF FE) read and written by the Windows
// profile rules, with a parsed copy cached per file and atomic writes.
#pragma once

#include "platform/IniDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

/// A handle on one ini file. Every call sees the file as it is on disk now (a parsed copy is
/// kept per path and reused while the file's size, times and inode are unchanged), except
/// inside a batch, whose writes collect in memory and reach the disk once, at commitBatch().
///
/// Rules: section and key names match without regard to case; a pair of double or single
/// quotes around a whole value is removed on reading; a missing key gives the default;
/// writing an existing key replaces its line in place, a missing one is appended at the end
/// of its section (the section is created at the end of the file); deleting a key or a
/// section that is not there leaves the file's bytes as they were. Values are read whole.
/// Written files are UTF-16LE with FF FE, lines end with CR LF, mode 0600, and replace the
/// old file by rename, so a failed write leaves the old file intact.
///
/// Bad files: an unreadable file gives defaults and refuses writes (what it holds cannot be
/// kept). A file that is not text, or larger than kMaxFileSize, gives defaults; the first
/// write that changes something renames it to "<name>.bad" and starts a new file. A file
/// without FF FE is read as UTF-16LE without mark (when it looks like it), as UTF-8 after a
/// UTF-8 mark, or as 8-bit text in the system code page.
class IniFile
{
public:
    enum class State { Missing, Loaded, Unreadable, TooLarge, NotText };
    enum class Conversion { AlreadyUtf16, Converted, NotConverted };
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    explicit IniFile(QString path);
    ~IniFile(); // commits a batch still open
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& path() const { return m_path; }
    State state() const;

    /// @return the value, or defaultValue when the key (or the section) is missing.
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = {}) const;
    /// @return the value, or nullopt when the key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;
    /// Key names of the section, in file order.
    QStringList keys(const QString& section) const;
    QStringList sections() const;
    /// True when the section exists and holds at least one key.
    bool sectionExists(const QString& section) const;

    /// Writes one key. CR, LF and NUL are stripped from the value, since a line break would
    /// end the value and start a line of its own. Names holding a line break, a key holding
    /// "=" or a section name holding "]" are refused.
    /// @return true when the file holds the value afterwards (or the batch does).
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool deleteKey(const QString& section, const QString& key);
    bool deleteSection(const QString& section);

    /// Starts collecting writes in memory. @return false when the file cannot be read.
    bool beginBatch();
    /// Writes what the batch changed, once. @return false when that write failed.
    bool commitBatch();

    /// Creates (or replaces) the file with FF FE and "[section]", without a line end.
    static bool createWithSection(const QString& path, const QString& section);
    /// Rewrites a file that does not start with FF FE as FF FE and the same text in UTF-16.
    /// A file of fewer than two bytes, one that is not text, too large or unreadable is left
    /// as it is.
    static Conversion convertToUtf16(const QString& path);

    /// True when the file exists and its owner has made it read-only (or the file system is):
    /// such a file is never replaced, and every write to it fails.
    static bool isReadOnly(const QString& path);
    /// Removes the temporary files that saves of this file interrupted by a crash or a kill
    /// left beside it, those older than a minute (a save in progress is younger).
    static void removeStaleTemporaries(const QString& path);

    struct Snapshot;

private:
    template <typename Edit>
    bool edit(Edit&& change);
    const IniDocument& current(std::shared_ptr<const Snapshot>& holder) const;

    QString m_path;
    struct Batch;
    std::unique_ptr<Batch> m_batch;
};

/// True when the ini file has the section and it holds at least one key.
bool IniSectionExists(const QString& section, const QString& iniFile);
