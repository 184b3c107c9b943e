// When the stack iterates: at once when one of its SIP sockets becomes readable, otherwise on a
// timer that is short while calls, registrations or requests are under way and long when idle.
// Every iteration runs inside guard::StackScope, so what the stack reads passes the SIP checks.
#include "sip/StackImpl.h"
#include "sip/OwnSockets.h"
#include "sip/SocketGuard.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sip {

namespace {

// While nothing is under way the stack only serves its own timers (registration and
// subscription refreshes, transaction clean-up): they may run this late.
constexpr int kIdleIterateMs = 200;
// After a message arrived or a request left, answers and retransmissions follow within this.
constexpr auto kActiveAfterTraffic = std::chrono::seconds(2);
// Iterations in a row for one readable socket before the rest waits for the timer.
constexpr int kMaxDrain = 8;
// Wakes in a row that left a socket readable before it is left to the timer alone.
constexpr int kMaxStrikes = 3;

// The number of open descriptors, which the kernel gives as the size of /proc/self/fd (one
// fstat of the folder held open, no listing); -1 where it does not (kernels before 6.2 say 0).
int openDescriptors(int descriptorsDir)
{
    struct stat st {};
    return descriptorsDir >= 0 && ::fstat(descriptorsDir, &st) == 0 && st.st_size > 0 ? int(st.st_size) : -1;
}

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

} // namespace

bool Stack::Impl::isSipSocket(int fd) const
{
    const int domain = own::socketOption(fd, SO_DOMAIN);
    if (domain != AF_INET && domain != AF_INET6)
        return false;
    const int port = own::localPort(fd);
    const int type = own::socketOption(fd, SO_TYPE);
    if (type == SOCK_DGRAM)
        return port > 0 && port == transportPorts[0];
    if (type != SOCK_STREAM)
        return false;
    if (own::socketOption(fd, SO_ACCEPTCONN) == 1)
        return port > 0 && (port == transportPorts[1] || port == transportPorts[2]);
    // A connection: accepted on a listening port, or one the stack opened to a server. The
    // program's other connections (Qt's) may be among them: see onSipReadable.
    return true;
}

void Stack::Impl::watchSipSockets()
{
    std::map<int, std::uint64_t> found;
    if (running)
        for (const int fd : own::descriptors())
            if (isSipSocket(fd))
                found[fd] = own::cookieOf(fd);
    for (auto it = sipWatches.begin(); it != sipWatches.end();) {
        const auto f = found.find(it->first);
        if (f != found.end() && f->second == it->second.cookie) {
            ++it;
            continue;
        }
        it->second.notifier->setEnabled(false);
        it->second.notifier->deleteLater();
        it = sipWatches.erase(it);
    }
    for (const auto& [fd, cookie] : found) {
        if (sipWatches.count(fd))
            continue;
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &context);
        QObject::connect(notifier, &QSocketNotifier::activated, &context, [this, fd = fd] { onSipReadable(fd); });
        sipWatches[fd] = SipSocketWatch{cookie, notifier};
    }
    if (running && descriptorsDir < 0)
        descriptorsDir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    scannedDescriptors = running ? openDescriptors(descriptorsDir) : -1;
    // A connection the stack opens inside one of our calls (a REGISTER, an INVITE over TCP)
    // is watched before the event loop waits again, so its first answer wakes it too.
    if (running && !beforeWait)
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(context.thread()))
            beforeWait = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context,
                                          [this] { watchSipSocketsIfChanged(false); });
}

void Stack::Impl::watchSipSocketsIfChanged(bool checkWatched)
{
    if (!running)
        return;
    bool changed = scannedDescriptors < 0 || openDescriptors(descriptorsDir) != scannedDescriptors;
    // A connection closed and another opened in between keep the count: the closed one's
    // descriptor no longer names the socket it did.
    for (auto it = sipWatches.begin(); checkWatched && !changed && it != sipWatches.end(); ++it)
        changed = own::cookieOf(it->first) != it->second.cookie;
    if (changed)
        watchSipSockets();
}

void Stack::Impl::unwatchSipSockets()
{
    QObject::disconnect(beforeWait);
    beforeWait = {};
    scannedDescriptors = -1;
    if (descriptorsDir >= 0)
        ::close(descriptorsDir);
    descriptorsDir = -1;
    for (auto& [fd, watch] : sipWatches) {
        watch.notifier->setEnabled(false);
        watch.notifier->deleteLater();
    }
    sipWatches.clear();
}

void Stack::Impl::iterateOnce()
{
    const guard::StackScope scope;
    if (core)
        linphone_core_iterate(core);
}

void Stack::Impl::noteTraffic()
{
    activeUntil = Clock::now() + kActiveAfterTraffic;
    if (running && iterateTimer.interval() != activeIterateMs())
        iterateTimer.start(activeIterateMs());
}

void Stack::Impl::onSipReadable(int fd)
{
    noteTraffic();
    // A listening socket gives a new connection, to be watched before its first message.
    const bool listening = own::socketOption(fd, SO_ACCEPTCONN) == 1;
    for (int i = 0; i < kMaxDrain && core; ++i) {
        iterateOnce();
        if (listening && core)
            watchSipSockets();
        if (!readable(fd)) {
            if (const auto it = sipWatches.find(fd); it != sipWatches.end())
                it->second.strikes = 0;
            watchSipSocketsIfChanged();  // the stack may have closed it, or opened another
            return;
        }
    }
    // Still readable: a burst, which the next tick goes on with, or not the stack's to read
    // (a connection of the program's own): after a few such wakes in a row it is no longer
    // watched.
    if (const auto it = sipWatches.find(fd); it != sipWatches.end()) {
        it->second.notifier->setEnabled(false);
        ++it->second.strikes;
    }
}

void Stack::Impl::onIterateTick()
{
    iterateOnce();
    if (!core)
        return;
    // Connections the stack opened or closed on its own timers; a full scan costs a few dozen
    // system calls, so it runs only when the descriptors changed.
    watchSipSocketsIfChanged();
    for (auto& [fd, watch] : sipWatches)
        if (!watch.notifier->isEnabled() && watch.strikes < kMaxStrikes)
            watch.notifier->setEnabled(true);
    const int wanted = busy() ? activeIterateMs() : std::max(activeIterateMs(), kIdleIterateMs);
    if (iterateTimer.interval() != wanted)
        iterateTimer.start(wanted);
}

int Stack::Impl::activeIterateMs() const
{
    return std::max(1, config.iterateIntervalMs);
}

bool Stack::Impl::busy() const
{
    if (Clock::now() < activeUntil || ipChangeWaiting || !players.empty() || !messages.empty() || preview)
        return true;
    for (const CallSlot& s : calls)
        if (s.call)
            return true;
    for (const AccountSlot& a : accounts)
        if (a.account && (a.inProgress || a.unregistering))
            return true;
    return false;
}

} // namespace sip
