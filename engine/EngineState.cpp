// State of the SIP engine that the rest of the program and the crash handler read.
#include "engine/EngineState.h"

#include "engine/CallData.h"
#include "sip/Sip.h"

bool engineStarted = false;
std::atomic<StackRunningProbe> stackRunningProbe{nullptr};

int pjAccountId = -1;
int pjLocalAccountId = -1;
int udpTransportId = -1;
int tcpTransportId = -1;
int tlsTransportId = -1;
int audioInputDeviceId = -1;
int audioOutputDeviceId = -2;
int audioRingDeviceId = -2;
bool ipChangeInProgress = false;
bool ipChangePending = false;

sip::Stack& Stack()
{
    CallData::checkStackCall();
    // Created on first use and never destroyed before exit, so that shut-down order of
    // other globals cannot reach a destroyed stack.
    static sip::Stack* stack = new sip::Stack;
    return *stack;
}

bool IsStackRunning()
{
    if (!engineStarted)
        return false;
    const StackRunningProbe probe = stackRunningProbe.load(std::memory_order_acquire);
    return probe && probe();
}
