// Small reads shared by the call-control sources; each takes one record's lock briefly.
#pragma once

#include "engine/CallData.h"
#include "sip/SipTypes.h"

#include <optional>
#include <vector>

namespace callcontrol {

/// The calls of the stack, each with its information (calls that vanish are left out).
std::vector<sip::CallInfo> CallsWithInfo();

/// The call's information, or nothing when it cannot be read.
std::optional<sip::CallInfo> InfoOf(int callId);

/// The conference mark of a record (false for none), read under its lock.
bool IsMember(CallData* data);

/// The conference mark of a call's attached record.
bool IsMember(int callId);

/// Sets the conference mark under the record's lock.
void SetMember(CallData* data, bool member);

/// The recorder of a record (-1 for none or no record), read under its lock.
int RecorderOf(CallData* data);

/// Held here or without media.
inline bool IsHeldOrSilent(const sip::CallInfo& info)
{
    return info.mediaStatus == sip::MediaStatus::LocalHold || info.mediaStatus == sip::MediaStatus::None;
}

/// An incoming call that still rings.
inline bool IsRingingIncoming(const sip::CallInfo& info)
{
    return info.role == sip::CallRole::Uas
           && (info.state == sip::CallState::Incoming || info.state == sip::CallState::Early);
}

} // namespace callcontrol
