// Private state of sip::Stack: the liblinphone core and the tables that give its objects
// our integer ids. Only the sip/ sources include this header.
#pragma once

#include "sip/Sip.h"

#include <linphone/core.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace sip {

using Clock = std::chrono::steady_clock;

struct CallSlot {
    LinphoneCall* call = nullptr;   // one reference held while the id is in use
    void* userData = nullptr;
    int accountId = -1;
    CallState reported = CallState::Null;
    int lastStatus = 0;
    QString lastStatusText;
    Clock::time_point created;
    Clock::time_point connected;
    bool wasConnected = false;
    bool heldByRemote = false;
    bool recording = false;
    bool recordWaiting = false;     // asked for before the audio stream ran: started with it
    QString recordFile;             // where the program wants the recording
    QString recordScratch;          // where the library records this call
    QString dialled;                // the URI an outgoing call was placed to
    bool hostNotFound = false;      // it failed because that URI's host did not resolve
    bool terminating = false;
    float playbackLevel = 1.0f;     // the factor on what the call plays out
    // A hold or resume asked for while a re-INVITE was under way: sent once it is done.
    enum class Pending { None, Hold, Resume } pending = Pending::None;
};

struct AccountSlot {
    LinphoneAccount* account = nullptr;
    LinphoneAccountCbs* cbs = nullptr;
    AccountConfig config;
    LinphoneEvent* mwi = nullptr;
    int statusCode = 0;
    QString statusText;
    bool registered = false;
    bool inProgress = false;
    bool unregistering = false;
};

struct BuddySlot {
    LinphoneFriend* buddy = nullptr;
    QString uri;
    bool subscribe = false;
    void* userData = nullptr;
};

struct PlayerSlot {
    LinphonePlayer* player = nullptr;
    LinphonePlayerCbs* cbs = nullptr;
    bool once = true;
};

struct MessageSlot {
    LinphoneChatMessage* message = nullptr;
    LinphoneChatMessageCbs* cbs = nullptr;
    QString to;
    QString body;
    void* userData = nullptr;
};

struct SipSocketWatch {
    std::uint64_t cookie = 0;       // tells a descriptor number used again by another socket
    QSocketNotifier* notifier = nullptr;    // child of Impl::context, removed with deleteLater
    int strikes = 0;                // wakes in a row that left it readable
};

struct VideoPreviewSlot;  // StackVideo.cpp
struct VideoPreviewDeleter {
    void operator()(VideoPreviewSlot* slot) const;
};

struct Stack::Impl {
    Stack* owner = nullptr;
    LinphoneCore* core = nullptr;
    LinphoneCoreCbs* coreCbs = nullptr;
    StartConfig config;
    bool running = false;
    int callbackDepth = 0;          // > 0 while liblinphone is calling us

    std::array<CallSlot, kMaxCalls> calls;
    std::array<AccountSlot, kMaxAccounts> accounts;
    std::map<int, BuddySlot> buddies;
    std::map<int, PlayerSlot> players;
    std::map<int, MessageSlot> messages;
    int nextBuddyId = 0;
    int nextPlayerId = 0;
    int nextMessageId = 0;
    int nextRecording = 0;
    void* pendingUserData = nullptr;    // for the next outgoing call
    bool pendingOutgoing = false;
    int pendingAccountId = -1;
    std::array<int, 3> transportPorts = {-1, -1, -1};  // udp, tcp, tls; -1 absent
    QString localHost;

    // Codec priorities as the program set them (id -> priority), applied as an order.
    std::map<QString, int> audioPriorities;
    std::map<QString, int> videoPriorities;

    QObject context;                // owner of deferred work: dies with the stack
    QTimer iterateTimer;
    QTimer hookTimer;
    std::function<void()> hook;
    std::unique_ptr<VideoPreviewSlot, VideoPreviewDeleter> preview;  // the running local preview, if any
    float captureLevel = 1.0f;
    bool soundFiles = false;
    bool ipChangeWaiting = false;   // an address change waits for the calls being set up
    std::map<int, SipSocketWatch> sipWatches;   // the stack's SIP sockets by descriptor
    int scannedDescriptors = -1;    // open descriptors at the last scan; -1 when not known
    int descriptorsDir = -1;        // /proc/self/fd, kept open: its size counts the descriptors
    QMetaObject::Connection beforeWait; // the event loop about to wait: sockets checked first
    Clock::time_point activeUntil;  // traffic keeps the short iteration until then

