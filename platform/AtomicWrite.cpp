// Whole-file writes through a temporary file and rename.
#include "platform/AtomicWrite.h"

#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The new content goes to a temporary file beside the target, and only a complete, synced file
// takes over the target's name. Until that rename the target is untouched, so each failure path
// just has to drop the temporary file and report. The reason comes from errno, which therefore has
// to survive the clean-up calls.
bool IsReadOnlyFile(const QString& path)
{
    struct stat st{};
    const QByteArray native = QFile::encodeName(path);
    // A file that cannot be examined, such as one not created yet, does not count as read-only, so
    // a first write can go ahead.
    if (::stat(native.constData(), &st) != 0)
        return false;
    // The mode bits too: access() lets root write anything.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(native.constData(), W_OK) != 0;
}

bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error)
{
    // A rename would replace a file its owner made read-only.
    if (IsReadOnlyFile(target)) {
        Log::write(1, "global", QStringLiteral("Not writing %1: the file is read-only").arg(target));
        if (error)
            *error = QStringLiteral("the file is read-only");
        return false;
    }
    const QFileInfo info(target);
    // mkostemp replaces the six X in place, so the name needs a writable buffer. The target's own
    // folder keeps both names on one file system, which rename requires.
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
        // A signal arrived before any byte was written; the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return discard("write");
        // A write may take only part: if 4096 of 10000 bytes go through, the next round offers the
        // remaining 5904.
        done += n;
    }
    // Without the sync, a crash after the rename could leave the target's name on incomplete data.
    if (::fsync(fd) != 0)
        return discard("sync");
    // The descriptor must not be closed a second time after a failed close, so this branch does
    // not use discard.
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
