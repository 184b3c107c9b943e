// CmainDlg: the SIP engine's life cycle (start with codecs, transports and the local account;
// stop), the current account's registration and the engine's posted events.
#include "main/CmainDlg.h"

#include "BuildConfig.h"
#include "contacts/Contacts.h"

#include "engine/Dtmf.h"
#include "engine/EngineCallbacks.h"
#include "engine/EngineConfig.h"
#include "engine/EngineState.h"
#include "engine/ErrorMessages.h"
#include "engine/Headset.h"
#include "engine/SoundDevices.h"
#include "engine/SipUri.h"
#include "engine/VideoDevice.h"
#include "main/TestTrace.h"
#include "main/WindowHooks.h"
#include "main/TimerIds.h"
#include "main/UserMessages.h"
#include "platform/Log.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/SystemHelpers.h"
#include "sip/Sip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A plain function, so that its address can be kept in the atomic stackRunningProbe while the
// engine runs.
bool StackRunsProbe()
{
    return Stack().isRunning();
}

// Takes a copy of the ids as they are now, with -1 for a transport that was not created. Accounts
// must therefore be built after CreateTransports.
engine::TransportIds CurrentTransports()
{
    return {udpTransportId, tcpTransportId, tlsTransportId};
}

const char* TransportName(sip::TransportType type)
{
    switch (type) {
    case sip::TransportType::Udp: return "UDP";
    case sip::TransportType::Tcp: return "TCP";
    case sip::TransportType::Tls: return "TLS";
    }
    return "";
}

// Lets CreateTransports store each result in the global for its type. Null comes back for a value
// outside the three types, so a caller that dereferences the result must pass one of them.
int* TransportIdOf(sip::TransportType type)
{
    switch (type) {
    case sip::TransportType::Udp: return &udpTransportId;
    case sip::TransportType::Tcp: return &tcpTransportId;
    case sip::TransportType::Tls: return &tlsTransportId;
    }
    return nullptr;
}

} // namespace

void CmainDlg::StartSipEngine()
{
    // The condition is tested again after each box, so the loop also ends if the engine was
    // started while the box was open. If it already runs, the method does nothing.
    while (!engineStarted) {
        if (InitSipEngine())
            return;
        UpdateStatus(QString(), 160, false);
        const MessageBox::Button answer =
            MessageBox::show(Translate(QStringLiteral("Unable to initialize network sockets.")),
                             QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Warning,
                             QMessageBox::Retry, this);
        // Closing the box counts as giving up, like Cancel. The settings open, as a changed port
        // or transport may let the next start succeed.
        if (answer != QMessageBox::Retry) {
            Log::write(1, "mainDlg", QStringLiteral("The SIP stack did not start; check the settings"));
            TestTrace::note(QStringLiteral("engine-start-cancelled"));
            OnCommand(ID_SETTINGS);
            return;
        }
    }
}

