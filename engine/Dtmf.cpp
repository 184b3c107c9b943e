// DTMF sending, key tones and the tone generators of the calls.
#include "engine/Dtmf.h"

#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "engine/TonePlayer.h"
#include "platform/Log.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>

std::function<void()> dtmfLevelsRefresh;

namespace {

constexpr int kToneMs = 160;
constexpr int kLocalIdleMs = 5000;    // the local generator ends this long after its last tone
constexpr int kPendingCheckMs = 800;  // how often silenced calls are checked for idle generators

// Every generator, owned here: the calls' by call id, the local one under -1. All of it is
// used on the user-interface thread only (the stack's callbacks run there too).
std::map<int, std::unique_ptr<TonePlayer>> generators;
// Calls whose in-band digits silence the microphone.
std::vector<int> pendingTonePorts;

QTimer& LocalToneTimer()
{
    static QTimer* timer = [] {
        auto* t = new QTimer;
        t->setInterval(kLocalIdleMs);
        QObject::connect(t, &QTimer::timeout, [t] {
            auto it = generators.find(-1);
            if (IsStackRunning() && it != generators.end() && it->second->isBusy())
                return;
            t->stop();
            DestroyTones(-1);
        });
        return t;
    }();
    return *timer;
}

QTimer& PendingTonesTimer()
{
    static QTimer* timer = [] {
        auto* t = new QTimer;
        t->setInterval(kPendingCheckMs);
        QObject::connect(t, &QTimer::timeout, [t] {
            const bool running = IsStackRunning();
            std::erase_if(pendingTonePorts, [running](int callId) {
                auto it = generators.find(callId);
                return !running || it == generators.end() || !it->second->isBusy();
            });
            if (!pendingTonePorts.empty())
                return;
            t->stop();
            if (running)
                Stack().setCaptureLevel(1.0f);
            if (dtmfLevelsRefresh)
                dtmfLevelsRefresh();
        });
        return t;
    }();
    return *timer;
}

bool MediaActive(int callId)
{
    sip::CallInfo info;
    return Stack().callInfo(callId, &info) == sip::Success && info.mediaStatus == sip::MediaStatus::Active;
}

// The call's generator, or a new one; null when the call's media is not active.
TonePlayer* CreateTonePlayer(int callId)
{
    if (!IsStackRunning())
        return nullptr;
    CallData* data = nullptr;
    if (callId != -1) {
        if (!MediaActive(callId))
            return nullptr;
        data = GetOrAttachCallData(callId);
        if (!data)
            return nullptr;
    }
    auto player = std::make_unique<TonePlayer>(callId, data);
    TonePlayer* raw = player.get();
    generators[callId] = std::move(player);
    return raw;
}

// The generator of a call as long as it still belongs to the call's current record: a call
// that reuses the id gets a fresh one.
TonePlayer* FindTonePlayer(int callId)
{
    auto it = generators.find(callId);
    if (it == generators.end())
        return nullptr;
    if (callId != -1 && it->second->owner != GetCallData(callId)) {
        generators.erase(it);
        std::erase(pendingTonePorts, callId);
        return nullptr;
    }
    return it->second.get();
}

} // namespace

QString FilterDtmfDigits(const QString& text)
{
    QString digits;
    for (QChar c : text) {
        const QChar upper = c.toUpper();
        if ((c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || (upper >= u'A' && upper <= u'D'))
            digits += upper;
    }
    return digits;
}

bool PlayTones(int callId, const QString& text, int onMs)
{
    if (!IsStackRunning())
        return false;
    const QString digits = FilterDtmfDigits(text);
    if (digits.isEmpty())
        return false;
    TonePlayer* player = FindTonePlayer(callId);
    if (!player)
        player = CreateTonePlayer(callId);
    if (!player)
        return false;
    if (callId != -1) {
        // The far end hears the tones alone.
        Stack().setCaptureLevel(0.0f);
        if (std::find(pendingTonePorts.begin(), pendingTonePorts.end(), callId) == pendingTonePorts.end())
            pendingTonePorts.push_back(callId);
        PendingTonesTimer().start();
    }
    const bool played = player->play(digits, onMs);
    if (callId == -1)
        LocalToneTimer().start();
    return played;
}

int SendInfoDTMF(int callId, const QString& digits)
{
    if (!IsStackRunning())
        return sip::ErrNotInitialized;
    if (callId == -1) {
        Log::write(3, "global", QStringLiteral("No current call"));
        return sip::ErrNotFound;
    }
    for (QChar c : FilterDtmfDigits(digits)) {
        const int status = Stack().sendInfo(callId, QStringLiteral("application/dtmf-relay"),
                                            QStringLiteral("Signal=%1\r\nDuration=160").arg(c));
        if (status != sip::Success)
            return status;
    }
    return sip::Success;
}

void DialDTMF(int callId, const QString& text)
{
    if (!IsStackRunning())
        return;
    const QString digits = FilterDtmfDigits(text);
    if (digits.isEmpty())
        return;
    if (callId != -1 && MediaActive(callId)) {
        switch (appSettings.DTMFMethod) {
        case 1:
            if (PlayTones(callId, digits, kToneMs))
                return;  // no key tones over the far end's tones
            break;
        case 2:
            Stack().sendDtmf(callId, digits, sip::DtmfMethod::Rfc2833);
            break;
        case 3:
            SendInfoDTMF(callId, digits);
            break;
        default:
            // Telephone events when the call negotiated them; the stack plays the digits
            // in-band otherwise. Tones of our own when it refused them.
            if (Stack().sendDtmf(callId, digits, sip::DtmfMethod::Rfc2833) != sip::Success &&
                PlayTones(callId, digits, kToneMs))
                return;
            break;
        }
    }
    if (appSettings.localDTMF) {
        SetPlaybackDevice(audioOutputDeviceId, false);
        PlayTones(-1, digits, kToneMs);
    }
}

void DestroyTones(int callId)
{
    auto it = generators.find(callId);
    if (it == generators.end())
        return;
    std::unique_ptr<TonePlayer> player = std::move(it->second);
    generators.erase(it);
    std::erase(pendingTonePorts, callId);
    if (callId == -1 && IsStackRunning())
        Stack().stopLocalTones();
}

void DestroyAllTones()
{
    while (!generators.empty())
        DestroyTones(generators.begin()->first);
}

void SetPlaybackDevice(int playbackDevice, bool force)
{
    if (!IsStackRunning())
        return;
    int capture = 0;
    int playback = 0;
    if (force || Stack().soundDevices(&capture, &playback) != sip::Success || capture != audioInputDeviceId ||
        playback != playbackDevice)
        Stack().setSoundDevices(audioInputDeviceId, playbackDevice);
}

QString TakePostDialChunk(QString& pending)
{
    const qsizetype comma = pending.indexOf(u',');
    QString chunk = comma < 0 ? pending : pending.left(comma);
    pending = comma < 0 ? QString() : pending.mid(comma + 1);
    return chunk;
}
