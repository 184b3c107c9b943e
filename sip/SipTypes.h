// Records, states and status codes of the SIP layer. Self-contained copies: nothing here
// points into the stack, so a record stays valid after its call or account is gone.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace sip {

/// Calls have ids 0 to kMaxCalls - 1; an id is free again once its call has been reported
/// disconnected.
constexpr int kMaxCalls = 32;
constexpr int kMaxAccounts = 8;

/// Status codes of the layer (0 = success). The values of the codes that the program maps
/// to its own texts (see errorText) keep the numbers those texts are keyed by.
enum Status : int {
    Success = 0,
    ErrUnknown = 70001,
    ErrInvalidArg = 70004,
    ErrNotFound = 70006,
    ErrTooMany = 70010,
    ErrBusy = 70011,
    ErrNotSupported = 70012,
    ErrInvalidOp = 70013,
    ErrNoMemory = 70007,
    ErrNetUnreachable = 130051,
    ErrNotInitialized = 171004,
    ErrInvalidUri = 171039,
    ErrInvalidReqUri = 171042,
    ErrUriTooLong = 171043,
    ErrAccountNotFound = 171107,
    ErrAccountDisabled = 171108,
    ErrTransport = 171060,
    ErrFile = 70020,
};

/// The layer's own text for a status, in English, untranslated ("Object is busy").
QString errorText(int status);

/// Dialog states as the program knows them.
enum class CallState { Null, Calling, Incoming, Early, Connecting, Confirmed, Disconnected };
/// UAC: the call was placed here; UAS: it came in.
enum class CallRole { Uac, Uas };
enum class MediaStatus { None, Active, LocalHold, RemoteHold, Error };
enum class MediaDir { None, SendOnly, RecvOnly, SendRecv };
enum class MediaEncryption { None, Srtp, Zrtp, Dtls };
enum class SrtpMode { Disabled, Optional, Mandatory };
enum class TransportType { Udp, Tcp, Tls };
enum class DtmfMethod { Rfc2833, SipInfo, InBand };

/// Short upper-case name of a call state ("CONFIRMED").
QString callStateName(CallState state);

/// What the program reads about one call.
struct CallInfo {
    int id = -1;
    CallRole role = CallRole::Uac;
    int accountId = -1;             ///< account the call belongs to, -1 none
    QString localInfo;              ///< own address: "\"Name\" <sip:user@host>"
    QString localContact;
    QString remoteInfo;             ///< the other party's address
    QString remoteContact;
    QString callId;                 ///< SIP Call-ID
    CallState state = CallState::Null;
    QString stateText;              ///< callStateName(state)
    int lastStatus = 0;             ///< last SIP status code seen for the call
    QString lastStatusText;
    bool hostNotFound = false;      ///< the call failed because its host's name did not resolve
    MediaStatus mediaStatus = MediaStatus::None;
    MediaDir audioDir = MediaDir::None;
    bool hasMedia = false;          ///< an audio stream is set up
    bool heldByRemote = false;      ///< the peer holds the call (may hold it while we do too)
    bool videoActive = false;
    int remoteAudioCount = 0;       ///< audio streams the peer offered
    int remoteVideoCount = 0;       ///< video streams the peer offered
    MediaEncryption mediaEncryption = MediaEncryption::None;
    bool inConference = false;      ///< member of the local conference
    bool recording = false;
    qint64 connectDurationMs = 0;   ///< since the call was confirmed, 0 before
    qint64 totalDurationMs = 0;     ///< since the call was created
    QString remoteUserAgent;        ///< User-Agent (or Server) of the peer, when known
    QString audioCodec;             ///< codec id in use, "PCMU/8000/1"
};

/// Registration and identity of one account.
struct AccountInfo {
    int id = -1;
    QString uri;                    ///< identity as given
    bool hasRegistration = false;   ///< a registrar is configured
    bool isDefault = false;
    bool registered = false;        ///< last registration succeeded and is in force
    bool inProgress = false;
    int statusCode = 0;             ///< last registration status (0: none yet)
    QString statusText;             ///< its reason phrase, "OK", "In Progress", ...
    int expires = 0;
    QString contact;                ///< Contact registered, when known
};

