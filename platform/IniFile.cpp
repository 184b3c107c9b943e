// IniFile: reading, decoding, caching and atomic writing of ini files.
#include "platform/IniFile.h"

#include "platform/AtomicWrite.h"

#include "platform/Log.h"
#include "platform/SystemCodePage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Identity of a file's contents: a rename, a write or a truncation changes one of these.
struct Stamp
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static Stamp of(const struct stat& st)
    {
        return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const Stamp& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

enum class Encoding { Utf16Bom, Utf16NoBom, Utf8Bom, EightBit, Binary };

enum class ReadResult { Ok, Missing, Unreadable, TooLarge };

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

ReadResult readRegularFile(const QString& path, QByteArray& bytes, Stamp& stamp)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat st{};
    ReadResult result = ReadResult::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = ReadResult::Unreadable;
    } else if (st.st_size > IniFile::kMaxFileSize) {
        result = ReadResult::TooLarge;
    } else {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        struct stat after{};
        if (got != bytes.size() || ::fstat(fd, &after) != 0)
            result = ReadResult::Unreadable;
        stamp = Stamp::of(after);
    }
    if (result != ReadResult::Ok)
        stamp = Stamp::of(st);
    ::close(fd);
    return result;
}

QString fromUtf16Le(const char* data, qsizetype byteCount)
{
    QString text;
    text.resize(byteCount / 2);
    const auto* p = reinterpret_cast<const uchar*>(data);
    QChar* out = text.data();
    for (qsizetype i = 0; i < byteCount / 2; ++i)
        out[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    return text;
}

QByteArray toUtf16LeWithBom(const QString& text)
{
    QByteArray out(2 + text.size() * 2, Qt::Uninitialized);
    auto* p = reinterpret_cast<uchar*>(out.data());
    p[0] = 0xFF;
    p[1] = 0xFE;
    const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        p[2 + 2 * i] = uchar(in[i] & 0xFF);
        p[3 + 2 * i] = uchar(in[i] >> 8);
    }
    return out;
}

bool isTextControl(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == 0x1A;
}

// Without a mark, UTF-16LE shows as mostly zero high bytes (the keys are ASCII) and decodes
// to text without NUL, stray controls or broken surrogate pairs.
bool looksLikeUtf16Le(const QByteArray& b)
{
    const qsizetype units = b.size() / 2;
    if (units == 0)
        return false;
    qsizetype zeroHigh = 0;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = char16_t(uchar(b[2 * i]) | (uchar(b[2 * i + 1]) << 8));
        if (b[2 * i + 1] == 0)
            ++zeroHigh;
        if (u < 0x20 && !isTextControl(u))
            return false;
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= units)
                return false;
            const char16_t next = char16_t(uchar(b[2 * i + 2]) | (uchar(b[2 * i + 3]) << 8));
            if (!QChar::isLowSurrogate(next))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            return false;
        }
    }
    return zeroHigh * 2 >= units;
}

bool hasBinaryBytes(const QByteArray& b)
{
    for (const char ch : b) {
        const uchar c = uchar(ch);
        if (c < 0x20 && !isTextControl(c))
            return true;
    }
    return false;
}

Encoding decode(const QByteArray& b, QString& text)
{
    if (b.size() >= 2 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xFE) {
        text = fromUtf16Le(b.constData() + 2, b.size() - 2);
        return Encoding::Utf16Bom;
    }
    if (b.size() >= 3 && uchar(b[0]) == 0xEF && uchar(b[1]) == 0xBB && uchar(b[2]) == 0xBF) {
        const QByteArray rest = b.mid(3);
        if (hasBinaryBytes(rest))
            return Encoding::Binary;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(rest);
        if (utf8.hasError())
            text = SystemCodePageToString(rest);
        return Encoding::Utf8Bom;
    }
    if (looksLikeUtf16Le(b)) {
        text = fromUtf16Le(b.constData(), b.size());
        return Encoding::Utf16NoBom;
    }
    if (hasBinaryBytes(b))
        return Encoding::Binary;
    text = SystemCodePageToString(b);
    return Encoding::EightBit;
}

// The temporary file of a save: "." + the file's name + "." + six characters of mkostemp
// (see WriteFileAtomically).
QString temporaryPattern(const QFileInfo& info)
{
    return QStringLiteral(".") + info.fileName() + QStringLiteral(".XXXXXX");
}

