// Test helpers for the SIP layer: a Stack on 127.0.0.1 with a local account that records
// every callback, a deadline wait that spins the event loop, and small file helpers.
#pragma once

#include "e2e/fixture/LoopbackPorts.h"
#include "sip/Sip.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace siptest {

/// Spins the event loop until pred holds or timeoutMs passes; returns pred's last value.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

/// Runs the event loop for ms (to let something that must NOT happen have its chance).
inline void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

/// A free port on 127.0.0.1 for the given socket type, as the system picks it.
inline int freePort(int type = SOCK_DGRAM)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

/// True when a peer has bound the UDP port on 127.0.0.1. Read from /proc/net: a probe that
/// binds the port itself could take it from the peer starting at that moment.
inline bool udpPortTaken(int port)
{
    return e2e::isLoopbackPortBound(static_cast<quint16>(port), false);
}

/// Writes a mono 16-bit WAV of a sine tone.
inline bool writeToneWav(const QString& path, int hz, int ms, int rate = 8000)
{
    const int samples = rate * ms / 1000;
    QByteArray data;
    data.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const auto v = static_cast<qint16>(8000 * std::sin(2 * M_PI * hz * i / rate));
        data.append(static_cast<char>(v & 0xff));
        data.append(static_cast<char>((v >> 8) & 0xff));
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QByteArray wav;
    wav += "RIFF" + le32(36 + data.size()) + "WAVE";
    wav += "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    wav += "data" + le32(data.size()) + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

/// Mean absolute sample of a 16-bit WAV's data (0 for silence or a missing file).
inline double wavEnergy(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray all = f.readAll();
    const int at = all.indexOf("data");
    if (at < 0 || all.size() < at + 10)
        return 0;
    const auto* s = reinterpret_cast<const qint16*>(all.constData() + at + 8);
    const qsizetype n = (all.size() - at - 8) / 2;
    if (n == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += std::abs(s[i]);
    return sum / n;
}

/// A stack on 127.0.0.1 with UDP on a free port, a local account and every callback kept.
/// It starts a stack of its own, or the one given (the program's global stack), which it
/// stops again when it goes.
class Peer {
public:
    struct Event {
        int callId;
        sip::CallInfo info;
    };

    explicit Peer(const QString& user, const QString& playWav = {}, const QString& recordWav = {},
                  sip::SrtpMode srtp = sip::SrtpMode::Disabled, sip::Stack* useStack = nullptr)
        : user(user), owned(useStack ? nullptr : new sip::Stack), stack(useStack ? *useStack : *owned)
    {
        // Set VESKARA_KEEP_TEST_DIRS to look at a failed test's stack log.
        dir.setAutoRemove(!qEnvironmentVariableIsSet("VESKARA_KEEP_TEST_DIRS"));
        sip::StartConfig cfg;
        cfg.dataDir = dir.path() + QStringLiteral("/data");
        cfg.userAgent = QStringLiteral("VeskaraTest-%1/1.0").arg(user);
        cfg.bindAddress = QStringLiteral("127.0.0.1");
        cfg.logFile = dir.path() + QStringLiteral("/stack.log");
        cfg.logLevel = 6;
        recordPath = recordWav.isEmpty() ? dir.path() + QStringLiteral("/heard.wav") : recordWav;
        cfg.soundPlayFile = playWav;
        cfg.soundRecordFile = recordPath;
        // RTP ranges apart from every other peer, in this process or another one: the stack
        // binds its RTP ports only during calls, so each peer holds the first port of its
        // block for its whole life and the others move on to the next block.
        const int base = reserveRtpBlock() + 1;
        cfg.rtpPortMin = base;
        cfg.rtpPortMax = base + 18;
        cfg.videoRtpPortMin = base + 19;
        cfg.videoRtpPortMax = base + 38;
        auto& cb = cfg.callbacks;
        cb.onCallState = [this](int id, const sip::CallInfo& i) {
            states.push_back({id, i});
            if (onState)
                onState(id, i);
        };
        cb.onIncomingCall = [this](int acc, int id, const sip::CallInfo& i) {
            incomingAccount = acc;
            incoming.push_back({id, i});
            for (const QString& name : headersToRead)
                if (auto v = stack.callHeader(id, name))
                    headers[name] = *v;
            if (onIncoming)
                onIncoming(id);
        };
        cb.onCallMediaState = [this](int id, const sip::CallInfo& i) {
            media.push_back({id, i});
            if (onMedia)
                onMedia(id, i);
        };
        cb.onDtmfDigit = [this](int, char d) { digits += QLatin1Char(d); };
        cb.onInfo = [this](const sip::InfoMessage& m) { infos.push_back(m); };
        cb.onPager = [this](const sip::PagerMessage& m) { pagers.push_back(m); };
        cb.onPagerStatus = [this](const sip::PagerStatus& s) { pagerStatus.push_back(s); };
        cb.onRegState = [this](const sip::RegistrationInfo& r) { regStates.push_back(r); };
        cb.onTransferRequest = [this](int id, const QString& t) { transferRequests.push_back({id, t}); };
        cb.onTransferStatus = [this](int, int code, const QString&, bool final) {
            transferCodes.push_back(code);
            transferFinal = transferFinal || final;
        };
        cb.onBuddyState = [this](int id) { buddyEvents.push_back(id); };
        cb.onCallReplaced = [this](int oldId, int newId) { replaced.push_back({oldId, newId}); };
        cb.onPlayerEof = [this](int id) { playerEofs.push_back(id); };
        cb.onMwi = [this](const sip::MwiInfo& m) { mwi.push_back(m); };
        startStatus = stack.start(cfg);
        if (startStatus != sip::Success)
            return;
        sip::TransportConfig t;
        t.port = 0;
        transportStatus = stack.createTransport(t, &udpTransport);
        sip::TransportInfo ti;
        stack.transportInfo(udpTransport, &ti);
        port = ti.port;
        sip::AccountConfig acc;
        acc.id = QStringLiteral("\"%1\" <sip:%1@127.0.0.1:%2>").arg(user).arg(port);
        acc.keepAliveInterval = 0;
        acc.srtp = srtp;
        accountStatus = stack.addAccount(acc, &account);
    }

    // Stops the stack while the records it reports into still exist.
    ~Peer()
    {
        stack.stop();
        if (reservation >= 0)
            close(reservation);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    QString uri() const { return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(port); }

    /// The last state reported for a call, or Null.
    sip::CallState lastState(int callId) const
    {
        for (auto it = states.rbegin(); it != states.rend(); ++it)
            if (it->callId == callId)
                return it->info.state;
        return sip::CallState::Null;
    }

    sip::MediaStatus lastMedia(int callId) const
    {
        for (auto it = media.rbegin(); it != media.rend(); ++it)
            if (it->callId == callId)
                return it->info.mediaStatus;
        return sip::MediaStatus::None;
    }

    const sip::CallInfo* lastInfo(int callId) const
    {
        for (auto it = states.rbegin(); it != states.rend(); ++it)
            if (it->callId == callId)
                return &it->info;
        return nullptr;
    }

    // The first port of a free block of 40, held open.
    int reserveRtpBlock()
    {
        const int blocks = 1000;
        const int start = static_cast<int>(QRandomGenerator::global()->bounded(blocks));
        for (int i = 0; i < blocks; ++i) {
            const int port = 20000 + ((start + i) % blocks) * 40;
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<quint16>(port));
            if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                reservation = fd;
                return port;
            }
            close(fd);
        }
        return 20000;
    }

    int reservation = -1;
    QTemporaryDir dir;
    QString user;
    QString recordPath;
    int startStatus = -1, transportStatus = -1, accountStatus = -1;
    int udpTransport = -1, port = 0, account = -1;
    int incomingAccount = -1;
    std::vector<Event> states, incoming, media;
    QString digits;
    std::vector<sip::InfoMessage> infos;
    std::vector<sip::PagerMessage> pagers;
    std::vector<sip::PagerStatus> pagerStatus;
    std::vector<sip::RegistrationInfo> regStates;
    std::vector<std::pair<int, QString>> transferRequests;
    std::vector<int> transferCodes;
    bool transferFinal = false;
    std::vector<int> buddyEvents;
    std::vector<std::pair<int, int>> replaced;
    std::vector<int> playerEofs;
    std::vector<sip::MwiInfo> mwi;
    QStringList headersToRead;
    std::map<QString, QString> headers;
    std::function<void(int)> onIncoming;
    std::function<void(int, const sip::CallInfo&)> onState;   ///< after the state is kept
    std::function<void(int, const sip::CallInfo&)> onMedia;   ///< after the media state is kept
    std::unique_ptr<sip::Stack> owned;
    sip::Stack& stack;
};

} // namespace siptest
