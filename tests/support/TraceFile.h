// The test trace of an in-process test: one file for the whole test program (the trace
// reads its path once), emptied per test, read back line by line.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace siptest {

class TraceFile {
public:
    static QString path()
    {
        static QTemporaryDir dir;
        return dir.filePath(QStringLiteral("trace"));
    }
    /// Points the program's trace at the file; call before anything writes to the trace.
    static void use() { qputenv("VESKARA_TEST_TRACE", QFile::encodeName(path())); }
    static void clear() { QFile::remove(path()); }
    /// The lines that begin with prefix, without it.
    static QStringList lines(const QByteArray& prefix)
    {
        QFile file(path());
        QStringList found;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith(prefix))
                    found.append(QString::fromUtf8(line.mid(prefix.size())));
        return found;
    }
};

} // namespace siptest