// Prepares settings, configuration and callbacks, starts the stack, then fills it: codecs,
// transports, local account. A false result leaves engineStarted unset, so StartSipEngine can
// simply call it again. The current account is not added here; that is RegisterAccount's work.
bool CmainDlg::InitSipEngine()
{
    ForgetWaitingCalls();
    // SetAudioCodecs returns early on an empty list, so the default has to be in place before it
    // is called.
    if (appSettings.audioCodecs.isEmpty())
        appSettings.audioCodecs = QStringLiteral("PCMA/8000/1 PCMU/8000/1");
    RunUpdateSchedule();

    sip::StartConfig config = engine::BuildStartConfig(appSettings);
    config.dataDir = appSettings.localDataDir + QStringLiteral("sip");
    // A read-only program folder (told at start) must not keep the stack from starting: its
    // databases then live in the user's private runtime folder for this run.
    if (!QDir().mkpath(config.dataDir) || !QFileInfo(config.dataDir).isWritable())
        config.dataDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/" VESKARA_PRODUCT_NAME "/sip");
    // The callbacks and hooks below are kept beyond this call and may run after the dialog is
    // gone. QPointer turns null when the dialog is destroyed, which a captured this would not, so
    // each lambda tests it first.
    QPointer<CmainDlg> self(this);
    config.callbacks = engine::MakeEngineCallbacks([self]() -> QObject* { return self.data(); });
    config.callbacks.onPlayerEof = [self](int playerId) {
        if (self)
            self->PostPlayerStop(playerId);
    };
    dtmfLevelsRefresh = [self] {
        TestTrace::note(QStringLiteral("tones-done"));
        // Posting moves the refresh to the dialog's event loop, so it does not run inside the code
        // that finished the tones.
        if (self)
            QCoreApplication::postEvent(self.data(), new SignalEvent(UM_LEVELS_REFRESH));
    };
    ringHooks().playRingback = [self] {
        if (self)
            self->PlayEventSound(7);
    };
    ringHooks().playEventSound = [self](int sound) {
        if (self)
            self->PlayEventSound(sound);
    };

    const int status = Stack().start(config);
    if (status != sip::Success) {
        Log::write(1, "mainDlg", QStringLiteral("SIP stack start failed: ") + sip::errorText(status));
        return false;
    }
    // Set only after a successful start. The release store that follows makes earlier writes
    // visible to a thread that reads the probe with acquire order.
    engineStarted = true;
    stackRunningProbe.store(&StackRunsProbe, std::memory_order_release);
    // Ids from an earlier run mean nothing to the new stack; -1 stands for no account.
    pjAccountId = -1;
    pjLocalAccountId = -1;

    SelectSoundDevices();
    SetAudioCodecs();
    SetVideoCodecs();
    Stack().setVideoCaptureDevice(FindVideoDevice(QString()));
    // Must come before AddLocalAccount, which passes the transport ids on and takes the host for
    // its identity from the first transport.
    CreateTransports();
    // A directory URL with account data waits for the registration.
    if (!appSettings.usersDirectory.contains(QLatin1String("%s")) && !appSettings.usersDirectory.contains(QLatin1Char('{')))
        LoadUsersDirectory();
    ipChangeInProgress = false;
    ipChangePending = false;
    SetTimer(IDT_IDLE, IdlePeriod(), false);
    AddLocalAccount();
    if (appSettings.headsetSupport)
        HidOpenHeadset();
    TestTrace::note(QStringLiteral("engine-started"));
    return true;
}

// Brings two lists in line with the stack: codecList, which holds pairs of an id and a second
// text, and the priorities. Each codec enters the priorities with 0, and the ones chosen in the
// settings are appended with their own value, so a chosen codec occurs twice, the 0 first.
void CmainDlg::SetAudioCodecs()
{
    Log::write(3, "mainDlg", QStringLiteral("Set audio codecs"));
    if (appSettings.audioCodecs.isEmpty())
        return;
    sip::Stack& stack = Stack();
    const std::vector<sip::CodecInfo> codecs = stack.enumCodecs();
    const auto known = [&codecs](const QString& id) {
        return std::any_of(codecs.begin(), codecs.end(), [&id](const sip::CodecInfo& codec) {
            return codec.id.compare(id, Qt::CaseInsensitive) == 0;
        });
    };
    // Collected and set at once: the stack re-orders its codec list once, not per codec.
    std::vector<std::pair<QString, int>> priorities;
    for (const sip::CodecInfo& codec : codecs) {
        priorities.emplace_back(codec.id, 0);
        bool listed = false;
        // Steps by two to compare ids only; i + 1 keeps a lone last entry from being read as a
        // pair.
        for (qsizetype i = 0; i + 1 < codecList.size() && !listed; i += 2)
            listed = codecList[i] == codec.id;
        // A new codec gets its id and the id with a tilde, for example "PCMA/8000/1" and
        // "PCMA/8000/1~". Pairs already listed keep their second text.
        if (!listed)
            codecList << codec.id << codec.id + QLatin1Char('~');
    }
    // Drops pairs whose codec the stack does not offer. After a removal the index stays, because
    // the next pair has moved into its place: with six entries and an unknown pair at 2, remove(2,
    // 2) leaves four, and the former entry 4 is now at 2.
    for (qsizetype i = 0; i + 1 < codecList.size();) {
        if (known(codecList[i]))
            i += 2;
        else
            codecList.remove(i, 2);
    }
    for (const auto& [codec, priority] : engine::AudioCodecPriorities(appSettings.audioCodecs)) {
        // The settings may name a codec that this stack lacks; it is passed over without changing
        // the stored list.
        if (!known(codec))
            continue;
        if (appSettings.opusStereo && codec == QLatin1String("opus/48000/2")) {
            // The present parameters are read and passed through OpusStereoFmtp, so the new ones
            // are built on what the stack already has.
            stack.setCodecFmtp(codec, engine::OpusStereoFmtp(stack.codecFmtp(codec)));
            stack.setCodecBitrate(codec, 96);
        }
        priorities.emplace_back(codec, priority);
    }
    stack.setCodecPriorities(priorities);
}

