// Call recording: the stack records a call (or the whole local conference) into a WAV file;
// when the setting asks for MP3 the WAV is encoded with LAME on a worker once it stops. Calls
// of the conference share one recorder, so one file holds the whole conference.
#pragma once

#include "sip/SipTypes.h"

#include <QDateTime>
#include <QString>

#include <functional>

class CallData;

/// The file name of a recording without folder: time "yyyyMMdd-HHmmss", the remote user,
/// "outgoing" or "incoming", the account's label (accountId not 0 and a label) or the local
/// user, each of "/\?%*:|\"<>." and the blank (and any control character) made "_", and
/// ".wav" when format is exactly "wav", else ".mp3". Kept under the file system's name
/// limit (extraBytes more are reserved for a suffix that keeps names distinct).
QString RecordingFileName(const QDateTime& start, const sip::CallInfo& info, int accountId, const QString& label,
                          const QString& format, int extraBytes = 8);

/// Starts or joins the recording of a call; nothing when it already records. info null:
/// read from the stack. A recording that cannot start is logged and reported through the
/// status handler.
void StartRecording(CallData* data, const sip::CallInfo* info);

/// Stops a call's recording. alsoSharing false: the call only leaves a shared recorder;
/// true: every call on it stops and the file is finished.
void StopRecording(CallData* data, bool alsoSharing);

/// Where failures to start are shown (the main window's status bar).
void SetRecordingStatusHandler(std::function<void(const QString& text)> handler);

/// Installs StartRecording and StopRecording as the call-control helpers' recording hooks.
void InstallRecordingHooks();

/// Encodes a 16-bit PCM WAV file into an MP3 file (written beside and renamed into place),
/// reading the samples a chunk at a time. Safe on any thread.
/// @return false with the reason in *error when the WAV cannot be read or encoded
bool EncodeWavToMp3(const QString& wavPath, const QString& mp3Path, QString* error);

/// Encodes a finished recording on a worker thread, one recording after the other. The WAV
/// is removed once the MP3 is complete and kept (the failure logged) when it is not.
void EncodeRecordingInBackground(const QString& wavPath, const QString& mp3Path);

/// Waits for the encodings under way (-1: as long as they take). False when time ran out.
bool WaitForRecordingEncodes(int timeoutMs);
