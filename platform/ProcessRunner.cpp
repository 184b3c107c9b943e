// ProcessRunner: posix_spawnp, and one watcher thread per child that waits for its end.
#include "platform/ProcessRunner.h"

#include "platform/Log.h"

#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

// Turns a program name and an argument list into a running child and a handle that can wait for
// it. ProcessRunner::start builds argv, lets SpawnSetup settle what the child inherits, spawns it
// and gives the pid to watch(), whose detached thread blocks in waitpid. Handle and thread share
// one State: the thread sets its flag under the mutex, and waitForExit sleeps on the condition
// variable until then.
extern char** environ;

struct ChildProcess::State {
    // Written before the watcher thread starts and not changed after that, so it is read without
    // the mutex.
    pid_t pid = -1;
    std::mutex mutex;
    std::condition_variable ended;
    bool exited = false;
};

ChildProcess::ChildProcess(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

pid_t ChildProcess::pid() const
{
    return m_state->pid;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    // The flag is tested before sleeping, so a child that has already ended gives true at once,
    // and a timeout of zero merely asks.
    return m_state->ended.wait_for(lock, timeout, [this] { return m_state->exited; });
}

namespace {

// Owns the spawn attributes and file actions for the one call that uses them.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int prepare()
    {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // Ignored signals would stay ignored in the child; blocked ones would stay blocked.
        if (int rc = posix_spawnattr_setsigmask(&attr, &none))
            return rc;
        if (int rc = posix_spawnattr_setsigdefault(&attr, &all))
            return rc;
        // Without the first two flags the mask and the default set stored above would be ignored.
        if (int rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID))
            return rc;
        if (int rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
            return rc;
        // The stack's sockets and our files must not outlive us in the child.
        return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
};

void watch(const std::shared_ptr<ChildProcess::State>& state)
{
    try {
        // The thread holds its own reference to the State, so the handle may go while the child
        // still runs.
        std::thread([state] {
            int status = 0;
            // Only an interrupted wait is repeated. Any other failure counts as the end too, so
            // that waiters are released.
            while (waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
            }
            std::lock_guard lock(state->mutex);
            state->exited = true;
            state->ended.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        Log::write(1, "global", QStringLiteral("Cannot watch process %1, it will not be reaped: %2")
                                    .arg(state->pid).arg(QString::fromLocal8Bit(e.what())));
    }
}

} // namespace

std::unique_ptr<ChildProcess> ProcessRunner::start(const QString& program, const QStringList& arguments,
                                                   QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    if (program.isEmpty())
        return fail(QStringLiteral("no program"));

    // argv will point into these arrays, so they must neither move nor go before the spawn; the
    // pointers are taken only after the last push_back.
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(arguments.size()) + 1);
    bytes.push_back(program.toLocal8Bit());
    for (const QString& argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    // These calls return the error number itself instead of setting errno.
    if (int rc = setup.prepare())
        return fail(QString::fromLocal8Bit(std::strerror(rc)));
    pid_t pid = -1;
    if (int rc = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ))
        return fail(QString::fromLocal8Bit(std::strerror(rc)));

    auto state = std::make_shared<ChildProcess::State>();
    state->pid = pid;
    watch(state);
    return std::make_unique<ChildProcess>(state);
}
