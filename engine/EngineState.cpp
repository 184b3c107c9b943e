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

namespace {

sip::Stack* createdStack = nullptr;

} // namespace

sip::Stack& Stack()
{
    CallData::checkStackCall();
    // Created on first use and never destroyed before exit, so that shut-down order of
    // other globals cannot reach a destroyed stack. Start-up tells a module that does not load
    // before anything uses the stack (CmainDlg::CompleteStartUp); this is the last resort.
    static sip::Stack* stack = sip::createStack();
    if (!stack)
        qFatal("The SIP stack could not be loaded: %s", qPrintable(sip::stackLoadError()));
    createdStack = stack;
    return *stack;
}

bool StackRunning()
{
    CallData::checkStackCall();
    return createdStack && createdStack->isRunning();
}

bool IsStackRunning()
{
    if (!engineStarted)
        return false;
    const StackRunningProbe probe = stackRunningProbe.load(std::memory_order_acquire);
    return probe && probe();
}
