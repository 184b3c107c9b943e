// Starting programs with an argument list (never through a shell) and collecting them when
// they end.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <sys/types.h>

/// A started program. A watcher thread reaps it whenever it ends, so it never lingers as a
/// zombie, whether or not anyone waits for it.
class ChildProcess {
public:
    struct State;
    explicit ChildProcess(std::shared_ptr<State> state);

    pid_t pid() const;

    /// Waits at most `timeout` for the program to end; true when it has ended.
    bool waitForExit(std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<State> m_state;
};

namespace ProcessRunner {

/// Starts `program` with `arguments` as its argv[1...], each passed byte for byte. A program
/// name without "/" is looked up in PATH. The child gets /dev/null as standard input, none of
/// our other descriptors beyond standard output and error, default signal handling and a
/// session of its own.
/// @return the child, or null with a reason in *error
std::unique_ptr<ChildProcess> start(const QString& program, const QStringList& arguments,
                                    QString* error = nullptr);

} // namespace ProcessRunner
