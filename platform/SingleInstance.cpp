// SingleInstance: the local socket between a running instance and a second process.
// A request is one frame: three 32-bit little-endian numbers (message, data kind, byte length
// of the text) and the text as UTF-16LE with its terminating NUL. The answer is one 32-bit
// little-endian number. One request per connection.
#include "platform/SingleInstance.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kHeaderSize = 12;
constexpr int kLockWaitMs = 5000;
constexpr int kProbeTimeoutMs = 1000;

bool IsPrivateFolder(const QByteArray& path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0;
}

bool PeerIsSameUser(qintptr fd)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    return getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof cred
        && cred.uid == geteuid();
}

// An exclusive lock on a file beside the socket, released when the object goes.
class LockFile
{
public:
    explicit LockFile(const QString& path)
    {
        fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        const QDeadlineTimer deadline(kLockWaitMs);
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || deadline.hasExpired()) {
                close(fd);
                fd = -1;
                return;
            }
            QThread::msleep(10);
        }
    }
    ~LockFile()
    {
        if (fd >= 0)
            close(fd);
    }
    bool locked() const { return fd >= 0; }

private:
    int fd = -1;
};

// The text of a request: UTF-16LE units up to the first NUL.
QString DecodeText(const char* data, qsizetype bytes)
{
    QString text;
    text.reserve(bytes / 2);
    for (qsizetype i = 0; i + 1 < bytes; i += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(data + i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace

QByteArray SingleInstance::encodeFrame(const Request& request)
{
    QByteArray text;
    if (request.hasData) {
        text.resize((request.text.size() + 1) * 2);
        for (qsizetype i = 0; i <= request.text.size(); ++i)
            qToLittleEndian<quint16>(i < request.text.size() ? request.text.at(i).unicode() : 0, text.data() + i * 2);
    }
    QByteArray frame(kHeaderSize, 0);
    qToLittleEndian<quint32>(quint32(request.message), frame.data());
    qToLittleEndian<quint32>(request.kind, frame.data() + 4);
    qToLittleEndian<quint32>(quint32(text.size()), frame.data() + 8);
    return frame + text;
}

SingleInstance::FrameState SingleInstance::decodeFrame(const QByteArray& bytes, Request& request)
{
    if (bytes.size() < kHeaderSize)
        return FrameState::Incomplete;
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + 8);
    if (length > kMaxText || length % 2 != 0)
        return FrameState::Malformed;
    if (bytes.size() < kHeaderSize + qsizetype(length))
        return FrameState::Incomplete;
    request.message = Message(qFromLittleEndian<quint32>(bytes.constData()));
    request.kind = qFromLittleEndian<quint32>(bytes.constData() + 4);
    request.hasData = length > 0;
    request.text = DecodeText(bytes.constData() + kHeaderSize, length);
    return FrameState::Complete;
}

QString SingleInstance::socketPathFor(const QString& programPath, QString* error)
{
    QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (!folder.startsWith('/') || !IsPrivateFolder(folder)) {
        folder = "/tmp/veskara-phone-" + QByteArray::number(geteuid());
        if (mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = QStringLiteral("cannot create %1").arg(QFile::decodeName(folder));
            return {};
        }
        if (!IsPrivateFolder(folder)) {
            if (error)
                *error = QStringLiteral("%1 is not a private folder of this user").arg(QFile::decodeName(folder));
            return {};
        }
    }
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(programPath), QCryptographicHash::Sha256).toHex();
    return QFile::decodeName(folder) + QStringLiteral("/veskara-phone-") + QString::fromLatin1(hash.left(16))
        + QStringLiteral(".sock");
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (server)
        server->close();  // also removes the socket file
}

SingleInstance::Role SingleInstance::acquire(QString* error)
{
    const LockFile lock(path + QStringLiteral(".lock"));
    if (!lock.locked()) {
        if (error)
            *error = QStringLiteral("cannot lock %1.lock").arg(path);
        return Role::Unavailable;
    }
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kProbeTimeoutMs)) {
            probe.abort();
            return Role::Secondary;
        }
    }
    // Nobody answers: whatever socket file is there was left by a process that is gone.
    QLocalServer::removeServer(path);
    auto* listener = new QLocalServer(this);
    listener->setSocketOptions(QLocalServer::UserAccessOption);
    if (!listener->listen(path)) {
        if (error)
            *error = listener->errorString();
        delete listener;
        return Role::Unavailable;
    }
    server = listener;
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Role::Primary;
}

void SingleInstance::setHandler(Handler h)
{
    handler = std::move(h);
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            Log::write(1, "global", QStringLiteral("Refused a request from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that does not finish its request in time is dropped; nothing waits for it.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            Log::write(3, "global", QStringLiteral("Dropped a request that did not arrive in time"));
            socket->abort();
            socket->deleteLater();
        });
        timer->start(kPeerTimeoutMs);
        auto frame = std::make_shared<QByteArray>();
        auto read = [this, socket, timer, frame] {
            if (!timer->isActive())
                return;  // already answered or dropped
            frame->append(socket->read(kHeaderSize + kMaxText - frame->size()));
            Request request;
            switch (decodeFrame(*frame, request)) {
            case FrameState::Incomplete:
                return;
            case FrameState::Malformed:
                Log::write(1, "global", QStringLiteral("Dropped a malformed request"));
                timer->stop();
                socket->abort();
                socket->deleteLater();
                return;
            case FrameState::Complete:
                timer->stop();
                answer(socket, request);
                return;
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            read();
    }
}

void SingleInstance::answer(QLocalSocket* socket, const Request& request)
{
    // The handler may run a nested event loop or close the program; the socket may go.
    const QPointer<QLocalSocket> guard(socket);
    const int result = handler ? handler(request) : 1;
    if (!guard)
        return;
    char out[4];
    qToLittleEndian<qint32>(result, out);
    socket->write(out, 4);
    socket->disconnectFromServer();
}

std::optional<int> SingleInstance::send(const Request& request, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return std::nullopt;
    socket.write(encodeFrame(request));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return std::nullopt;
    QByteArray reply;
    while (reply.size() < 4) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
        reply.append(socket.read(4 - reply.size()));
    }
    return qFromLittleEndian<qint32>(reply.constData());
}
