// Call-control helpers: hang-up, reject, answer the ringing call, hold and resume, and the
// local conference. They run on the user-interface thread against the program's stack
// (Stack()) and do nothing while it is not running.
//
// Locking: a helper holds a call's CallData lock only while it copies or changes fields,
// never while it calls the stack, and never two records' locks at once.
#pragma once

#include "sip/SipTypes.h"

#include <QString>

#include <functional>

class CallData;

/// What the helpers ask of the windows and of the recording; the main window installs them.
/// An empty hook is skipped.
struct CallControlHooks {
    /// Refresh the tab of a call (posted, never run inside the helper's own loop).
    std::function<void(int callId)> refreshCallTab;
    /// Answer a call, audio only (posted to the main window).
    std::function<void(int callId)> answerCall;
    /// The messages window's end-of-call handling, after a successful hang-up.
    std::function<void(const sip::CallInfo& info, CallData* data)> callEnded;
    /// Start or join the recording of a call (data; info of the call).
    std::function<void(CallData* data, const sip::CallInfo* info)> startRecording;
    /// Stop the recording of a call; alsoSharing false: only leave a shared recorder.
    std::function<void(CallData* data, bool alsoSharing)> stopRecording;
};

CallControlHooks& callControlHooks();

/// Hangs up a call. info: the call's information, null to read it (nothing happens when
/// that fails). True when the stack accepted the hang-up; only then the end-of-call hook runs.
bool HangupCall(int callId, const sip::CallInfo* info = nullptr);

/// Hangs up every call except incoming calls that still ring, and with exceptHeld also
/// except calls held here. True when at least one call was hung up.
bool HangupAllCalls(bool exceptHeld);

/// Hangs up the outgoing calls that are not yet connected.
void HangupCalling();

/// The user's end of a call: a connected conference member ends the whole conference.
void EndCall(int callId);

/// Refuses an incoming call with 486; a non-empty reason travels with it, else the stack's
/// default phrase is used. True when the stack accepted it.
bool RejectCall(const QString& reason, int callId);

/// Asks the main window to answer the first ringing incoming call. False when none rings.
bool AnswerRingingCall();

/// True when the call may be mixed in the local conference: only calls of an account that
/// is registered with a server (the stack fails when a call without one leaves a conference).
bool CanJoinConference(int callId);

/// Mixes a conference member with every other member that has media, shares the recording
/// and refreshes their tabs. Nothing unless the call is marked a member. A member that
/// cannot join loses its mark; false then.
bool ConferenceConnect(const sip::CallInfo& call);

/// Takes a call out of the mix. data: the call's record, null for its own. keepMember: the
/// call's media only paused (hold), it stays a member and joins again when media returns;
/// otherwise it leaves the conference, and a conference of one ends.
void ConferenceDisconnect(const sip::CallInfo& call, CallData* data, bool keepMember);

/// Holds a call together with the other connected members of its conference.
void ConferenceHold(const sip::CallInfo& call);

/// Makes a call (null: none) the active one: resumes it and its conference, and holds the
/// other connected calls when single-call mode is on or automatic conference is off.
void ActivateCall(const sip::CallInfo* call);
