// TerminationSignals: SIGTERM, SIGINT and SIGHUP (log-out, shut-down, kill) turned into a Qt
// signal on the thread that created the object, so the program can end as "/exit" does.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    /// Installs the handlers; the first signal emits terminationRequested, and a second one
    /// while the program is still ending takes the default action (it ends the process).
    TerminationSignals();
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> notifier;
};
