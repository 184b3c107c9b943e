// sip::Stack life cycle: core creation with its configuration, the callback trampolines,
// the iterate timer and the orderly stop.
#include "sip/StackImpl.h"
#include "sip/SocketGuard.h"
#include "sip/SrtpSelfTests.h"
#include "sip/StackLog.h"
#include "sip/StackModule.h"

#include "BuildConfig.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <malloc.h>
#include <thread>

#ifndef VESKARA_MS_PLUGINS_DIR
#define VESKARA_MS_PLUGINS_DIR "/usr/lib/x86_64-linux-gnu/mediastreamer/plugins"
#endif

namespace sip {

namespace {

// The stack's media library runs the SRTP self-tests once per process, at its first start,
// unless its SRTP set-up has already run: a thread runs it early (see startEarlySetUp).
extern "C" int ms_srtp_init(void);

struct EarlySetUp {
    std::thread thread;
    ~EarlySetUp() { finish(); }
    void finish()
    {
        if (thread.joinable())
            thread.join();
    }
};

EarlySetUp& earlySetUp()
{
    static EarlySetUp setUp;
    return setUp;
}

// The module's prepare: once per process, before any stack starts.
void startEarlySetUp()
{
    EarlySetUp& setUp = earlySetUp();
    static bool started = false;
    if (started)
        return;
    started = true;
    setUp.thread = std::thread([] { runSrtpSelfTests(&ms_srtp_init); });
}

} // namespace

QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString addressText(const LinphoneAddress* address)
{
    if (!address)
        return {};
    // Copy without tags: the program sees addresses, not dialog state.
    LinphoneAddress* copy = linphone_address_clone(address);
    linphone_address_remove_uri_param(copy, "gr");
    linphone_address_set_header(copy, "tag", nullptr);
    if (linphone_address_has_param(copy, "tag"))
        linphone_address_set_param(copy, "tag", nullptr);
    char* text = linphone_address_as_string(copy);
    QString result = fromUtf8(text);
    bctbx_free(text);
    linphone_address_unref(copy);
    return result;
}

QString addressUri(const LinphoneAddress* address)
{
    if (!address)
        return {};
    char* text = linphone_address_as_string_uri_only(address);
    QString result = fromUtf8(text);
    bctbx_free(text);
    return result;
}

Stack::Impl* implOf(LinphoneCore* core)
{
    return static_cast<Stack::Impl*>(linphone_core_get_user_data(core));
}

namespace {

constexpr int kStartupSettleMs = 3000;

// Gives mediastreamer a plugin folder that holds only the H.264 plugin: the system folder
// also holds a video output plugin that pulls Qt 5 into the process.
QString preparePluginDir(const QString& dataDir)
{
    const QString dir = dataDir + QStringLiteral("/msplugins");
    QDir().mkpath(dir);
    const QString source = QStringLiteral(VESKARA_MS_PLUGINS_DIR "/libmsopenh264.so");
    const QString link = dir + QStringLiteral("/libmsopenh264.so");
    if (QFileInfo::exists(source) && !QFileInfo(link).isSymLink())
        QFile::link(source, link);
    return dir;
}

void setString(LinphoneConfig* cfg, const char* section, const char* key, const QString& value)
{
    linphone_config_set_string(cfg, section, key, value.toUtf8().constData());
}

// Call trampolines: liblinphone calls these inside iterate (or inside our own calls).
void onCallCreated(LinphoneCore* core, LinphoneCall* call)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    if (d->findCall(call) < 0 && d->allocateCall(call) < 0) {
        // No free id: refuse once liblinphone has finished creating the call.
        linphone_call_ref(call);
        d->defer([call] {
            if (linphone_call_get_state(call) == LinphoneCallStateIncomingReceived)
                linphone_call_decline(call, LinphoneReasonBusy);
            else if (linphone_call_get_state(call) != LinphoneCallStateReleased
                     && linphone_call_get_state(call) != LinphoneCallStateEnd)
                linphone_call_terminate(call);
            linphone_call_unref(call);
        });
    }
}

void onCallStateChanged(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state,
                        const char* message)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    d->onCallState(call, state, message);
    if (state == LinphoneCallStateReleased)
        d->defer([d] { d->afterCallReleased(); });
}

