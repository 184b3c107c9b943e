// Call-control helpers: hang-up, reject, answering the ringing call and making a call the
// active one.
#include "engine/CallControl.h"

#include "engine/CallControlShared.h"
#include "engine/EngineState.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <mutex>

using namespace callcontrol;

// The one set of hooks is built on first use and handed out by reference, so whatever is assigned
// through it is what the helpers below find. Any hook may be empty, hence the test before each
// call.
CallControlHooks& callControlHooks()
{
    static CallControlHooks hooks;
    return hooks;
}

// ---- shared reads -------------------------------------------------------------------------

namespace callcontrol {

// Works on copies: a loop over the result may end or hold calls without disturbing the list, but
// an entry can be out of date by the time it is reached.
std::vector<sip::CallInfo> CallsWithInfo()
{
    std::vector<sip::CallInfo> calls;
    for (int id : Stack().enumCalls()) {
        sip::CallInfo info;
        if (Stack().callInfo(id, &info) == sip::Success)
            calls.push_back(info);
    }
    return calls;
}

std::optional<sip::CallInfo> InfoOf(int callId)
{
    sip::CallInfo info;
    if (Stack().callInfo(callId, &info) != sip::Success)
        return std::nullopt;
    return info;
}

bool IsMember(CallData* data)
{
    if (!data)
        return false;
    // The guard ends with the return, so the mark is only a snapshot and no lock is held when the
    // caller goes on to the stack.
    std::scoped_lock guard(*data);
    return data->inConference;
}

bool IsMember(int callId)
{
    return IsMember(GetCallData(callId));
}

void SetMember(CallData* data, bool member)
{
    if (!data)
        return;
    std::scoped_lock guard(*data);
    data->inConference = member;
}

int RecorderOf(CallData* data)
{
    if (!data)
        return -1;
    std::scoped_lock guard(*data);
    return data->recorderId;
}

} // namespace callcontrol

// ---- ending calls -------------------------------------------------------------------------

bool HangupCall(int callId, const sip::CallInfo* info)
{
    if (!StackRunning())
        return false;
    sip::CallInfo own;
    if (!info) {
        if (Stack().callInfo(callId, &own) != sip::Success)
            return false;
        info = &own;
    }
    // Taken before the hang-up: the call may report its end, and give its record to the
    // main window's queue, inside the stack call.
    CallData* data = GetCallData(callId);
    if (Stack().hangup(callId) != sip::Success)
        return false;
    // The hook gets the information as read before the hang-up, not the state the call has now.
    if (callControlHooks().callEnded)
        callControlHooks().callEnded(*info, data);
    return true;
}

bool HangupAllCalls(bool exceptHeld)
{
    if (!StackRunning())
        return false;
    bool any = false;
    for (const sip::CallInfo& info : CallsWithInfo()) {
        if (IsRingingIncoming(info))
            continue;
        if (exceptHeld && info.mediaStatus == sip::MediaStatus::LocalHold)
            continue;
        // HangupCall stands first on purpose: with the operands swapped, the short circuit would
        // skip the remaining calls after the first success.
        any = HangupCall(info.id, &info) || any;
    }
    return any;
}

void HangupCalling()
{
    if (!StackRunning())
        return;
    for (const sip::CallInfo& info : CallsWithInfo())
        if (info.role == sip::CallRole::Uac && info.state != sip::CallState::Confirmed)
            HangupCall(info.id, &info);
}

void EndCall(int callId)
{
    if (!StackRunning())
        return;
    const auto info = InfoOf(callId);
    // Example: with connected members 1, 2 and 3, EndCall(1) hangs up 2 and 3, then 1 below. A
    // call that is not yet connected ends alone, even if marked a member.
    if (info && info->state == sip::CallState::Confirmed && IsMember(callId)) {
        for (const sip::CallInfo& other : CallsWithInfo())
            if (other.id != callId && IsMember(other.id))
                HangupCall(other.id, &other);
    }
    // With no information at hand, null makes HangupCall read it once more and give up if that
    // fails too.
    HangupCall(callId, info ? &*info : nullptr);
}

bool RejectCall(const QString& reason, int callId)
{
    if (!StackRunning())
        return false;
    // Goes to the stack directly, so the callEnded hook does not run for a refused call.
    return Stack().hangup(callId, 486, reason) == sip::Success;
}

bool AnswerRingingCall()
{
    if (!StackRunning())
        return false;
    for (const sip::CallInfo& info : CallsWithInfo()) {
        if (IsRingingIncoming(info)) {
            if (callControlHooks().answerCall)
                callControlHooks().answerCall(info.id);
            // True means a ringing call was found; the answer itself is left to the hook.
            return true;
        }
    }
    return false;
}

// ---- the active call ----------------------------------------------------------------------

void ActivateCall(const sip::CallInfo* call)
{
    if (!StackRunning())
        return;
    // Without a call this is false, so the loop treats conference members like any other connected
    // call.
    const bool callIsMember = call && IsMember(call->id);
    for (const sip::CallInfo& other : CallsWithInfo()) {
        if ((call && other.id == call->id) || other.state != sip::CallState::Confirmed)
            continue;
        // Fellow members are resumed and never held here, whatever the settings.
        if (callIsMember && IsMember(other.id)) {
            if (IsHeldOrSilent(other))
                Stack().reinvite(other.id, true);
        } else if (!IsHeldOrSilent(other) && (appSettings.singleMode || !appSettings.AC)) {
            // Connected calls keep talking side by side only with singleMode off and AC on; any
            // other combination holds them.
            Stack().hold(other.id);
        }
    }
    if (call) {
        // The information given may be older than the holds above: read it again.
        const auto now = InfoOf(call->id);
        if (now && now->state == sip::CallState::Confirmed && IsHeldOrSilent(*now))
            Stack().reinvite(call->id, true);
    }
}
