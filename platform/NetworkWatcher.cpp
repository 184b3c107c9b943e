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
    if (bind(netlinkFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || pipe2(wakeFds, O_CLOEXEC) != 0) {
        lastError = QString::fromLocal8Bit(std::strerror(errno));
        stop();
        return false;
    }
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

void NetworkWatcher::run()
{
    alignas(nlmsghdr) char buffer[16384];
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
            if (errno == ENOBUFS)  // notifications were lost: something changed
                emit addressChanged();
            if (errno == EINTR || errno == ENOBUFS)
                continue;
            return;
        }
        bool changed = false;
        int remaining = int(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining))
            if (header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_DELADDR)
                changed = true;
        if (changed)
            emit addressChanged();
    }
}
