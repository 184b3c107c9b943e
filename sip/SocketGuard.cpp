// SocketGuard: recv and recvfrom of the process, with the SIP checks on the stack's reads.
// The C library's inline wrappers would clash with these definitions.
#undef _FORTIFY_SOURCE
#include "sip/SocketGuard.h"

#include "platform/Log.h"
#include "sip/SipGuard.h"

#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <unordered_map>

#ifndef SO_COOKIE
#define SO_COOKIE 57
#endif

namespace {

using RecvFn = ssize_t (*)(int, void*, size_t, int);
using RecvFromFn = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);

// Calling recv by name from here would run this library's own definition again and recurse.
// RTLD_NEXT makes dlsym search only the libraries after this one, and the static keeps the answer,
// so the lookup runs once.
RecvFn realRecv()
{
    static const auto fn = reinterpret_cast<RecvFn>(dlsym(RTLD_NEXT, "recv"));
    return fn;
}

RecvFromFn realRecvFrom()
{
    static const auto fn = reinterpret_cast<RecvFromFn>(dlsym(RTLD_NEXT, "recvfrom"));
    return fn;
}

// Off by default, so reads on threads without a StackScope return right after the real call.
thread_local bool stackThread = false;
// A count on its own that orders no other data, so relaxed access is enough.
std::atomic<unsigned> refused{0};

// One checker per connection, found by descriptor; the socket's cookie tells a descriptor
// number used again by a later connection.
struct Connection {
    std::uint64_t cookie = 0;
    sip::guard::StreamChecker checker;
};
std::mutex connectionsLock;
std::unordered_map<int, Connection> connections;

std::uint64_t cookieOf(int fd)
{
    std::uint64_t cookie = 0;
    socklen_t size = sizeof cookie;
    return getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &size) == 0 ? cookie : 0;
}

// The -1 given on failure equals neither SOCK_STREAM nor SOCK_DGRAM, so both readers then return
// the bytes as read.
int typeOf(int fd)
{
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 ? type : -1;
}

QString describe(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (!address)
        return QStringLiteral("?");
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return QStringLiteral("%1:%2").arg(QLatin1String(text)).arg(ntohs(in->sin_port));
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return QStringLiteral("[%1]:%2").arg(QLatin1String(text)).arg(ntohs(in6->sin6_port));
    }
    return QStringLiteral("?");
}

void logRefusal(const char* transport, const sockaddr* from, const char* reason)
{
    refused.fetch_add(1, std::memory_order_relaxed);
    Log::write(2, "global", QStringLiteral("Refused a SIP message over %1 from %2: %3")
                                .arg(QLatin1String(transport), describe(from), QLatin1String(reason)));
}

bool isInternet(int fd)
{
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return false;
    return local.ss_family == AF_INET || local.ss_family == AF_INET6;
}

// What a stream read gave: passed on, or the connection refused (the stack then closes it).
ssize_t checkStream(int fd, const void* buf, ssize_t n)
{
    // Streams of other families, such as local sockets, leave here and never get an entry in the
    // map.
    if (!isInternet(fd))
        return n;
    const std::uint64_t cookie = cookieOf(fd);
    sip::guard::Result result;
    {
        // Covers the lookup and the feed, since the map and its checkers are shared by all
        // threads; the logging below runs after it is released.
        std::lock_guard guard(connectionsLock);
        Connection& c = connections[fd];
        // Descriptor 12 closed and opened again brings a new cookie, so the checker starts afresh
        // and doesn't join the old connection's bytes to the new one's.
        if (c.cookie != cookie)
            c = Connection{cookie, {}};
        result = c.checker.feed(std::string_view(static_cast<const char*>(buf), size_t(n)));
    }
    if (result.verdict == sip::guard::Verdict::Pass)
        return n;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const bool known = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
    logRefusal("TCP", known ? reinterpret_cast<sockaddr*>(&peer) : nullptr, result.reason);
    // Set last, because the calls before it may change errno themselves.
    errno = ECONNRESET;
    return -1;
}

// A refused datagram is gone: the next one is read in its place, without waiting.
bool acceptDatagram(int fd, const void* buf, ssize_t n, const sockaddr* from, socklen_t fromSize)
{
    const std::string_view bytes(static_cast<const char*>(buf), size_t(n));
    // The thread's flag covers every socket it reads, so datagrams of other protocols must pass
    // here.
    if (!sip::guard::looksLikeSip(bytes))
        return true;
    const sip::guard::Result result = sip::guard::checkDatagram(bytes);
    if (result.verdict == sip::guard::Verdict::Pass)
        return true;
    logRefusal("UDP", from, result.reason);
    // Only this verdict gets a reply, and only when the sender is known: recv passes no address,
    // so its refusals go unanswered. The send neither waits nor raises SIGPIPE, and its result is
    // ignored.
    if (result.verdict == sip::guard::Verdict::Unsupported && from && fromSize > 0) {
        const std::string answer = sip::guard::unsupportedResponse(bytes);
        if (!answer.empty())
            sendto(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL, from, fromSize);
    }
    return false;
}

} // namespace

namespace sip::guard {

// Only the scope that finds the flag off clears it again; a nested one leaves it on for the scope
// around it.
StackScope::StackScope() : outer(!stackThread)
{
    stackThread = true;
}

StackScope::~StackScope()
{
    if (outer)
        stackThread = false;
}

unsigned refusedCount()
{
    return refused.load(std::memory_order_relaxed);
}

} // namespace sip::guard

extern "C" {

ssize_t recv(int fd, void* buf, size_t len, int flags)
{
    const ssize_t n = realRecv()(fd, buf, len, flags);
    // Peeked bytes stay queued and come back with the next read, so checking them here would feed
    // a stream's checker the same bytes twice.
    if (n <= 0 || !stackThread || (flags & MSG_PEEK))
        return n;
    const int type = typeOf(fd);
    if (type == SOCK_STREAM)
        return checkStream(fd, buf, n);
    if (type == SOCK_DGRAM && !acceptDatagram(fd, buf, n, nullptr, 0)) {
        // Unlike recvfrom, this doesn't go on to the next datagram: the caller sees an empty
        // socket and may read again.
        errno = EAGAIN;
        return -1;
    }
    return n;
}

ssize_t recvfrom(int fd, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen)
{
    for (;;) {
        // The sender is collected here even when the caller passes no address, because the log and
        // the reply need it.
        sockaddr_storage source{};
        socklen_t sourceSize = sizeof source;
        const ssize_t n = realRecvFrom()(fd, buf, len, flags, reinterpret_cast<sockaddr*>(&source), &sourceSize);
        if (n >= 0 && from && fromlen) {
            // Copies no more than the caller's buffer holds, yet reports the full size, so a
            // caller can tell that the address was cut.
            std::memcpy(from, &source, std::min<socklen_t>(*fromlen, sourceSize));
            *fromlen = sourceSize;
        }
        if (n <= 0 || !stackThread || (flags & MSG_PEEK))
            return n;
        const int type = typeOf(fd);
        if (type == SOCK_STREAM)
            return checkStream(fd, buf, n);
        if (type != SOCK_DGRAM || acceptDatagram(fd, buf, n, reinterpret_cast<sockaddr*>(&source), sourceSize))
            return n;
        // The caller may have been told of just one datagram, and a blocking socket would hang
        // once that was refused. With two queued and the first refused, the second is returned;
        // with one, the next read gives -1 and EAGAIN.
        flags |= MSG_DONTWAIT;
    }
}

} // extern "C"
