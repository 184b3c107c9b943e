// HeadsetWriter: writes the headset's LED reports on a thread of its own, each with a short
// time-out, so that a device that does not take a report never stalls the user-interface
// thread. It writes to a descriptor of its own for the device node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HeadsetWriter
{
public:
    /// Takes ownership of fd.
    explicit HeadsetWriter(int fd);
    /// Waits up to flushTimeoutMs for the queued reports, then leaves a write still stuck in
    /// the device to end by itself (it owns nothing shared).
    ~HeadsetWriter();
    HeadsetWriter(const HeadsetWriter&) = delete;
    HeadsetWriter& operator=(const HeadsetWriter&) = delete;

    void submit(std::vector<uint8_t> report);
    /// The text of the last failed write since the last call, empty when none.
    std::string takeError();

    static constexpr int WriteTimeoutMs = 500;
    static constexpr int FlushTimeoutMs = 1000;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};
