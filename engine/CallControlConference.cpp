// Call-control helpers of the local conference: joining the mix, leaving it, holding it.
// The stack mixes the members itself; the conference mark of each call's CallData says who
// belongs to it.
#include "engine/CallControl.h"

#include "engine/CallControlShared.h"
#include "engine/EngineState.h"
#include "platform/Log.h"
#include "sip/Sip.h"

#include <mutex>

using namespace callcontrol;

namespace {

bool HasLiveMedia(const sip::CallInfo& info)
{
    return info.hasMedia
           && (info.mediaStatus == sip::MediaStatus::Active || info.mediaStatus == sip::MediaStatus::RemoteHold);
}

void RefreshTab(int callId)
{
    if (callControlHooks().refreshCallTab)
        callControlHooks().refreshCallTab(callId);
}

// Puts a call into the stack's mix; false (logged) when the stack refuses it.
bool JoinMix(int callId)
{
    const int rc = Stack().conferenceAdd(callId);
    if (rc != sip::Success)
        Log::write(1, "global", QStringLiteral("Call %1 cannot join the conference: %2")
                                    .arg(callId).arg(sip::errorText(rc)));
    return rc == sip::Success;
}

void LeaveMix(int callId)
{
    const int rc = Stack().conferenceRemove(callId);
    if (rc != sip::Success && rc != sip::ErrNotFound)
        Log::write(1, "global", QStringLiteral("Call %1 cannot leave the conference: %2")
                                    .arg(callId).arg(sip::errorText(rc)));
}

} // namespace

bool CanJoinConference(int callId)
{
    const auto info = InfoOf(callId);
    if (!info || info->accountId < 0)
        return false;
    sip::AccountInfo account;
    return Stack().accountInfo(info->accountId, &account) == sip::Success && account.hasRegistration
           && account.registered;
}

bool ConferenceConnect(const sip::CallInfo& call)
{
    if (!StackRunning())
        return false;
    CallData* data = GetCallData(call.id);
    if (!IsMember(data))
        return false;
    if (!CanJoinConference(call.id)) {
        Log::write(3, "global", QStringLiteral("Call %1 has no registered account: not merged").arg(call.id));
        SetMember(data, false);
        RefreshTab(call.id);
        return false;
    }
    bool joined = false;
    for (const sip::CallInfo& other : CallsWithInfo()) {
        if (other.id == call.id || !HasLiveMedia(other))
            continue;
        CallData* otherData = GetCallData(other.id);
        if (!IsMember(otherData) || !CanJoinConference(other.id))
            continue;
        if (!joined)
            joined = JoinMix(call.id);
        if (joined)
            JoinMix(other.id);
        // One recording for the conference: join the other's, or bring it into ours.
        if (RecorderOf(otherData) != -1) {
            if (callControlHooks().startRecording)
                callControlHooks().startRecording(data, &call);
        } else if (RecorderOf(data) != -1) {
            if (callControlHooks().startRecording)
                callControlHooks().startRecording(otherData, &other);
        }
        RefreshTab(other.id);
    }
    RefreshTab(call.id);
    return true;
}

void ConferenceDisconnect(const sip::CallInfo& call, CallData* data, bool keepMember)
{
    if (!StackRunning())
        return;
    if (!data)
        data = GetCallData(call.id);
    if (!IsMember(data))
        return;
    if (RecorderOf(data) != -1 && callControlHooks().stopRecording)
        callControlHooks().stopRecording(data, false);
    int members = 0;
    CallData* lastMember = nullptr;
    int lastMemberId = -1;
    for (int id : Stack().enumCalls()) {
        if (id == call.id)
            continue;
        CallData* otherData = GetCallData(id);
        if (!IsMember(otherData))
            continue;
        ++members;
        lastMember = otherData;
        lastMemberId = id;
        if (!keepMember)
            RefreshTab(id);
    }
    // A paused member stays in the stack's mix: the stack carries no sound to a held call.
    if (keepMember)
        return;
    LeaveMix(call.id);
    if (members == 1) {
        // A conference of one is no conference.
        SetMember(lastMember, false);
        LeaveMix(lastMemberId);
        RefreshTab(call.id);
    }
    SetMember(data, false);
}

void ConferenceHold(const sip::CallInfo& call)
{
    if (!StackRunning())
        return;
    if (IsMember(call.id)) {
        for (const sip::CallInfo& other : CallsWithInfo())
            if (other.id != call.id && other.state == sip::CallState::Confirmed && !IsHeldOrSilent(other)
                && IsMember(other.id))
                Stack().hold(other.id);
    }
    const auto now = InfoOf(call.id);
    if (now && now->state == sip::CallState::Confirmed && !IsHeldOrSilent(*now))
        Stack().hold(call.id);
}
