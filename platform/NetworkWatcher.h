// NetworkWatcher: follows the machine's network addresses (netlink RTM_NEWADDR and
// RTM_DELADDR, IPv4 and IPv6) in a thread of its own and signals each change of the set of
// addresses. The kernel also sends RTM_NEWADDR for an address it only refreshes (its
// lifetime at each router advertisement or DHCP renewal, its flags): those change nothing.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <set>
#include <string>
#include <thread>

class NetworkWatcher : public QObject
{
    Q_OBJECT
public:
    NetworkWatcher();
    /// Stops the thread and waits for it.
    ~NetworkWatcher() override;

    /// Opens the netlink socket and starts the thread.
    /// @return false when the socket cannot be opened (see error())
    bool start();
    void stop();
    QString error() const { return lastError; }

signals:
    /// An (interface, family, address) was added or removed; emitted on the watcher's thread
    /// (connect queued or auto: the receiver's thread handles it). Several changes read at
    /// once give one signal; lost notifications count as a change.
    void addressChanged();

private:
    void run();
    /// Asks the kernel for every address; the answers fill `addresses` without a signal.
    bool requestAddresses();
    /// Applies the messages read; true when the set of addresses changed.
    bool apply(const char* buffer, int length);

    std::set<std::string> addresses;  ///< interface index, family and address bytes
    unsigned ownPort = 0;             ///< this socket's netlink port: the dump's answers carry it

    int netlinkFd = -1;
    int wakeFds[2] = {-1, -1};
    std::thread thread;
    QString lastError;
};