void onDtmfReceived(LinphoneCore* core, LinphoneCall* call, int dtmf)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    const int id = d->findCall(call);
    if (id >= 0 && d->config.callbacks.onDtmfDigit)
        d->config.callbacks.onDtmfDigit(id, static_cast<char>(dtmf));
}

void onInfoReceived(LinphoneCore* core, LinphoneCall* call, const LinphoneInfoMessage* msg)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    const int id = d->findCall(call);
    if (id < 0 || !d->config.callbacks.onInfo)
        return;
    InfoMessage info;
    info.callId = id;
    if (const LinphoneContent* content = linphone_info_message_get_content(msg)) {
        info.contentType = fromUtf8(linphone_content_get_type(content)) + QLatin1Char('/')
                           + fromUtf8(linphone_content_get_subtype(content));
        info.body = fromUtf8(linphone_content_get_utf8_text(content));
    }
    d->config.callbacks.onInfo(info);
}

void onTransferStateChanged(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    d->onTransferState(call, state);
}

void onRegistrationStateChanged(LinphoneCore* core, LinphoneAccount* account,
                                LinphoneRegistrationState state, const char* message)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    d->onRegistrationState(account, state, message);
}

void onMessageReceived(LinphoneCore* core, LinphoneChatRoom* room, LinphoneChatMessage* msg)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    d->onMessageReceived(room, msg);
}

void onPresenceReceived(LinphoneCore* core, LinphoneFriend* buddy)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    d->onPresence(buddy);
}

void onNotifyReceived(LinphoneCore* core, LinphoneEvent* event, const char* name,
                      const LinphoneContent* body)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    d->onNotify(event, name, body);
}

// Someone subscribes to our presence: accepted, as peers expect of a phone that publishes.
void onNewSubscription(LinphoneCore* core, LinphoneFriend* subscriber, const char*)
{
    Stack::Impl* d = implOf(core);
    CallbackScope scope(d);
    linphone_friend_edit(subscriber);
    linphone_friend_set_inc_subscribe_policy(subscriber, LinphoneSPAccept);
    linphone_friend_enable_subscribes(subscriber, FALSE);
    linphone_friend_done(subscriber);
    if (LinphoneFriendList* list = linphone_core_get_default_friend_list(core))
        linphone_friend_list_add_friend(list, subscriber);
}

} // namespace

void Stack::Impl::defer(std::function<void()> fn)
{
    QTimer::singleShot(0, &context, [this, fn = std::move(fn)] {
        if (core)
            fn();
    });
}

void Stack::Impl::afterCallReleased()
{
    // The program keeps its own call log: the library's history, in memory and in its
    // database, would otherwise grow with every call.
    linphone_core_clear_call_logs(core);
    // A call's media runs on threads of its own, whose freed memory stays in their malloc
    // arenas: with the last call gone it goes back to the system.
    if (std::none_of(calls.begin(), calls.end(), [](const CallSlot& s) { return s.call != nullptr; }))
        malloc_trim(0);
}

