// The SIP layer: one object per SIP stack, with integer ids for calls, accounts, buddies,
// transports and players, self-contained info records and a table of callbacks. It runs on
// the thread that starts it (the user-interface thread) and iterates itself with a timer.
// Every function returns a Status (0 = success) unless it says otherwise; while the stack
// is not running they return ErrNotInitialized. The functions are virtual so that tests of
// the program can put a fake in the stack's place.
#pragma once

#include "sip/SipCallbacks.h"
#include "sip/SipConfig.h"
#include "sip/SipTypes.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;

namespace sip {

/// Where a player sends its sound.
enum class PlayTarget { Speaker, RingDevice, Call };

class Stack {
public:
    Stack();
    virtual ~Stack();
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    // ---- life cycle -------------------------------------------------------------------
    /// Creates and starts the stack. Transports and accounts are added afterwards.
    virtual int start(const StartConfig& config);
    /// Ends every call (each reported Disconnected, handing back its user data), account and
    /// subscription and destroys the stack. Safe when stopped; not from inside a callback.
    virtual void stop();
    virtual bool isRunning() const;
    /// Runs hook every intervalMs while the stack runs (an empty hook removes it).
    virtual void setTimerHook(int intervalMs, std::function<void()> hook);
    /// Runs one iteration at once (tests and the shut-down path use it).
    virtual void iterate();

    // ---- transports -------------------------------------------------------------------
    /// One transport per type. Fails with ErrTransport when the port cannot be bound and
    /// ErrTooMany when the type already exists.
    virtual int createTransport(const TransportConfig& config, int* transportId);
    /// Creates the transports together: the stack's listening points are set up once for all
    /// of them (again only where a port was taken). One result per request, in order.
    virtual std::vector<TransportResult> createTransports(const std::vector<TransportRequest>& requests);
    virtual int transportInfo(int transportId, TransportInfo* info) const;
    virtual std::vector<int> enumTransports() const;

    // ---- codecs -----------------------------------------------------------------------
    virtual std::vector<CodecInfo> enumCodecs() const;
    virtual std::vector<CodecInfo> enumVideoCodecs() const;
    /// Priority 0 disables the codec; enabled codecs are offered by falling priority.
    virtual int setCodecPriority(const QString& codecId, int priority);
    /// As setCodecPriority for each pair in turn, the order applied once at the end. Returns
    /// Success, or the status of the last pair that failed.
    virtual int setCodecPriorities(const std::vector<std::pair<QString, int>>& priorities);
    virtual int setVideoCodecPriority(const QString& codecId, int priority);
    virtual bool hasCodec(const QString& codecId) const;
    /// Target bit rate (kbit/s) and the format parameters the codec announces.
    virtual int setCodecBitrate(const QString& codecId, int kbps);
    virtual int setCodecFmtp(const QString& codecId, const QString& fmtp);
    virtual QString codecFmtp(const QString& codecId) const;
    virtual int setVideoCodecBitrate(const QString& codecId, int kbps);
    virtual int videoCodecBitrate(const QString& codecId) const;

    // ---- sound devices and levels -----------------------------------------------------
    virtual std::vector<SoundDevice> enumSoundDevices() const;
    /// capture -1: the default capture device; playback -2: the default playback device.
    virtual int setSoundDevices(int captureIndex, int playbackIndex);
    virtual int soundDevices(int* captureIndex, int* playbackIndex) const;
    virtual int setRingDevice(int playbackIndex);
    virtual void reloadSoundDevices();
    /// True when calls carry sound files instead of a sound card.
    virtual bool usingSoundFiles() const;
    /// Factor on what the microphone sends into every call (1.0 unchanged, 0 silent).
    virtual int setCaptureLevel(float factor);
    /// Factor on what a call plays out (1.0 unchanged, 0 silent).
    virtual int setCallPlaybackLevel(int callId, float factor);
    /// The factors last set: on the microphone (1.0 before any was set, 0 while stopped)
    /// and on what a call plays out (ErrNotFound for an unknown call).
    virtual float captureLevel() const;
    virtual int callPlaybackLevel(int callId, float* factor) const;
    /// The sound card's own input volume (percent). Not offered by this stack.
    virtual int setCaptureDeviceVolume(int percent);
    virtual int callSignalLevels(int callId, SignalLevels* levels) const;

    // ---- video devices and the local preview ------------------------------------------
    /// The video devices, indexed 0.. in the stack's order.
    virtual std::vector<VideoDevice> enumVideoDevices() const;
    /// The camera that video calls send. @param deviceIndex -1: the stack's default camera
    virtual int setVideoCaptureDevice(int deviceIndex);
    /// Starts the local preview of a camera; frames are handed to onFrame on this thread,
    /// the latest one only when frames come faster than they are taken. One preview at a
    /// time: ErrBusy while another runs. @param deviceIndex -1: the default camera
    virtual int videoPreviewStart(int deviceIndex, std::function<void(const VideoFrame&)> onFrame);
    /// Stops the preview of deviceIndex; ErrNotFound when that device shows none.
    virtual int videoPreviewStop(int deviceIndex);
    /// True while the preview of deviceIndex runs.
    virtual bool videoPreviewRunning(int deviceIndex) const;

    // ---- accounts ---------------------------------------------------------------------
    virtual int addAccount(const AccountConfig& config, int* accountId);
    virtual int modifyAccount(int accountId, const AccountConfig& config);
    /// Unregisters (when registered) and removes the account.
    virtual int deleteAccount(int accountId);
    virtual bool isAccountValid(int accountId) const;
    virtual std::vector<int> enumAccounts() const;
    virtual int setDefaultAccount(int accountId);
    virtual int defaultAccount() const;
    /// renew true registers (again), false unregisters.
    virtual int setRegistration(int accountId, bool renew);
    virtual int accountInfo(int accountId, AccountInfo* info) const;