/// One registration result as the registration callback reports it.
struct RegistrationInfo {
    int accountId = -1;
    bool renew = true;              ///< false for an unregistration
    int code = 0;                   ///< SIP status code, 0 when no response arrived
    QString reason;                 ///< reason phrase
    QString registrarError;         ///< "P-Registrar-Error" of the response, when present
    int expires = 0;
};

enum class BuddyStatus { Unknown, Online, Offline };

/// Presence of one subscribed buddy.
struct BuddyInfo {
    int id = -1;
    QString uri;
    BuddyStatus status = BuddyStatus::Unknown;
    QString activity;               ///< RPID activity: "away", "busy", "on-the-phone", ... or empty
    QString statusText;             ///< note of the presence document, or a text for the status
    bool subscribed = false;
    void* userData = nullptr;
};

/// Presence the program publishes.
struct PresenceStatus {
    bool online = true;
    QString activity;               ///< RPID activity, empty for none ("away", "busy", "on-the-phone")
    QString note;                   ///< free text
};

/// A MESSAGE received.
struct PagerMessage {
    int accountId = -1;
    QString from;
    QString to;
    QString contact;
    QString contentType;            ///< "text/plain"
    QString body;
    /// Where the request came from, "host:port" (the top Via's "received" and "rport",
    /// where the stack writes the packet's source, else its sent-by); tells a message
    /// relayed by the registrar from one sent straight to this program.
    QString source;
};

/// The outcome of a MESSAGE sent.
struct PagerStatus {
    int messageId = -1;             ///< the id sendMessage gave
    QString to;
    QString body;
    int code = 0;                   ///< 200 when delivered; the error code, or 0 when the
                                    ///< stack kept no code for the failure
    QString reason;
    void* userData = nullptr;
};

/// An INFO request received on a call.
struct InfoMessage {
    int callId = -1;
    QString contentType;            ///< "application/dtmf-relay"
    QString body;
};

/// A NOTIFY of the message-summary event.
struct MwiInfo {
    int accountId = -1;
    QString contentType;            ///< "application/simple-message-summary"
    QString body;
};

/// One codec of the stack with its priority (0 = disabled; higher first).
struct CodecInfo {
    QString id;                     ///< "PCMU/8000/1", "opus/48000/2", "G722/16000/1", "VP8/90000"
    int priority = 0;
    QString description;
};

/// One sound device.
struct SoundDevice {
    int index = -1;
    QString name;
    int inputChannels = 0;
    int outputChannels = 0;
};

/// A video device of the stack. Cameras capture; a device may also (or only) render.
struct VideoDevice {
    int index = -1;
    QString name;                   ///< "StaticImage: Static picture", "V4L2: /dev/video0"
    bool capture = false;
    bool render = false;
    int formatCount = 0;            ///< picture formats the device offers
};

/// One picture of the local preview: width x height pixels of 32-bit 0xffRRGGBB, row by
/// row without padding (QImage::Format_RGB32).
struct VideoFrame {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

/// Media counters of a call's audio stream. The counters restart from 0 when the stream
/// restarts (after a hold, a re-INVITE), so callers take differences with care.
struct CallStats {
    quint32 rxPackets = 0;
    quint32 txPackets = 0;
    quint32 rxLost = 0;             ///< cumulative packets lost, as RTCP reports them
    quint32 rttUs = 0;              ///< last round-trip time (microseconds)
    quint32 jitterUs = 0;           ///< last received jitter (microseconds)
};

/// Signal levels on the stack's 0..255 scale (companded: what is measured stays within 0..127).
struct SignalLevels {
    unsigned rx = 0;                ///< what is heard from the call
    unsigned tx = 0;                ///< what the microphone sends
};

/// A transport the stack listens on.
struct TransportInfo {
    int id = -1;
    TransportType type = TransportType::Udp;
    QString host;                   ///< local address (the bind address, or the host's own)
    int port = 0;
};

enum class IpChangeOp { Restart, AccountsUpdated, CallsUpdated, Completed };

enum class TransferState { Progress, Ringing, Connected, Failed };

} // namespace sip