void Stack::Impl::applyCoreConfig(LinphoneConfig* cfg)
{
    const QString dir = config.dataDir;
    // Our own databases: nothing of another program or instance is read or shared.
    linphone_config_set_string(cfg, "storage", "backend", "sqlite3");
    setString(cfg, "storage", "uri", dir + QStringLiteral("/chat.db"));
    // The program keeps its own call log: the library's history stays in memory (no file
    // written and synced on the user-interface thread at every call's end) and is dropped
    // after each call.
    linphone_config_set_string(cfg, "storage", "call_logs_db_uri", ":memory:");
    setString(cfg, "storage", "zrtp_secrets_db_uri", dir + QStringLiteral("/zrtp-secrets.db"));
    setString(cfg, "lime", "x3dh_db_path", dir + QStringLiteral("/x3dh.db"));
    setString(cfg, "misc", "config-dir", dir);
    // The program iterates the core itself, on its own thread.
    linphone_config_set_int(cfg, "misc", "auto_iterate", 0);
    // The program decides on duplicate calls and call limits itself.
    linphone_config_set_int(cfg, "sip", "reject_duplicated_calls", 0);
    // The program follows address changes itself. The library's own monitor takes the network
    // down where only loopback exists, and resets the transports under live transactions.
    linphone_config_set_int(cfg, "sip", "auto_net_state_mon", 0);
    linphone_config_set_int(cfg, "sip", "use_rport", config.rport ? 1 : 0);
    linphone_config_set_int(cfg, "sip", "guess_hostname", 0);
    linphone_config_set_int(cfg, "sip", "sip_port", 0);
    linphone_config_set_int(cfg, "sip", "sip_tcp_port", 0);
    linphone_config_set_int(cfg, "sip", "sip_tls_port", 0);
    linphone_config_set_int(cfg, "sip", "sip_dtls_port", 0);
    if (!config.bindAddress.isEmpty()) {
        setString(cfg, "sip", "bind_address", config.bindAddress);
        setString(cfg, "rtp", "bind_address", config.bindAddress);
    }
    linphone_config_set_int(cfg, "sound", "ec_tail_len", config.echoTailMs);
    linphone_config_set_int(cfg, "sound", "conference_rate", std::max(8000, config.clockRate));
    // Incoming calls ring only when the program answers 180.
    linphone_config_set_int(cfg, "sip", "auto_send_ringing", 0);
    linphone_config_set_int(cfg, "sip", "incoming_calls_early_media", 0);
    // No delivery or read reports as extra MESSAGE requests.
    linphone_config_set_int(cfg, "misc", "enable_basic_to_client_group_chat_room_migration", 0);
    linphone_config_set_int(cfg, "misc", "hide_empty_chat_rooms", 0);
    // Friends live only in memory; presence is the program's business.
    linphone_config_set_int(cfg, "misc", "store_friends", 0);
    linphone_config_set_int(cfg, "net", "firewall_policy", 0);
}

