// State of the SIP engine that the rest of the program and the crash handler read.
#include "engine/EngineState.h"

bool engineStarted = false;
std::atomic<StackRunningProbe> stackRunningProbe{nullptr};

bool IsStackRunning()
{
    if (!engineStarted)
        return false;
    const StackRunningProbe probe = stackRunningProbe.load(std::memory_order_acquire);
    return probe && probe();
}
