// TestTrace: appends event lines to the file named by VESKARA_TEST_TRACE.
#include "main/TestTrace.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

void TestTrace::note(const QString& event)
{
    static const QByteArray path = qgetenv("VESKARA_TEST_TRACE");
    if (path.isEmpty())
        return;
    QByteArray line = event.toUtf8();
    line.replace('\n', ' ');
    line.append('\n');
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line, so lines of two processes never interleave.
    [[maybe_unused]] const ssize_t written = write(fd, line.constData(), size_t(line.size()));
    close(fd);
}
