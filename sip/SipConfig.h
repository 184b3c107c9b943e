// Configuration records of the SIP layer: stack start, transports, accounts, calls.
#pragma once

#include "sip/SipCallbacks.h"
#include "sip/SipTypes.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace sip {

using HeaderList = std::vector<std::pair<QString, QString>>;

/// Everything the stack needs to start.
struct StartConfig {
    QString dataDir;                ///< the stack's databases, certificates and plugins (created)
    QString userAgent;              ///< "Product/1.2.3"
    QStringList stunServers;        ///< "host[:port]"; the stack uses the first one
    QStringList nameServers;        ///< "ip" or "ip:port"
    bool echoCanceller = false;
    int echoTailMs = 200;
    bool vad = false;               ///< not offered by this stack (no silence suppression)
    int clockRate = 8000;           ///< mixing rate of the local conference
    int channelCount = 1;           ///< the stack mixes in mono whatever is asked
    int maxCalls = kMaxCalls;
    bool rport = true;              ///< ask for and use the rport parameter
    QString bindAddress;            ///< SIP and RTP bind address; empty: all addresses
    int rtpPortMin = 0;             ///< audio RTP range; 0: a random range high up
    int rtpPortMax = 0;
    int videoRtpPortMin = 0;        ///< video RTP range; 0: follows the audio range
    int videoRtpPortMax = 0;
    QString logFile;                ///< empty: no log file
    int logLevel = 3;               ///< 1 errors .. 5 details, 6 every packet
    bool tlsVerifyServer = true;
    QString rootCa;                 ///< CA file for TLS server checks; empty: the system's
    /// Sound files used instead of a sound card (microphone, speaker). When both are empty
    /// the environment variables VESKARA_SOUND_PLAY and VESKARA_SOUND_RECORD are read; with
    /// no sound card and no files the calls run silent.
    QString soundPlayFile;
    QString soundRecordFile;
    int iterateIntervalMs = 20;
    Callbacks callbacks;
};

/// One transport to create. Port 0 takes any free port.
struct TransportConfig {
    TransportType type = TransportType::Udp;
    int port = 0;
};

/// A transport of a set created together, and what to do when its port is taken.
struct TransportRequest {
    TransportConfig config;
    bool retryAnyPort = false;  ///< a taken port falls back to any free port
};

/// What became of one request: its status, its transport id (-1 on failure) and whether it
/// runs on another port than the one asked for.
struct TransportResult {
    int status = 0;
    int id = -1;
    bool fellBack = false;
};

struct Credential {
    QString realm = QStringLiteral("*");
    QString username;               ///< authentication user
    QString password;
};

struct AccountConfig {
    QString id;                     ///< "\"Display\" <sip:user@domain;transport=tcp>"
    QString registrar;              ///< "sip:server"; empty: no registration
    QStringList proxies;            ///< "sip:proxy"; the first one routes every request
    int regTimeout = 300;           ///< registration expiry (s)
    int keepAliveInterval = 15;     ///< s, 0 off
    int transportId = -1;           ///< reach the server over that transport, -1 as its URI says
    SrtpMode srtp = SrtpMode::Disabled;
    bool ice = false;
    bool useStun = true;            ///< the stack's STUN servers for this account's SIP and media
    QString publicAddress;          ///< address announced in SDP, empty: automatic
    bool publish = false;           ///< publish presence
    bool sessionTimers = true;
    bool mwi = false;               ///< subscribe the message summary of the identity
    bool allowContactRewrite = true; ///< the stack always follows received/rport; kept for the record
    int priority = 0;               ///< kept for the record: the program picks the account per call
    bool isDefault = false;
    std::vector<Credential> credentials;
};

/// Options of a new outgoing call.
struct CallOptions {
    bool video = false;
    bool hideCallerId = false;      ///< "Privacy: id" and the anonymous From
    HeaderList headers;             ///< extra headers of the INVITE
    void* userData = nullptr;       ///< set before the first callback of the call fires
};

} // namespace sip
