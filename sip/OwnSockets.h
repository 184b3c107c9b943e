// The program's own open descriptors and what its sockets say of themselves: what the SIP
// layer reads to find the stack's sockets (the library does not name them).
#pragma once

#include <cstdint>
#include <vector>

namespace sip::own {

/// The process's open descriptors above standard error (one reading of /proc/self/fd, no stat).
std::vector<int> descriptors();
/// An int socket option at SOL_SOCKET, -1 when the descriptor has none.
int socketOption(int fd, int name);
/// The socket's unique cookie, 0 when it has none.
std::uint64_t cookieOf(int fd);
/// The local port of an IPv4 or IPv6 socket, -1 otherwise.
int localPort(int fd);

} // namespace sip::own