void CmainDlg::SetVideoCodecs()
{
    Log::write(3, "mainDlg", QStringLiteral("Set video codecs"));
    sip::Stack& stack = Stack();
    // The preferred codec is raised before the switches are applied, so one that is switched off
    // below still ends with priority 0.
    if (!appSettings.videoCodec.isEmpty())
        stack.setVideoCodecPriority(appSettings.videoCodec, 255);
    const struct {
        const char* name;
        bool on;
    } switches[] = {
        {"H264", appSettings.videoH264},
        {"H263-1998", appSettings.videoH263},
        {"VP8", appSettings.videoVP8},
    };
    for (const sip::CodecInfo& codec : stack.enumVideoCodecs()) {
        // Compares only the part before the first slash, so an id such as "H264/97" matches
        // "H264". Codecs outside the table are left as they are.
        const QString name = codec.id.section(QLatin1Char('/'), 0, 0);
        for (const auto& s : switches) {
            if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) != 0)
                continue;
            if (!s.on)
                stack.setVideoCodecPriority(codec.id, 0);
            else if (appSettings.videoBitrate != 0)
                stack.setVideoCodecBitrate(codec.id, appSettings.videoBitrate);
        }
    }
}

void CmainDlg::CreateTransports()
{
    Log::write(3, "mainDlg", QStringLiteral("Create transport"));
    // Cleared first, so a transport that is not planned or fails keeps -1 and no id from an
    // earlier run survives.
    udpTransportId = tcpTransportId = tlsTransportId = -1;
    // All at once: the stack sets its listening points up once for the whole plan.
    std::vector<sip::TransportRequest> requests;
    for (const engine::TransportStep& step : engine::TransportPlan(appSettings.sourcePort, engine::IsLocalMode(appSettings)))
        requests.push_back({{step.type, step.port}, step.retryAnyPort});
    const std::vector<sip::TransportResult> results = Stack().createTransports(requests);
    // Results are matched to requests by position, so the requests must not be reordered after the
    // call. The second bound covers a shorter result list.
    for (std::size_t i = 0; i < requests.size() && i < results.size(); ++i) {
        const sip::TransportConfig& asked = requests[i].config;
        const QLatin1String name(TransportName(asked.type));
        if (results[i].fellBack)
            Log::write(3, "mainDlg", QStringLiteral("%1 port %2 is taken; using any free port").arg(name).arg(asked.port));
        // One failed transport does not stop the others or the engine start; its id stays -1.
        if (results[i].status != sip::Success) {
            Log::write(1, "mainDlg", QStringLiteral("No %1 transport: %2").arg(name, sip::errorText(results[i].status)));
            continue;
        }
        *TransportIdOf(asked.type) = results[i].id;
        sip::TransportInfo info;
        // The port is read back from the stack because after a fallback it differs from the one
        // asked for.
        if (Stack().transportInfo(results[i].id, &info) == sip::Success)
            TestTrace::note(QStringLiteral("transport %1 %2").arg(name).arg(info.port));
    }
}

// Adds the account that works without a server, only in local mode. A failure is logged and the
// engine start goes on.
void CmainDlg::AddLocalAccount()
{
    if (!engine::IsLocalMode(appSettings))
        return;
    const SipAccount& local = appSettings.localAccount;
    sip::AccountConfig cfg = engine::BuildAccountConfig(local, true, appSettings, CurrentTransports(), QString());
    QString host;
    const std::vector<int> transports = Stack().enumTransports();
    sip::TransportInfo info;
    // With no transport to ask, the host stays empty and LocalAccountIdentity has to manage
    // without it.
    if (!transports.empty() && Stack().transportInfo(transports.front(), &info) == sip::Success)
        host = info.host;
    cfg.id = engine::LocalAccountIdentity(local, host);
    cfg.priority = -1;
    cfg.isDefault = true;
    const int status = Stack().addAccount(cfg, &pjLocalAccountId);
    if (status != sip::Success)
        Log::write(1, "mainDlg", QStringLiteral("The local account was not added: ") + sip::errorText(status));
}

// Undoes InitSipEngine, with all work that needs the stack done before Stack().stop(). It may be
// called when the engine is not running: then only timers, waiting calls and transport ids are
// cleared.
void CmainDlg::StopSipEngine()
{
    for (int id : {IDT_IDLE, IDT_RINGBACK, IDT_CALL_CLOCK})
        KillTimer(id);
    // The calls that waited end with the stack; their ids come back with the next calls.
    ForgetWaitingCalls();
    if (engineStarted) {
        // Also when the setting went off meanwhile: an open headset is never left polled.
        HidCloseHeadset(true);
        // UnregisterAccount unsubscribes as well, but it is skipped when accountId is 0, so
        // contacts watched through the local account are covered here.
        if (pageContacts)
            pageContacts->UnsubscribeAll();
        if (appSettings.accountId != 0)
            UnregisterAccount();
        StopSound();
        DestroyAllTones();
        // The flag and the probe are cleared before the stop, so code that asks while the stack is
        // going down already finds it not running.
        engineStarted = false;
        stackRunningProbe.store(nullptr, std::memory_order_release);
        Stack().stop();
        pjAccountId = -1;
        pjLocalAccountId = -1;
        TestTrace::note(QStringLiteral("engine-stopped"));
    }
    udpTransportId = tcpTransportId = tlsTransportId = -1;
}