// Writes go to the file a symbolic link points at, so the link stays.
QString writeTarget(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
    return path;
}

bool validSection(const QString& s)
{
    return !s.isEmpty() && !s.contains(u'\r') && !s.contains(u'\n') && !s.contains(QChar(0)) &&
           !s.contains(u']');
}

bool validKey(const QString& k)
{
    return !k.isEmpty() && !k.contains(u'\r') && !k.contains(u'\n') && !k.contains(QChar(0)) &&
           !k.contains(u'=') && k.trimmed() == k && k.front() != u'[' && k.front() != u';';
}

QString oneLine(QString value)
{
    value.remove(u'\r');
    value.remove(u'\n');
    value.remove(QChar(0));
    return value;
}

} // namespace

struct IniFile::Snapshot
{
    State state = State::Missing;
    IniDocument doc;
    Stamp stamp;
};

namespace {

using SnapshotPtr = std::shared_ptr<const IniFile::Snapshot>;

struct Cache
{
    std::mutex mutex;
    QHash<QString, SnapshotPtr> byPath;
};

Cache& cache()
{
    static Cache c;
    return c;
}

SnapshotPtr load(const QString& path)
{
    struct stat st{};
    if (::stat(nativePath(path).constData(), &st) == 0) {
        std::lock_guard lock(cache().mutex);
        const SnapshotPtr cached = cache().byPath.value(path);
        if (cached && cached->stamp == Stamp::of(st))
            return cached;
    }
    auto snap = std::make_shared<IniFile::Snapshot>();
    QByteArray bytes;
    switch (readRegularFile(path, bytes, snap->stamp)) {
    case ReadResult::Missing:
        snap->state = IniFile::State::Missing;
        return snap;
    case ReadResult::Unreadable:
        snap->state = IniFile::State::Unreadable;
        return snap;
    case ReadResult::TooLarge:
        snap->state = IniFile::State::TooLarge;
        break;
    case ReadResult::Ok: {
        QString text;
        if (decode(bytes, text) == Encoding::Binary) {
            snap->state = IniFile::State::NotText;
        } else {
            snap->state = IniFile::State::Loaded;
            snap->doc = IniDocument::parse(text);
        }
        break;
    }
    }
    std::lock_guard lock(cache().mutex);
    cache().byPath.insert(path, snap);
    return snap;
}

// Replaces the file by the document. A file that could not be read is never replaced; one
// that is not text or too large is first kept as "<name>.bad".
bool commit(const QString& path, const IniFile::Snapshot& base, const IniDocument& doc)
{
    if (base.state == IniFile::State::Unreadable) {
        Log::write(1, "global", QStringLiteral("Not writing %1: it cannot be read").arg(path));
        return false;
    }
    const QString target = writeTarget(path);
    if (base.state == IniFile::State::NotText || base.state == IniFile::State::TooLarge) {
        const QString kept = target + QStringLiteral(".bad");
        ::unlink(nativePath(kept).constData());
        if (::rename(nativePath(target).constData(), nativePath(kept).constData()) != 0) {
            Log::write(1, "global", QStringLiteral("Not writing %1: cannot keep it as %2")
                                        .arg(path, kept));
            return false;
        }
        Log::write(3, "global", QStringLiteral("%1 was not a readable ini file; kept as %2")
                                    .arg(path, kept));
    }
    if (!WriteFileAtomically(target, toUtf16LeWithBom(doc.serialize())))
        return false;
    struct stat st{};
    std::lock_guard lock(cache().mutex);
    if (::stat(nativePath(path).constData(), &st) == 0) {
        auto snap = std::make_shared<IniFile::Snapshot>();
        snap->state = IniFile::State::Loaded;
        snap->doc = doc;
        snap->stamp = Stamp::of(st);
        cache().byPath.insert(path, std::move(snap));
    } else {
        cache().byPath.remove(path);
    }
    return true;
}

} // namespace

struct IniFile::Batch
{
    SnapshotPtr base;
    IniDocument doc;
    bool dirty = false;
    bool refused = false; // a write met a file that cannot be read
};

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

IniFile::~IniFile()
{
    if (m_batch)
        commitBatch();
}

IniFile::State IniFile::state() const
{
    return m_batch ? m_batch->base->state : load(m_path)->state;
}