int Stack::start(const StartConfig& config)
{
    if (d->running)
        return ErrInvalidOp;
    d->config = config;
    if (d->config.dataDir.isEmpty() || !QDir().mkpath(d->config.dataDir))
        return ErrFile;
    QDir().mkpath(d->config.dataDir + QStringLiteral("/certificates"));

    // The library is not thread-safe: the early set-up has ended before it is used here.
    earlySetUp().finish();
    StackLog::open(d->config.logFile, d->config.logLevel);

    LinphoneFactory* factory = linphone_factory_get();
    linphone_factory_set_msplugins_dir(factory,
                                       preparePluginDir(d->config.dataDir).toUtf8().constData());
    LinphoneConfig* cfg = linphone_factory_create_config_with_factory(factory, nullptr, nullptr);
    if (!cfg)
        return ErrNoMemory;
    d->applyCoreConfig(cfg);

    d->coreCbs = linphone_factory_create_core_cbs(factory);
    d->installCallbacks();
    d->core = linphone_factory_create_core_with_config_3(factory, cfg, nullptr);
    linphone_config_unref(cfg);
    if (!d->core) {
        linphone_core_cbs_unref(d->coreCbs);
        d->coreCbs = nullptr;
        return ErrUnknown;
    }
    linphone_core_set_user_data(d->core, d.get());
    StackLog::attach();
    linphone_core_add_callbacks(d->core, d->coreCbs);

    LinphoneCore* lc = d->core;
    linphone_core_set_user_certificates_path(
        lc, (d->config.dataDir + QStringLiteral("/certificates")).toUtf8().constData());
    if (!d->config.userAgent.isEmpty()) {
        const int slash = d->config.userAgent.indexOf(QLatin1Char('/'));
        const QByteArray name = (slash < 0 ? d->config.userAgent : d->config.userAgent.left(slash)).toUtf8();
        const QByteArray version = slash < 0 ? QByteArray() : d->config.userAgent.mid(slash + 1).toUtf8();
        linphone_core_set_user_agent(lc, name.constData(), version.isEmpty() ? nullptr : version.constData());
    }
    linphone_core_verify_server_certificates(lc, d->config.tlsVerifyServer ? TRUE : FALSE);
    linphone_core_verify_server_cn(lc, d->config.tlsVerifyServer ? TRUE : FALSE);
    if (!d->config.rootCa.isEmpty())
        linphone_core_set_root_ca(lc, d->config.rootCa.toUtf8().constData());
    linphone_core_set_guess_hostname(lc, FALSE);
    linphone_core_set_max_calls(lc, std::max(1, std::min(d->config.maxCalls, kMaxCalls)));
    linphone_core_enable_auto_send_ringing(lc, FALSE);
    linphone_im_notif_policy_clear(linphone_core_get_im_notif_policy(lc));
    linphone_core_enable_echo_cancellation(lc, d->config.echoCanceller ? TRUE : FALSE);
    linphone_core_set_use_rfc2833_for_dtmf(lc, TRUE);
    linphone_core_set_use_info_for_dtmf(lc, FALSE);
    linphone_core_enable_keep_alive(lc, FALSE);
    linphone_core_set_media_encryption_mandatory(lc, FALSE);
    linphone_core_set_media_encryption(lc, LinphoneMediaEncryptionNone);

    // Each core its own RTP ports: cores on one host would otherwise share port 7078.
    int audioMin = d->config.rtpPortMin, audioMax = d->config.rtpPortMax;
    if (audioMin <= 0) {
        // A random block: two stacks on one host must not meet on the same ports.
        audioMin = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(400)) * 100;
        audioMax = audioMin + 49;
    } else if (audioMax <= audioMin) {
        audioMax = audioMin + 100;
    }
    linphone_core_set_audio_port_range(lc, audioMin, audioMax);
    int videoMin = d->config.videoRtpPortMin, videoMax = d->config.videoRtpPortMax;
    if (videoMin <= 0) {
        videoMin = audioMax + 1;
        videoMax = videoMin + (audioMax - audioMin);
    }
    linphone_core_set_video_port_range(lc, videoMin, std::max(videoMax, videoMin + 1));

    {
        LinphoneNatPolicy* policy = linphone_core_create_nat_policy(lc);
        if (!d->config.stunServers.isEmpty()) {
            linphone_nat_policy_set_stun_server(policy, d->config.stunServers.first().toUtf8().constData());
            linphone_nat_policy_enable_stun(policy, TRUE);
        } else {
            linphone_nat_policy_enable_stun(policy, FALSE);
            linphone_nat_policy_enable_ice(policy, FALSE);
        }
        linphone_core_set_nat_policy(lc, policy);
        linphone_nat_policy_unref(policy);
    }
    if (!d->config.nameServers.isEmpty()) {
        std::vector<QByteArray> keep;
        bctbx_list_t* list = nullptr;
        for (const QString& server : d->config.nameServers) {
            keep.push_back(server.toUtf8());
            list = bctbx_list_append(list, keep.back().data());
        }
        linphone_core_set_dns_servers_app(lc, list);
        bctbx_list_free(list);
    }
    {
        LinphoneTransports* none = linphone_factory_create_transports(factory);
        linphone_transports_set_udp_port(none, 0);
        linphone_transports_set_tcp_port(none, 0);
        linphone_transports_set_tls_port(none, 0);
        linphone_transports_set_dtls_port(none, 0);
        linphone_core_set_transports(lc, none);
        linphone_transports_unref(none);
    }
    d->setupSound();
    d->dropSilentCallRecorder();

    if (linphone_core_start(lc) != 0) {
        d->destroyCore();
        return ErrUnknown;
    }
    // Without the library's own monitor the network counts as up from the start.
    linphone_core_set_network_reachable(lc, TRUE);
    // Video stays off unless a call asks for it.
    linphone_core_enable_video_capture(lc, FALSE);
    linphone_core_enable_video_display(lc, FALSE);
    d->running = true;
    d->transportPorts = {-1, -1, -1};
    d->audioPriorities.clear();
    d->videoPriorities.clear();
    d->iterateTimer.start(d->activeIterateMs());
    d->watchSipSockets();
    if (d->hook && d->hookTimer.interval() > 0)
        d->hookTimer.start();
    // What the core's start-up parsed and built once is freed by then: back to the system.
    QTimer::singleShot(kStartupSettleMs, &d->context, [] { malloc_trim(0); });
    return Success;
}

