// DTMF: digits sent on a call by the configured method (RFC 2833, SIP INFO, in-band tones),
// local key tones, the tone generators behind them, and the post-dial digits' chunks.
#pragma once

#include <QString>

#include <functional>

class CallData;

/// Only the digits DTMF carries: 0-9, *, #, A-D (a-d taken as upper case); all else is dropped.
QString FilterDtmfDigits(const QString& text);

/// Sends digits on the call by DTMFMethod (0 automatic, 1 in-band, 2 RFC 2833, 3 SIP INFO)
/// and plays the local key tones when localDTMF is on. callId -1 plays only the key tones.
/// Nothing is sent while the call's media is not active.
void DialDTMF(int callId, const QString& digits);

/// Plays digits as tones of onMs each: in-band into the call, or (callId -1) locally. The
/// call's generator is made when needed. false when the stack does not run or the digits
/// cannot be played.
bool PlayTones(int callId, const QString& digits, int onMs);

/// One SIP INFO "application/dtmf-relay" per digit; the first failure ends it.
/// @return the stack's status
int SendInfoDTMF(int callId, const QString& digits);

/// Ends the call's tone generator (callId -1: the local one). Safe when there is none.
void DestroyTones(int callId);
/// Ends every tone generator (the stack stops).
void DestroyAllTones();

/// Switches the stack's playback device (capture stays audioInputDeviceId) when it differs
/// or force is set.
void SetPlaybackDevice(int playbackDevice, bool force);

/// Called when the microphone may be given back its level after in-band tones (the main
/// window puts its levels back).
extern std::function<void()> dtmfLevelsRefresh;

/// Takes the next chunk of post-dial digits: the text before the first ",", leaving the
/// rest after that comma in pending. @return the chunk (empty for a pause)
QString TakePostDialChunk(QString& pending);
