// NetworkWatcher over a netlink route socket.
#include "platform/NetworkWatcher.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

NetworkWatcher::NetworkWatcher() = default;

NetworkWatcher::~NetworkWatcher()
{
    stop();
}

bool NetworkWatcher::start()
{
    if (thread.joinable())
        return true;
    netlinkFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlinkFd < 0) {
        lastError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    socklen_t addressLength = sizeof address;
    if (bind(netlinkFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(netlinkFd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0
        || pipe2(wakeFds, O_CLOEXEC) != 0) {
        lastError = QString::fromLocal8Bit(std::strerror(errno));
        stop();
        return false;
    }
    ownPort = address.nl_pid;
    thread = std::thread([this] { run(); });
    return true;
}

void NetworkWatcher::stop()
{
    if (thread.joinable()) {
        const char byte = 0;
        // The thread wakes on the pipe and ends; a full pipe already wakes it.
        [[maybe_unused]] const ssize_t written = write(wakeFds[1], &byte, 1);
        thread.join();
    }
    for (int* fd : {&netlinkFd, &wakeFds[0], &wakeFds[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

namespace {

// The key of one address message: interface index, family and the address's bytes (the
// local address where the message has one, as for point-to-point IPv4).
std::string addressKey(const nlmsghdr* header)
{
    const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    int length = int(IFA_PAYLOAD(header));
    const rtattr* address = nullptr;
    const rtattr* local = nullptr;
    for (auto* attribute = IFA_RTA(message); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFA_ADDRESS)
            address = attribute;
        else if (attribute->rta_type == IFA_LOCAL)
            local = attribute;
    }
    const rtattr* chosen = local ? local : address;
    std::string key = std::to_string(message->ifa_index) + '/' + std::to_string(message->ifa_family) + '/';
    if (chosen)
        key.append(static_cast<const char*>(RTA_DATA(chosen)), RTA_PAYLOAD(chosen));
    return key;
}

} // namespace

bool NetworkWatcher::requestAddresses()
{
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(netlinkFd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                  sizeof kernel) == ssize_t(request.header.nlmsg_len);
}

bool NetworkWatcher::apply(const char* buffer, int length)
{
    bool changed = false;
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type != RTM_NEWADDR && header->nlmsg_type != RTM_DELADDR)
            continue;
        // The answers to our own request describe what is there, not a change.
        const bool known = header->nlmsg_pid == ownPort && (header->nlmsg_flags & NLM_F_MULTI);
        const std::string key = addressKey(header);
        const bool differs = header->nlmsg_type == RTM_NEWADDR ? addresses.insert(key).second
                                                               : addresses.erase(key) > 0;
        changed = changed || (differs && !known);
    }
    return changed;
}

void NetworkWatcher::run()
{
    alignas(nlmsghdr) char buffer[16384];
    addresses.clear();
    requestAddresses();
    for (;;) {
        pollfd fds[2] = {{netlinkFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t length = recv(netlinkFd, buffer, sizeof buffer, 0);
        if (length < 0) {
            if (errno == ENOBUFS) {
                // Notifications were lost: something changed; read the set afresh.
                addresses.clear();
                requestAddresses();
                emit addressChanged();
            }
            if (errno == EINTR || errno == ENOBUFS)
                continue;
            return;
        }
        if (apply(buffer, int(length)))
            emit addressChanged();
    }
}
