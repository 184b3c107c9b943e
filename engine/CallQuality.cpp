// The call-quality estimate, in single precision throughout.
#include "engine/CallQuality.h"

#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "sip/Sip.h"

#include <cmath>
#include <mutex>

float MosFromInterval(quint32 newPackets, quint32 newLost, quint32 rttUs, quint32 jitterUs)
{
    // The sum in floating point: two 32-bit counts cannot overflow it.
    const float p = newPackets == 0 ? 1.0f
                                    : static_cast<float>(newLost)
                                          / (static_cast<float>(newPackets) + static_cast<float>(newLost));
    const float d = static_cast<float>(rttUs) / 2000.0f + 30.0f + static_cast<float>(jitterUs) / 1000.0f;
    const float excess = d - 177.3f;
    const float id = 0.024f * d + (excess >= 0.0f ? 0.11f * excess : 0.0f);
    const float ie = 19.8f * std::log(1.0f + 29.7f * p);
    const float r = 94.2f - id - ie;
    if (r < 0.0f)
        return 1.0f;
    if (r > 100.0f)
        return 4.5f;
    return 1.0f + 0.035f * r + 0.0000071f * r * (r - 60.0f) * (100.0f - r);
}

float MosFromStats(const sip::CallStats& stats, quint32* lastRxPackets, quint32* lastRxLost)
{
    quint32 newPackets = 0;
    quint32 newLost = 0;
    if (stats.rxPackets < *lastRxPackets) {
        // The stream started again (hold, re-INVITE): its counters are the interval.
        newPackets = stats.rxPackets;
        newLost = stats.rxLost;
    } else {
        newPackets = stats.rxPackets - *lastRxPackets;
        // The loss count may fall while packets rise (late duplicates): no new losses then.
        newLost = stats.rxLost >= *lastRxLost ? stats.rxLost - *lastRxLost : 0;
    }
    *lastRxPackets = stats.rxPackets;
    *lastRxLost = stats.rxLost;
    return MosFromInterval(newPackets, newLost, stats.rttUs, stats.jitterUs);
}

bool EstimateMOS(CallData* data, float* mos)
{
    if (!data || !mos || !StackRunning())
        return false;
    int callId;
    {
        std::scoped_lock guard(*data);
        callId = data->callId;
    }
    sip::CallInfo info;
    if (Stack().callInfo(callId, &info) != sip::Success || !info.hasMedia)
        return false;
    sip::CallStats stats;
    if (Stack().callStats(callId, &stats) != sip::Success)
        return false;
    std::scoped_lock guard(*data);
    *mos = MosFromStats(stats, &data->lastRxPackets, &data->lastRxLost);
    return true;
}