const IniDocument& IniFile::current(std::shared_ptr<const Snapshot>& holder) const
{
    if (m_batch)
        return m_batch->doc;
    holder = load(m_path);
    return holder->doc; // empty unless Loaded
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    std::shared_ptr<const Snapshot> holder;
    return current(holder).value(section, key);
}

QStringList IniFile::keys(const QString& section) const
{
    std::shared_ptr<const Snapshot> holder;
    return current(holder).keys(section);
}

QStringList IniFile::sections() const
{
    std::shared_ptr<const Snapshot> holder;
    return current(holder).sections();
}

bool IniFile::sectionExists(const QString& section) const
{
    return !keys(section).isEmpty();
}

template <typename Edit>
bool IniFile::edit(Edit&& change)
{
    if (m_batch) {
        if (m_batch->base->state == State::Unreadable) {
            m_batch->refused = true;
            return false;
        }
        if (change(m_batch->doc))
            m_batch->dirty = true;
        return true;
    }
    const SnapshotPtr snap = load(m_path);
    if (snap->state == State::Unreadable)
        return false;
    IniDocument doc = snap->state == State::Loaded ? snap->doc : IniDocument();
    if (!change(doc))
        return true; // nothing changed: the file keeps its bytes
    return commit(m_path, *snap, doc);
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    if (!validSection(section) || !validKey(key)) {
        Log::write(1, "global", QStringLiteral("Refused ini name [%1] %2").arg(section, key));
        return false;
    }
    const QString v = oneLine(value);
    return edit([&](IniDocument& doc) { return doc.setValue(section, key, v); });
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    return edit([&](IniDocument& doc) { return doc.removeKey(section, key); });
}

bool IniFile::deleteSection(const QString& section)
{
    return edit([&](IniDocument& doc) { return doc.removeSection(section); });
}

bool IniFile::beginBatch()
{
    if (!m_batch) {
        m_batch = std::make_unique<Batch>();
        m_batch->base = load(m_path);
        if (m_batch->base->state == State::Loaded)
            m_batch->doc = m_batch->base->doc;
    }
    return m_batch->base->state != State::Unreadable;
}

bool IniFile::commitBatch()
{
    if (!m_batch)
        return true;
    const std::unique_ptr<Batch> batch = std::move(m_batch);
    if (batch->refused)
        return false;
    if (!batch->dirty)
        return true;
    return commit(m_path, *batch->base, batch->doc);
}

bool IniFile::createWithSection(const QString& path, const QString& section)
{
    return WriteFileAtomically(writeTarget(path), toUtf16LeWithBom(u'[' + section + u']'));
}

IniFile::Conversion IniFile::convertToUtf16(const QString& path)
{
    QByteArray bytes;
    Stamp stamp;
    if (readRegularFile(path, bytes, stamp) != ReadResult::Ok || bytes.size() < 2)
        return Conversion::NotConverted;
    QString text;
    switch (decode(bytes, text)) {
    case Encoding::Utf16Bom:
        return Conversion::AlreadyUtf16;
    case Encoding::Binary:
        Log::write(1, "global", QStringLiteral("%1 is not a text file; left as it is").arg(path));
        return Conversion::NotConverted;
    default:
        break;
    }
    if (!WriteFileAtomically(writeTarget(path), toUtf16LeWithBom(text)))
        return Conversion::NotConverted;
    Log::write(3, "global", QStringLiteral("%1 converted to UTF-16").arg(path));
    return Conversion::Converted;
}

bool IniSectionExists(const QString& section, const QString& iniFile)
{
    return IniFile(iniFile).sectionExists(section);
}

bool IniFile::isReadOnly(const QString& path)
{
    return IsReadOnlyFile(path);
}

void IniFile::removeStaleTemporaries(const QString& path)
{
    const QFileInfo info(path);
    const QString pattern = temporaryPattern(info);
    const QDir folder = info.absoluteDir();
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    const QStringList names = folder.entryList({QStringLiteral(".") + info.fileName() + QStringLiteral(".??????")},
                                               QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (name.size() != pattern.size())
            continue;
        const QFileInfo temporary(folder.filePath(name));
        if (temporary.lastModified() >= before)
            continue;
        if (QFile::remove(temporary.filePath()))
            Log::write(3, "global", QStringLiteral("Removed %1, left by an interrupted save").arg(temporary.filePath()));
    }
}
