// SystemStateWatcher: suspend and resume, and the session's lock and active state, from
// logind on the system bus. Without a system bus or logind it stays silent; notes() says why.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class SystemStateWatcher : public QObject
{
    Q_OBJECT
public:
    SystemStateWatcher();
    ~SystemStateWatcher() override;

    /// Subscribes to logind's signals and takes sleep and shut-down delay locks, so that
    /// aboutToSleep's and aboutToShutDown's receivers run before the machine goes down.
    void start();
    /// Lines for the log about what cannot be followed (each said once, at start).
    QStringList notes() const { return startNotes; }

signals:
    /// The machine is about to sleep; receivers finish their work before returning.
    void aboutToSleep();
    /// The machine is about to power off or reboot: receivers end the program's work. The
    /// shut-down waits until the watcher is destroyed (or logind's delay runs out).
    void aboutToShutDown();
    /// The machine woke up.
    void resumed();
    void lockChanged(bool locked);
    /// The session became the active one (true) or another session took over (false).
    void activeChanged(bool active);

private slots:
    void onPrepareForSleep(bool sleeping);
    void onPrepareForShutdown(bool shuttingDown);
    void onLock();
    void onUnlock();
    void onSessionProperties(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void takeSleepLock();
    QDBusUnixFileDescriptor takeDelayLock(const QString& what, const QString& why) const;
    QString findSession() const;

    QDBusUnixFileDescriptor sleepLock;
    QDBusUnixFileDescriptor shutdownLock;
    QString sessionPath;
    QStringList startNotes;
    bool started = false;
};