// Can be called repeatedly: a valid pjAccountId ends it at once. To apply changed account data,
// call UnregisterAccount first. An account without a username opens the editor instead, unless the
// program runs silent or hidden.
void CmainDlg::RegisterAccount()
{
    if (!StackRunning() || Stack().isAccountValid(pjAccountId))
        return;
    if (appSettings.accountId == 0)
        return;
    if (!appSettings.currentAccount.username.isEmpty())
        AddAccount();
    else if (!appSettings.silent && !appSettings.hiddenMode)
        OnEditAccount(false);
}

// Builds the stack's configuration from currentAccount and adds it. The caption and account pane
// are set first and stay even if the stack refuses the account.
void CmainDlg::AddAccount()
{
    const SipAccount& account = appSettings.currentAccount;
    setWindowTitle(engine::AccountCaption(account));
    SetAccountPane(account.username);

    sip::AccountConfig cfg = engine::BuildAccountConfig(account, false, appSettings, CurrentTransports(), passwordOverride);
    PortKnock();
    cfg.id = engine::AccountIdentity(account, BuildSipURI(account.username, false, QString(), false));
    // Without a server the registrar stays empty; the last line tells PublishPresence which of the
    // two cases applies.
    if (!account.server.isEmpty())
        cfg.registrar = QStringLiteral("sip:") + account.server + engine::TransportParam(account, CurrentTransports());
    cfg.isDefault = true;

    const int status = Stack().addAccount(cfg, &pjAccountId);
    // Success without an id counts as a failure too. Setting -1 lets a later RegisterAccount try
    // again instead of taking the account as present.
    if (status != sip::Success || pjAccountId == -1) {
        pjAccountId = -1;
        Log::write(1, "mainDlg", QStringLiteral("The account was not added: ") + sip::errorText(status));
        TestTrace::note(QStringLiteral("account-refused %1").arg(status));
        ShowErrorMessage(status, this);
        UpdateStatus(QString(), 160, true);
        return;
    }
    TestTrace::note(QStringLiteral("account-added"));
    PublishPresence(true, !cfg.registrar.isEmpty());
}

// Contacts are unsubscribed while their account still exists. The id goes back to -1, which is
// what allows RegisterAccount to add an account again.
void CmainDlg::UnregisterAccount()
{
    if (pageContacts)
        pageContacts->UnsubscribeAll();
    if (Stack().isAccountValid(pjAccountId)) {
        Stack().deleteAccount(pjAccountId);
        pjAccountId = -1;
    }
}

void CmainDlg::OnEditAccount(bool focusPassword)
{
    TestTrace::note(QStringLiteral("edit-account %1").arg(focusPassword ? 1 : 0));
    // Without a current account (id 0) the dialog gets -1 in place of an account number.
    OpenAccountDlg(appSettings.accountId > 0 ? appSettings.accountId : -1, focusPassword);
}

// Places at most one call per dialog, to the target from the environment. A call before the engine
// has started returns without using up that one attempt.
void CmainDlg::RunTestCallHook()
{
    const QString target = qEnvironmentVariable("VESKARA_TEST_CALL_AT_START");
    if (target.isEmpty() || testCallPlaced || !engineStarted)
        return;
    // Set before the attempt, so a failed call is not repeated.
    testCallPlaced = true;
    int account = -1;
    QString uri;
    // This stays the noted status when no account fits the target.
    int status = sip::ErrAccountNotFound;
    int callId = -1;
    if (SelectAccountForURI(target, &account, &uri)) {
        // Takes the outer angle brackets off: "<sip:7@a>" has 9 characters, and mid(1, 7) leaves
        // "sip:7@a".
        if (uri.startsWith(QLatin1Char('<')) && uri.endsWith(QLatin1Char('>')))
            uri = uri.mid(1, uri.size() - 2);
        status = Stack().makeCall(account, uri, sip::CallOptions(), &callId);
    }
    TestTrace::note(QStringLiteral("test-call %1").arg(status));
}
