// NetworkWatcher: follows the machine's network addresses (netlink RTM_NEWADDR and
// RTM_DELADDR, IPv4 and IPv6) in a thread of its own and signals each change.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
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
    /// An address was added or removed; emitted on the watcher's thread (connect queued or
    /// auto: the receiver's thread handles it). Several changes read at once give one signal.
    void addressChanged();

private:
    void run();

    int netlinkFd = -1;
    int wakeFds[2] = {-1, -1};
    std::thread thread;
    QString lastError;
};
