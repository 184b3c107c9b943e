// CallData and its call-length timer; attaching and detaching records in the SIP layer.
#include "engine/CallData.h"

#include "engine/EngineEvents.h"
#include "engine/EngineState.h"
#include "platform/Log.h"
#include "sip/Sip.h"

#include <QTimer>

#include <atomic>

namespace {
// Shared by all threads, hence atomic; heldHere is kept per thread and needs no protection.
std::atomic<int> liveRecords{0};
std::atomic<int> callsUnderLock{0};
thread_local int heldHere = 0;
}

// ---- CallTimer --------------------------------------------------------------------------

CallTimer::CallTimer() = default;
// Defined here, where QTimer is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
CallTimer::~CallTimer() = default;

// The QTimer is made on first use and so belongs to the thread of that first call. It is connected
// only once; later calls replace id and handler and restart the countdown.
void CallTimer::schedule(int callId, int ms, Handler onFire)
{
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [this] {
            // A copy: the handler may arm the timer again, replacing the stored one.
            Handler run = handler;
            if (run)
                run(*this);
        });
    }
    id = callId;
    handler = std::move(onFire);
    timer->start(ms);
}

void CallTimer::cancel()
{
    if (timer)
        timer->stop();
    // The handler stays stored but cannot run until schedule() starts the timer again.
    id = -1;
}

bool CallTimer::isScheduled() const
{
    return timer && timer->isActive();
}

// ---- CallData ---------------------------------------------------------------------------

CallData::CallData(int callId) : callId(callId)
{
    ++liveRecords;
}

CallData::~CallData()
{
    --liveRecords;
}

int CallData::instances()
{
    return liveRecords.load();
}

void CallData::lock()
{
    mutex.lock();
    // Counts depth, not records: locking one record twice gives 2, and one unlock leaves 1 with
    // the mutex still held.
    ++heldHere;
}

void CallData::unlock()
{
    --heldHere;
    mutex.unlock();
}

bool CallData::try_lock()
{
    // A failed try leaves the count alone, since no unlock() will follow it.
    if (!mutex.try_lock())
        return false;
    ++heldHere;
    return true;
}

int CallData::locksHeld()
{
    return heldHere;
}

int CallData::stackCallsUnderLock()
{
    return callsUnderLock.load();
}

void CallData::checkStackCall()
{
    // Only the calling thread's own locks matter; one held by another thread is not counted.
    if (heldHere == 0)
        return;
    ++callsUnderLock;
    Log::write(1, "global", QStringLiteral("A stack call under a call's lock"));
}

// ---- attaching ----------------------------------------------------------------------------

CallData* GetCallData(int callId)
{
    return static_cast<CallData*>(Stack().callUserData(callId));
}

CallData* GetOrAttachCallData(int callId)
{
    if (CallData* data = GetCallData(callId))
        return data;
    auto data = std::make_unique<CallData>(callId);
    // When the stack refuses, the unique_ptr still owns the new record and deletes it on return.
    if (Stack().setCallUserData(callId, data.get()) != sip::Success)
        return nullptr;
    return data.release();  // the call holds it until DetachCallData
}

std::unique_ptr<CallData> DetachCallData(int callId)
{
    CallData* data = GetCallData(callId);
    // Cleared before ownership passes on, so a later GetCallData finds null and a second detach
    // returns an empty pointer.
    if (data)
        Stack().setCallUserData(callId, nullptr);
    return std::unique_ptr<CallData>(data);
}

// ---- hand-over with the last state ---------------------------------------------------------

void CallDataDeleter::operator()(CallData* data) const
{
    // The record's durationTimer goes with it, so a limit still pending no longer fires.
    delete data;
}
