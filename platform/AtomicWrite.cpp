// Whole-file writes through a temporary file and rename.
#include "platform/AtomicWrite.h"

#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(target);
    QByteArray tmp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const auto fail = [&](const char* what) {
        const QString why = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        Log::write(1, "global", QStringLiteral("Cannot write %1 (%2)").arg(target, why));
        if (error)
            *error = why;
        return false;
    };
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail("create");
    const auto discard = [&](const char* what) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.constData());
        errno = err;
        return fail(what);
    };
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return discard("write");
        done += n;
    }
    if (::fsync(fd) != 0)
        return discard("sync");
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        errno = err;
        return fail("close");
    }
    if (::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        errno = err;
        return fail("rename");
    }
    return true;
}
