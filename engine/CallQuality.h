// Call quality: a mean opinion score (1.0 to 4.5) from a simplified E-model of ITU-T G.107,
// from the call's round-trip time, jitter and the packets lost since the last estimate.
#pragma once

#include "sip/SipTypes.h"

#include <QtGlobal>

class CallData;

/// MOS of an interval: newPackets received and newLost lost since the last estimate, the
/// last round-trip time and received jitter (microseconds). No packet at all counts as
/// total loss.
float MosFromInterval(quint32 newPackets, quint32 newLost, quint32 rttUs, quint32 jitterUs);

/// MOS from the call's cumulative counters; *lastRxPackets and *lastRxLost hold the counters
/// of the last estimate and take the new ones. A counter below its last value means the
/// stream restarted: the interval then counts from zero.
float MosFromStats(const sip::CallStats& stats, quint32* lastRxPackets, quint32* lastRxLost);

/// The estimate for the call of data. False, with mos untouched, when the stack does not
/// run, the call has no media or its statistics cannot be read.
bool EstimateMOS(CallData* data, float* mos);
