/*
 * Lists the process's open descriptors from /proc/self/fd and asks the kernel about one socket at
 * a time; a failed query comes back as -1 or 0, without errno being interpreted.
 */
#include "sip/OwnSockets.h"

#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#ifndef SO_COOKIE
#define SO_COOKIE 57
#endif

namespace sip::own {

std::vector<int> descriptors()
{
    std::vector<int> result;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return result;
    // The directory stream holds a descriptor of its own, which shows up in the listing but is
    // closed by closedir below.
    const int listing = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Drops "." and "..", where strtol consumes nothing and leaves end at the start of the
        // name.
        if (end != entry->d_name && *end == '\0' && fd > 2 && fd != listing)
            result.push_back(int(fd));
    }
    closedir(dir);
    return result;
}

int socketOption(int fd, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(fd, SOL_SOCKET, name, &value, &size) == 0 ? value : -1;
}

std::uint64_t cookieOf(int fd)
{
    std::uint64_t cookie = 0;
    socklen_t size = sizeof cookie;
    return getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &size) == 0 ? cookie : 0;
}

int localPort(int fd)
{
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return -1;
    // An IP socket that is not bound yet gives 0 here, not -1.
    if (local.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
    return -1;
}

} // namespace sip::own
