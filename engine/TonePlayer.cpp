// TonePlayer: digits queued and fed to the stack as it takes them.
#include "engine/TonePlayer.h"

#include "engine/EngineState.h"
#include "platform/Log.h"
#include "sip/Sip.h"

namespace {
// The stack plays queued in-band digits about this far apart, whatever the tone length.
constexpr int kStackDigitMs = 200;
// How soon to try again while the stack still plays an earlier sequence.
constexpr int kRetryMs = 100;
} // namespace

TonePlayer::TonePlayer(int id, CallData* data) : callId(id), owner(data)
{
    clock.start();
    next.setSingleShot(true);
    QObject::connect(&next, &QTimer::timeout, [this] {
        if (!feed())
            queue.clear();
    });
}

bool TonePlayer::play(const QString& digits, int toneMs)
{
    if (digits.isEmpty())
        return true;
    onMs = toneMs;
    const bool idle = queue.isEmpty() && !next.isActive();
    queue += digits;
    if (!idle)
        return true;  // the running feed takes them in turn
    if (!feed()) {
        queue.clear();
        return false;
    }
    return true;
}

bool TonePlayer::isBusy() const
{
    return !queue.isEmpty() || clock.elapsed() < soundingUntil;
}

bool TonePlayer::feed()
{
    if (queue.isEmpty())
        return true;
    const qint64 now = clock.elapsed();
    if (now < soundingUntil) {
        next.start(int(soundingUntil - now));
        return true;
    }
    if (callId == -1) {
        // Key tones: one at a time, each followed by its pause.
        const int status = Stack().playLocalDtmf(queue.at(0).toLatin1(), onMs);
        if (status != sip::Success)
            return false;
        queue.remove(0, 1);
        soundingUntil = now + onMs + kOffMs;
    } else {
        const QString batch = queue.left(kBatch);
        const int status = Stack().sendDtmf(callId, batch, sip::DtmfMethod::InBand);
        if (status == sip::ErrBusy) {
            next.start(kRetryMs);
            return true;
        }
        if (status != sip::Success) {
            Log::write(2, "global", QStringLiteral("In-band digits not played: ") + sip::errorText(status));
            return false;
        }
        queue.remove(0, batch.size());
        soundingUntil = now + qint64(batch.size()) * kStackDigitMs + onMs;
    }
    if (!queue.isEmpty())
        next.start(int(soundingUntil - now));
    return true;
}