    // ---- calls ------------------------------------------------------------------------
    virtual int makeCall(int accountId, const QString& uri, const CallOptions& options, int* callId);
    /// code 180 rings, 183 opens early media, 200 answers (with video when asked), 3xx-6xx
    /// declines with that code.
    virtual int answer(int callId, int code, bool video = false);
    /// Ends a call: CANCEL, BYE or a final response. code 0 picks the usual one; a
    /// reason text travels in a Reason header.
    virtual int hangup(int callId, int code = 0, const QString& reason = {});
    virtual void hangupAll();
    virtual int hold(int callId);
    virtual int resume(int callId);
    /// unhold: resume a held call; otherwise send a re-INVITE with the same media.
    virtual int reinvite(int callId, bool unhold);
    /// Blind transfer (REFER).
    virtual int transfer(int callId, const QString& uri);
    /// Attended transfer: REFER to destCallId's party with Replaces naming destCallId.
    virtual int transferReplaces(int callId, int destCallId);
    /// Answers a ringing call with 302 and one Contact.
    virtual int redirect(int callId, const QString& uri);
    virtual int sendDtmf(int callId, const QString& digits, DtmfMethod method);
    virtual int sendInfo(int callId, const QString& contentType, const QString& body);
    virtual int callInfo(int callId, CallInfo* info) const;
    virtual bool isCallActive(int callId) const;
    virtual std::vector<int> enumCalls() const;
    virtual int callCount() const;
    /// The program's own data for a call; the layer never frees it.
    virtual void* callUserData(int callId) const;
    virtual int setCallUserData(int callId, void* data);
    /// A header of the last request the peer sent on the call (the INVITE while
    /// onIncomingCall runs). Names compare case-insensitively.
    virtual std::optional<QString> callHeader(int callId, const QString& name) const;
    virtual int callStats(int callId, CallStats* stats) const;
    /// Records both directions of a call into a WAV file. The file is there under its name
    /// once the recording stops or the call ends; a second start on it appends.
    virtual int startCallRecording(int callId, const QString& wavPath);
    virtual int stopCallRecording(int callId);

    // ---- local conference -------------------------------------------------------------
    virtual int conferenceAdd(int callId);
    /// Takes a call out of the conference; it stays up as an ordinary held call.
    virtual int conferenceRemove(int callId);
    /// The local user joins or leaves the mix (the calls keep hearing each other).
    virtual int conferenceEnter();
    virtual int conferenceLeave();
    virtual int conferenceSize() const;
    virtual int conferenceStartRecording(const QString& wavPath);
    virtual int conferenceStopRecording();

    // ---- players and tones ------------------------------------------------------------
    /// Plays a WAV file to the speaker, the ring device or into a call (callId). once:
    /// stop at its end and report onPlayerEof, else loop.
    virtual int playerCreate(const QString& wavPath, PlayTarget target, int callId, bool once,
                     float level, int* playerId);
    virtual int playerDestroy(int playerId);
    /// A DTMF key tone on the local speaker.
    virtual int playLocalDtmf(char digit, int durationMs);
    virtual void stopLocalTones();

    // ---- messages, presence, message waiting ------------------------------------------
    /// Sends a MESSAGE; the outcome comes through onPagerStatus with messageId.
    virtual int sendMessage(int accountId, const QString& to, const QString& body,
                    const QString& contentType, void* userData, int* messageId);
    /// Publishes the own presence for every account that publishes.
    virtual int publishPresence(const PresenceStatus& status);
    virtual int addBuddy(const QString& uri, bool subscribe, void* userData, int* buddyId);
    virtual int deleteBuddy(int buddyId);
    virtual int buddyInfo(int buddyId, BuddyInfo* info) const;
    virtual std::vector<int> enumBuddies() const;
    virtual int subscribeMwi(int accountId, const QString& uri, int expires);
    virtual int unsubscribeMwi(int accountId);

    // ---- network ----------------------------------------------------------------------
    /// Re-binds the transports and refreshes registrations after an address change;
    /// progress comes through onIpChangeProgress.
    virtual int handleIpChange();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

/// Starts loading the stack's module on a thread of its own, with the part of its set-up that
/// needs nothing of the program (the SRTP library's self-tests), so that it runs while the
/// program goes on. Once per process; the functions below wait for it or load it themselves.
void prepareStack();

/// Runs fn on this (the user-interface) thread once the module is loaded or has failed to
/// load: at once when that is already so, else from the event loop; not when context has gone
/// by then.
void whenStackLoaded(QObject* context, std::function<void()> fn);

/// Why the module could not be loaded; empty once it is.
QString stackLoadError();

/// A new stack, owned by the caller (waits for the module); null when the module could not be
/// loaded. On the thread that will run it.
Stack* createStack();

/// True when text parses as a sip: or sips: URI (waits for the module; false without it).
bool verifySipUrl(const QString& uri);

/// Reads the "Messages-Waiting" line of a message summary: true for "yes" (any case).
bool parseMessagesWaiting(const QString& body);

/// The digit of an "application/dtmf-relay" body ("Signal=5\r\nDuration=160"), or 0 when
/// the body has no Signal of exactly one character.
char parseDtmfRelay(const QString& body);

} // namespace sip
