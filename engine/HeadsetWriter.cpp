// HeadsetWriter: a queue and one thread.
#include "engine/HeadsetWriter.h"

#include "platform/hid/HidDevice.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <unistd.h>

// Queues byte reports and writes them one at a time, in order, on a detached thread. submit and
// takeError touch this state only under its lock. The thread holds its own reference to it, so the
// state outlives the writer when a write is stuck. The destructor sets stopping and gives the
// queue a limited time to drain; the thread leaves its loop and closes fd once it finds the queue
// empty.
struct HeadsetWriter::Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> queue;
    bool writing = false;
    bool stopping = false;
    std::string error;
    int fd = -1;
};

HeadsetWriter::HeadsetWriter(int fd) : shared(std::make_shared<Shared>())
{
    shared->fd = fd;
    std::thread([state = shared] {
        std::unique_lock guard(state->lock);
        for (;;) {
            state->changed.wait(guard, [&] { return state->stopping || !state->queue.empty(); });
            if (state->queue.empty())
                break;
            std::vector<uint8_t> report = std::move(state->queue.front());
            state->queue.pop_front();
            state->writing = true;
            // The lock is dropped for the write, so submit and takeError do not wait for a slow
            // device. Meanwhile writing tells the destructor that an empty queue still has a
            // report under way.
            guard.unlock();
            std::string why;
            const bool ok = hid::writeNode(state->fd, report.data(), report.size(), WriteTimeoutMs, &why) >= 0;
            guard.lock();
            state->writing = false;
            if (!ok)
                state->error = why;
            state->changed.notify_all();
        }
        close(state->fd);
        state->fd = -1;
    }).detach();
}

HeadsetWriter::~HeadsetWriter()
{
    std::unique_lock guard(shared->lock);
    shared->stopping = true;
    shared->changed.notify_all();
    shared->changed.wait_for(guard, std::chrono::milliseconds(FlushTimeoutMs),
                             [&] { return shared->queue.empty() && !shared->writing; });
    // Reports a stuck device never took are dropped; the thread ends after its last write.
    shared->queue.clear();
}

void HeadsetWriter::submit(std::vector<uint8_t> report)
{
    std::lock_guard guard(shared->lock);
    shared->queue.push_back(std::move(report));
    shared->changed.notify_all();
}

std::string HeadsetWriter::takeError()
{
    std::lock_guard guard(shared->lock);
    return std::exchange(shared->error, std::string());
}