void Stack::Impl::installCallbacks()
{
    linphone_core_cbs_set_call_created(coreCbs, onCallCreated);
    linphone_core_cbs_set_call_state_changed(coreCbs, onCallStateChanged);
    linphone_core_cbs_set_dtmf_received(coreCbs, onDtmfReceived);
    linphone_core_cbs_set_info_received(coreCbs, onInfoReceived);
    linphone_core_cbs_set_transfer_state_changed(coreCbs, onTransferStateChanged);
    linphone_core_cbs_set_account_registration_state_changed(coreCbs, onRegistrationStateChanged);
    linphone_core_cbs_set_message_received(coreCbs, sip::onMessageReceived);
    linphone_core_cbs_set_notify_presence_received(coreCbs, onPresenceReceived);
    linphone_core_cbs_set_notify_received(coreCbs, onNotifyReceived);
    linphone_core_cbs_set_new_subscription_requested(coreCbs, onNewSubscription);
}

void Stack::Impl::destroyCore()
{
    if (!core)
        return;
    stopVideoPreview();  // its graph runs on the core's media factory
    iterateTimer.stop();
    unwatchSipSockets();
    hookTimer.stop();
    linphone_core_remove_callbacks(core, coreCbs);
    linphone_core_stop(core);
    linphone_core_unref(core);
    core = nullptr;
    linphone_core_cbs_unref(coreCbs);
    coreCbs = nullptr;
}

void Stack::stop()
{
    if (!d->core)
        return;
    d->running = false;
    d->ipChangeWaiting = false;
    d->stopPlayers();
    linphone_core_terminate_all_calls(d->core);
    // Every call ends with its Disconnected report, which hands back its user data.
    for (int i = 0; i < kMaxCalls; ++i) {
        if (d->calls[i].call) {
            d->calls[i].lastStatus = 200;
            d->calls[i].lastStatusText = QStringLiteral("Normal call clearing");
            d->reportState(i, CallState::Disconnected);
            d->releaseCall(i);
        }
    }
    d->clearMessaging();
    for (int i = 0; i < kMaxAccounts; ++i)
        if (d->accounts[i].account)
            d->removeAccount(i);
    // Let the unregistrations and BYEs leave before the core goes.
    for (int i = 0; i < 10; ++i) {
        const guard::StackScope scope;
        linphone_core_iterate(d->core);
    }
    d->destroyCore();
    d->transportPorts = {-1, -1, -1};
    StackLog::close();
}

bool Stack::isRunning() const
{
    return d->running;
}

void Stack::setTimerHook(int intervalMs, std::function<void()> hook)
{
    d->hook = std::move(hook);
    d->hookTimer.stop();
    if (d->hook && intervalMs > 0) {
        d->hookTimer.setInterval(intervalMs);
        if (d->running)
            d->hookTimer.start();
    }
}

void Stack::iterate()
{
    d->iterateOnce();
}

Stack::Stack() : d(std::make_unique<Impl>())
{
    d->owner = this;
    QObject::connect(&d->iterateTimer, &QTimer::timeout, &d->context, [this] { d->onIterateTick(); });
    QObject::connect(&d->hookTimer, &QTimer::timeout, &d->context, [this] {
        if (d->running && d->hook)
            d->hook();
    });
}

Stack::~Stack()
{
    stop();
}

bool isSipUri(const QString& uri)
{
    if (!uri.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)
        && !uri.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive))
        return false;
    LinphoneAddress* address = linphone_factory_create_address(linphone_factory_get(),
                                                               uri.toUtf8().constData());
    if (!address)
        return false;
    const bool ok = linphone_address_get_domain(address) != nullptr;
    linphone_address_unref(address);
    return ok;
}

} // namespace sip

extern "C" __attribute__((visibility("default"))) const sip::StackModule* veskara_sip_module()
{
    static const sip::StackModule module{
        sip::kStackModuleInterface,
        VESKARA_VERSION,
        &sip::startEarlySetUp,
        []() -> sip::Stack* { return new sip::Stack; },
        &sip::isSipUri,
    };
    return &module;
}
