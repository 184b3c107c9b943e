// SingleInstance: the local socket between a running instance and a second process.
// A request is one frame: three 32-bit little-endian numbers (message, data kind, byte length
// of the text) and the text as UTF-16LE with its terminating NUL. The answer is one 32-bit
// little-endian number. One request per connection.
#include "platform/SingleInstance.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Lets the first process own a local socket and later ones pass it a request and read back a
// number. acquire() decides the role under a file lock: it probes the socket, and only if nobody
// accepts does it bind and listen. In the primary, each accepted connection becomes a Peer that
// gathers bytes until decodeFrame finds a whole request, which answer() gives to the handler. In
// the secondary, send() does the mirror image with blocking waits under one deadline.
constexpr int kHeaderSize = 12;
// Longer than the probe's limit, because the process that holds the lock may spend that whole
// second probing.
constexpr int kLockWaitMs = 5000;
constexpr int kProbeTimeoutMs = 1000;

// Tests the path itself and not a link's target, so a symbolic link fails as no directory. The
// mode must give nothing to group or others: 0700 passes, while 0750 & 077 leaves 050 and fails.
bool IsPrivateFolder(const QByteArray& path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0;
}

// An exclusive lock on a file beside the socket, released when the object goes.
class LockFile
{
public:
    explicit LockFile(const QString& path)
    {
        // The lock belongs to the open file, so a child that inherited the descriptor would keep
        // it held; O_CLOEXEC prevents that. The file is left in place afterwards: removing it
        // could let two processes lock two different files of the same name.
        fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        const QDeadlineTimer deadline(kLockWaitMs);
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Only a lock held elsewhere is worth another try; other errors give up at once.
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
    // Reads whole units only, so a lone last byte is ignored. The bytes 41 00 42 00 00 00 give
    // "AB".
    for (qsizetype i = 0; i + 1 < bytes; i += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(data + i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Asks the kernel who connected, so the answer does not rest on anything the peer sends.
bool PeerIsSameUser(int fd)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof cred
        && cred.uid == geteuid();
}

bool SocketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The name must leave room for its terminating NUL, which the zeroed address supplies; a name
    // that exactly fills sun_path is refused.
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

// Waits until the descriptor is ready for the events (or has hung up), at most until the deadline.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        // The remaining time is worked out anew in each round, so interruptions do not lengthen
        // the wait. It is capped because poll takes an int.
        const int n = poll(&entry, 1, int(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// A non-blocking connection to the socket, or -1 when nobody listens there. A listener whose
// queue is full is tried again until the deadline.
int ConnectTo(const QString& path, const QDeadlineTimer& deadline)
{
    sockaddr_un address;
    if (!SocketAddress(path, address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    for (;;) {
        // On a Unix socket a non-blocking connect either succeeds at once or fails; EAGAIN means a
        // full queue, not a connection in progress.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || deadline.hasExpired())
            break;
        QThread::msleep(10);
    }
    close(fd);
    return -1;
}

// Reads errno, so it has to run before another call can overwrite it.
QString SystemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

// With hasData set, even an empty text takes two bytes for its NUL, which keeps it apart from no
// text at all (length 0). "Hi" gives (2 + 1) * 2 = 6 bytes of text and a frame of 18.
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

// Can be called again on the same growing buffer: request stays untouched until the frame is
// whole. The length is checked as soon as the header is there, so an oversized or odd one is
// refused without waiting for its text. Bytes after the frame are ignored.
SingleInstance::FrameState SingleInstance::decodeFrame(const QByteArray& bytes, Request& request)
{
    if (bytes.size() < kHeaderSize)
        return FrameState::Incomplete;
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + 8);
    if (length > kMaxText || length % 2 != 0)
        return FrameState::Malformed;
    if (bytes.size() < kHeaderSize + qsizetype(length))
        return FrameState::Incomplete;
    // The number is not compared with the named messages, so a handler can receive one that has no
    // name.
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
        // An existing folder is no error here; the check below decides whether it may be used.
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
    // Sixteen hex digits keep the name short whatever the program's path, since a socket address
    // has little room. The hash is of the path's text, so another spelling of the same file gives
    // another socket.
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(programPath), QCryptographicHash::Sha256).toHex();
    return QFile::decodeName(folder) + QStringLiteral("/veskara-phone-") + QString::fromLatin1(hash.left(16))
        + QStringLiteral(".sock");
}

// One connection of a second process: its descriptor, what it sent so far, and the time it has.
class SingleInstance::Peer : public QObject
{
public:
    // The notifier and the timer are members as well as children. Members are destroyed before
    // QObject deletes its children, and they leave the child list then, so neither is deleted
    // twice.
    Peer(int socket, QObject* parent)
        : QObject(parent), fd(socket), readable(socket, QSocketNotifier::Read, this), deadline(this)
    {
        deadline.setSingleShot(true);
    }
    ~Peer() override { closeSocket(); }

    // Closes the connection (the peer sees its end) and lets the object go.
    void drop()
    {
        // This runs inside a signal of the peer's own timer or notifier, so the object must
        // outlive the call; hence deleteLater.
        deadline.stop();
        closeSocket();
        deleteLater();
    }

    void closeSocket()
    {
        // The notifier stops first, so that the event loop does not watch a closed descriptor or
        // one reused for something else. A second call, such as the destructor's after drop(),
        // finds -1 and closes nothing.
        readable.setEnabled(false);
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

    int fd;
    QSocketNotifier readable;
    QTimer deadline;
    QByteArray frame;
};

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    // Set only in the primary; a secondary must not remove the socket file of the instance that is
    // running.
    if (listenFd >= 0) {
        delete listener;
        close(listenFd);
        unlink(QFile::encodeName(path).constData());
    }
}

SingleInstance::Role SingleInstance::acquire(QString* error)
{
    const LockFile lock(path + QStringLiteral(".lock"));
    if (!lock.locked()) {
        if (error)
            *error = QStringLiteral("cannot lock %1.lock").arg(path);
        return Role::Unavailable;
    }
    // The probe sends nothing. The primary reads its end with an empty frame and drops that peer
    // without calling the handler.
    if (const int probe = ConnectTo(path, QDeadlineTimer(kProbeTimeoutMs)); probe >= 0) {
        close(probe);
        return Role::Secondary;
    }
    // Nobody answers: whatever socket file is there was left by a process that is gone.
    const QByteArray name = QFile::encodeName(path);
    // bind fails if the name already exists, even when no process listens on it.
    unlink(name.constData());
    sockaddr_un address;
    if (!SocketAddress(path, address)) {
        if (error)
            *error = QStringLiteral("%1: the socket path is too long").arg(path);
        return Role::Unavailable;
    }
    // The mode is set between bind and listen: until listen, connections are refused, so nobody
    // gets in under the mode that bind gave the file.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || chmod(name.constData(), S_IRUSR | S_IWUSR) != 0 || listen(fd, SOMAXCONN) != 0) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(path, SystemError());
        if (fd >= 0) {
            close(fd);
            unlink(name.constData());
        }
        return Role::Unavailable;
    }
    listenFd = fd;
    listener = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    // A handler set before acquire() counts here, one set later is taken up by setHandler, so the
    // two may be called in either order.
    listener->setEnabled(bool(handler));
    connect(listener, &QSocketNotifier::activated, this, &SingleInstance::onNewConnection);
    return Role::Primary;
}

void SingleInstance::setHandler(Handler h)
{
    handler = std::move(h);
    if (listener)
        listener->setEnabled(bool(handler));
}

void SingleInstance::onNewConnection()
{
    // Takes all waiting connections in one go; the non-blocking accept ends the loop when the
    // queue is empty.
    for (int fd; (fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
        if (!PeerIsSameUser(fd)) {
            Log::write(1, "global", QStringLiteral("Refused a request from another user"));
            close(fd);
            continue;
        }
        // A peer that does not finish its request in time is dropped; nothing waits for it.
        auto* peer = new Peer(fd, this);
        connect(&peer->deadline, &QTimer::timeout, peer, [peer] {
            Log::write(3, "global", QStringLiteral("Dropped a request that did not arrive in time"));
            peer->drop();
        });
        // Started once for the whole request and not renewed by arriving bytes, so a slow trickle
        // does not extend it.
        peer->deadline.start(kPeerTimeoutMs);
        auto read = [this, peer] {
            bool ended = false;
            char buffer[4096];
            // Stops at the largest legal frame, 12 + 65536 = 65548 bytes. That many bytes always
            // decode as complete or malformed, so a full buffer cannot leave the peer waiting for
            // more.
            for (qsizetype room; (room = kHeaderSize + kMaxText - peer->frame.size()) > 0;) {
                const ssize_t n = recv(peer->fd, buffer, size_t(std::min<qsizetype>(room, sizeof buffer)), 0);
                if (n > 0) {
                    peer->frame.append(buffer, n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                // EAGAIN only means that nothing more is here yet; the notifier calls again. An
                // end or a real error makes an incomplete frame final.
                ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            Request request;
            switch (decodeFrame(peer->frame, request)) {
            case FrameState::Incomplete:
                if (ended)
                    peer->drop();
                return;
            case FrameState::Malformed:
                Log::write(1, "global", QStringLiteral("Dropped a malformed request"));
                peer->drop();
                return;
            case FrameState::Complete:
                answer(peer, request);
                return;
            }
        };
        connect(&peer->readable, &QSocketNotifier::activated, peer, read);
    }
}

void SingleInstance::answer(Peer* peer, const Request& request)
{
    // The request is in, so the handler may take longer than the peer's limit. The notifier is
    // silenced too, or a nested event loop could deliver the same request a second time.
    peer->deadline.stop();
    peer->readable.setEnabled(false);
    // The handler may run a nested event loop or close the program; the peer may go.
    const QPointer<Peer> guard(peer);
    const int result = handler ? handler(request) : 1;
    // If the peer is gone, this object may be gone with it, so no member is touched after this.
    if (!guard)
        return;
    char out[4];
    qToLittleEndian<qint32>(result, out);
    // MSG_NOSIGNAL turns a peer that has already left into an error; otherwise SIGPIPE could end
    // the program.
    if (peer->fd >= 0 && ::send(peer->fd, out, sizeof out, MSG_NOSIGNAL) != qsizetype(sizeof out))
        Log::write(3, "global", QStringLiteral("The answer to a request could not be sent: ") + SystemError());
    peer->drop();
}

std::optional<int> SingleInstance::send(const Request& request, int timeoutMs) const
{
    // One deadline covers connecting, sending and the wait for the answer, so the handler's
    // running time counts as well. An empty result does not prove that nothing happened: a request
    // sent in full may still be carried out after the time is up.
    const QDeadlineTimer deadline(timeoutMs);
    const int fd = ConnectTo(path, deadline);
    if (fd < 0)
        return std::nullopt;
    const auto closer = qScopeGuard([fd] { close(fd); });
    const QByteArray frame = encodeFrame(request);
    for (qsizetype sent = 0; sent < frame.size();) {
        const ssize_t n = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, deadline))
            continue;
        else
            return std::nullopt;
    }
    QByteArray reply;
    while (reply.size() < 4) {
        char buffer[4];
        // The answer may come in pieces. An end before the fourth byte gives no result.
        const ssize_t n = recv(fd, buffer, size_t(4 - reply.size()), 0);
        if (n > 0)
            reply.append(buffer, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLIN, deadline))
            continue;
        else
            return std::nullopt;
    }
    return qFromLittleEndian<qint32>(reply.constData());
}
