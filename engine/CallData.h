// CallData: the program's own record of one call, attached to the call as the SIP layer's
// per-call user data, with its own re-entrant lock; and the helpers that attach and detach it.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>

class QTimer;

/// The call-length limit timer of a call. `id` holds the call id while the timer is armed and
/// -1 otherwise; the handler given to schedule() is responsible for setting it back to -1.
/// It lives on the user-interface thread and stops when its CallData goes.
class CallTimer {
public:
    using Handler = std::function<void(CallTimer& entry)>;

    CallTimer();
    ~CallTimer();
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

    /// Arms the timer for the call: handler runs once, ms milliseconds from now. Arming
    /// again replaces the previous schedule.
    void schedule(int callId, int ms, Handler handler);
    /// Disarms it (id becomes -1); nothing runs.
    void cancel();
    bool isScheduled() const;

    int id = -1;

private:
    std::unique_ptr<QTimer> timer;
    Handler handler;
};

/// One call's data. Every field is read and written under the record's lock; lock it with
/// std::scoped_lock (it is BasicLockable). The lock is re-entrant for one thread.
class CallData {
public:
    /// callId: the stack's call id, -1 for an outgoing call not yet placed.
    explicit CallData(int callId);
    /// Releases the texts and the lock; the tone generator and the recorder are ended by
    /// their own helpers when the call's media goes or the call ends.
    ~CallData();
    CallData(const CallData&) = delete;
    CallData& operator=(const CallData&) = delete;

    void lock();
    void unlock();
    bool try_lock();

    /// Records alive in the process (to find leaks and double frees).
    static int instances();
    /// CallData locks the calling thread holds. No thread calls into the stack while it
    /// holds one: the stack's callbacks take them.
    static int locksHeld();
    /// Stack calls made so far while the calling thread held a CallData lock (each is logged).
    static int stackCallsUnderLock();
    /// Counts (and logs) a stack call when the calling thread holds a CallData lock.
    static void checkStackCall();

    int callId;
    int recorderId = -1;                ///< recorder of the call, -1 none; shared in a conference
    CallTimer durationTimer;            ///< the call-length limit
    int mediaEncrypted = 0;             ///< 1 when every media stream is encrypted
    quint32 lastRxPackets = 0;          ///< received packets at the last quality estimate
    quint32 lastRxLost = 0;             ///< lost packets at the last quality estimate
    QString remoteUserAgent;            ///< "User-Agent" of the incoming INVITE
    QString diversionHeader;            ///< user (else host) of the "Diversion" address
    QString assertedIdentity;           ///< "P-Asserted-Identity" (else "Remote-Party-Id")
    QString postDialDigits;             ///< digits to send once connected, with "," pauses
    bool inConference = false;          ///< member of the local conference
    bool autoAnswering = false;         ///< being answered automatically
    bool forwardNow = false;            ///< to be forwarded at once
    int holdSeconds = -1;               ///< connected seconds when the media left the active state

private:
    std::recursive_mutex mutex;
};

/// The record attached to a call, or null (no call, or none attached yet).
CallData* GetCallData(int callId);

/// The record attached to a call; when there is none, a new one for that id is made and
/// attached. Null when the call does not exist.
CallData* GetOrAttachCallData(int callId);

/// Takes the record off the call: from then on the caller owns it. Null when none.
std::unique_ptr<CallData> DetachCallData(int callId);
