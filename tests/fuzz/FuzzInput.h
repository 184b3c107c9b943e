// Helpers of the fuzz targets: an input cut into texts, and an input as a file on disk.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

/// The locale of the environment, as the program's QApplication sets it: the system code page
/// of the ini files, language packs and counted strings follows it.
inline const bool kLocaleFromEnvironment = std::setlocale(LC_ALL, "") != nullptr;

/// The input cut at NUL bytes into `count` texts (UTF-8); the last one takes the rest, NULs
/// and all. Missing parts are empty.
inline QStringList Texts(const uint8_t* data, size_t size, int count)
{
    QStringList texts;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype nul = i + 1 < count ? bytes.indexOf('\0', from) : -1;
        const qsizetype to = nul < 0 ? bytes.size() : nul;
        texts.append(QString::fromUtf8(bytes.mid(from, to - from)));
        from = nul < 0 ? bytes.size() : nul + 1;
    }
    return texts;
}

/// A private folder for the target's files, removed when the process ends. In memory when the
/// machine has /dev/shm: on a disk, the synced writes of the ini files slow a run a hundredfold.
inline const QString& Folder()
{
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/veskara-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    static const QString path = dir.path();
    return path;
}

/// Writes the input to the file `name` in Folder(). @return its path
inline QString WriteFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = Folder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    return path;
}

} // namespace fuzz