    // Stack.cpp
    void applyCoreConfig(LinphoneConfig* cfg);
    /// Drops what a finished call leaves behind (the library's call history, freed memory).
    void afterCallReleased();
    void installCallbacks();
    void defer(std::function<void()> fn);
    /// Sends the holds and resumes that calls keep for after their last re-INVITE.
    void applyPendingHolds();
    void destroyCore();

    // StackWake.cpp
    void iterateOnce();
    void onIterateTick();
    void onSipReadable(int fd);
    /// Keeps the short iteration for a while: a request left or a message arrived.
    void noteTraffic();
    bool busy() const;
    int activeIterateMs() const;
    bool isSipSocket(int fd) const;
    /// Brings the watched sockets up to date with the stack's open SIP sockets.
    void watchSipSockets();
    void unwatchSipSockets();
    /// Scans again when a socket may have been opened or closed since the last scan: the
    /// number of open descriptors changed, or (checkWatched) a watched descriptor is no
    /// longer its socket.
    void watchSipSocketsIfChanged(bool checkWatched = true);

    // StackCalls.cpp
    int allocateCall(LinphoneCall* call);
    int findCall(const LinphoneCall* call) const;
    CallSlot* slot(int callId);
    const CallSlot* slot(int callId) const;
    /// The call's slot for an operation: ErrNotInitialized while stopped, ErrNotFound for
    /// an id without a call, else Success with *out set.
    int liveSlot(int callId, CallSlot** out);
    void releaseCall(int callId);
    void fillCallInfo(int callId, CallInfo* info) const;
    MediaStatus mediaStatusOf(int callId) const;
    void reportState(int callId, CallState state);
    /// True while a call rings or is being placed: its transactions live on the transports.
    bool callsInSetup() const;
    void reportMedia(int callId);
    void onCallState(LinphoneCall* call, LinphoneCallState state, const char* message);
    void onTransferState(LinphoneCall* call, LinphoneCallState state);
    int accountOfCall(LinphoneCall* call) const;
    LinphoneCallParams* paramsForAccount(int accountId, bool video, LinphoneCall* call,
                                         const QString& recordFile);
    QString newRecordScratch();
    void startWaitingRecording(CallSlot& slot);
    void finishRecording(CallSlot& slot);

    // StackAccounts.cpp
    int findAccount(const LinphoneAccount* account) const;
    void onRegistrationState(LinphoneAccount* account, LinphoneRegistrationState state,
                             const char* message);
    int applyAccount(int accountId, const AccountConfig& config, bool isNew);
    void removeAccount(int accountId);
    int applyTransports(const std::array<int, 3>& ports);
    void readTransportsUsed();

    // StackMedia.cpp
    void applyCodecOrder(bool video);
    void setupSound();
    void dropSilentCallRecorder();
    void onPlayerEof(LinphonePlayer* player);
    void stopPlayers();

    // StackVideo.cpp
    void stopVideoPreview();

    // StackMessaging.cpp
    void onMessageReceived(LinphoneChatRoom* room, LinphoneChatMessage* message);
    void onMessageState(LinphoneChatMessage* message, LinphoneChatMessageState state);
    void onPresence(LinphoneFriend* buddy);
    void onNotify(LinphoneEvent* event, const char* name, const LinphoneContent* body);
    void clearMessaging();
};

/// Marks a stretch where liblinphone calls into the layer.
struct CallbackScope {
    explicit CallbackScope(Stack::Impl* d) : d(d) { ++d->callbackDepth; }
    ~CallbackScope() { --d->callbackDepth; }
    Stack::Impl* d;
};

// Small conversions shared by the sip/ sources.
QString fromUtf8(const char* text);
QString addressText(const LinphoneAddress* address);
QString addressUri(const LinphoneAddress* address);
Stack::Impl* implOf(LinphoneCore* core);
/// True when text parses as a sip: or sips: URI.
bool isSipUri(const QString& uri);
/// The library's proxy config behind an account (same identity), or null.
LinphoneProxyConfig* proxyConfigOf(Stack::Impl* d, int accountId);
/// Ends the account's message-waiting subscription, if any.
void endMwi(AccountSlot& slot);

} // namespace sip
