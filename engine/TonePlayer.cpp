// TonePlayer: digits queued and fed to the stack as it takes them.
#include "engine/TonePlayer.h"

#include "engine/EngineState.h"
#include "platform/Log.h"
#include "sip/Sip.h"

#include <QFile>

#include <cmath>
#include <cstring>

namespace {

constexpr int kRate = 8000;

// The two frequencies of a key, 0 for a character that is none.
bool KeyFrequencies(QChar key, int& low, int& high)
{
    // The keys lie row by row, four to a row, so the index gives both tones: "6" is at index 6,
    // row 1 and column 2, hence 770 and 1477 Hz.
    static const char keys[] = "123A456B789C*0#D";
    static const int lows[] = {697, 770, 852, 941};
    static const int highs[] = {1209, 1336, 1477, 1633};
    const char* at = std::strchr(keys, key.toLatin1());
    // A character outside Latin-1 becomes 0, for which strchr finds the string's terminator; the
    // second test rejects that match.
    if (!at || !*at)
        return false;
    const int index = int(at - keys);
    low = lows[index / 4];
    high = highs[index % 4];
    return true;
}

// A mono 16-bit WAV at 8 kHz: each key's tone for onMs, then offMs of silence.
bool WriteTonesWav(const QString& path, const QString& digits, int onMs, int offMs)
{
    QByteArray data;
    auto sample = [&data](double v) {
        const auto s = static_cast<qint16>(v);
        data.append(char(s & 0xff));
        data.append(char((s >> 8) & 0xff));
    };
    for (QChar key : digits) {
        int low = 0, high = 0;
        if (!KeyFrequencies(key, low, high))
            continue;
        // 160 ms give 8000 * 160 / 1000 = 1280 samples. The two sines together peak at 14000 at
        // most, which fits into 16 bits.
        for (int i = 0; i < kRate * onMs / 1000; ++i)
            sample(7000 * (std::sin(2 * M_PI * low * i / kRate) + std::sin(2 * M_PI * high * i / kRate)));
        for (int i = 0; i < kRate * offMs / 1000; ++i)
            sample(0);
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 are the 36 added
    // to the data.
    QByteArray wav = "RIFF" + le32(36 + quint32(data.size())) + "WAVE";
    wav += "fmt " + le32(16) + le16(1) + le16(1) + le32(kRate) + le32(kRate * 2) + le16(2) + le16(16);
    wav += "data" + le32(quint32(data.size())) + data;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size() && file.flush();
}

} // namespace

TonePlayer::TonePlayer(int id, CallData* data) : callId(id), owner(data)
{
    clock.start();
    next.setSingleShot(true);
    // A later batch that fails has no caller waiting for a result, so the rest of the queue is
    // simply dropped and the player is idle again.
    QObject::connect(&next, &QTimer::timeout, [this] {
        if (!feed())
            queue.clear();
    });
}

TonePlayer::~TonePlayer()
{
    // The player exists only inside the stack, so there is nothing to destroy once the stack has
    // stopped.
    if (playerId != -1 && IsStackRunning())
        Stack().playerDestroy(playerId);
}

bool TonePlayer::play(const QString& digits, int toneMs)
{
    if (digits.isEmpty())
        return true;
    // The new length also applies to digits still waiting in the queue, as feed reads it for each
    // batch.
    onMs = toneMs;
    // Idle can be true while the last tones still sound; feed then only starts the timer, and the
    // new digits follow when it fires.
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

// Either waits for the current tones to end or hands over the next part, then sets the timer if
// digits remain. Digits leave the queue only after the stack has accepted them.
bool TonePlayer::feed()
{
    if (queue.isEmpty())
        return true;
    const qint64 now = clock.elapsed();
    // Starting now would cut off the current tones, because the next batch replaces the call's
    // player.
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
        // The old player goes before its file is overwritten, as every batch uses the same path.
        // Resetting the id keeps a failed creation from leaving a destroyed player's id behind.
        if (playerId != -1)
            Stack().playerDestroy(playerId);
        playerId = -1;
        const QString path = folder.filePath(QStringLiteral("tones.wav"));
        int status = folder.isValid() && WriteTonesWav(path, batch, onMs, kOffMs) ? sip::Success : sip::ErrFile;
        if (status == sip::Success)
            status = Stack().playerCreate(path, sip::PlayTarget::Call, callId, true, 1.0f, &playerId);
        if (status != sip::Success) {
            Log::write(2, "global", QStringLiteral("In-band digits not played: ") + sip::errorText(status));
            return false;
        }
        queue.remove(0, batch.size());
        // At 160 ms a full batch takes 16 * (160 + 50) = 3360 ms, so of 20 digits the last 4 start
        // after that time.
        soundingUntil = now + qint64(batch.size()) * (onMs + kOffMs);
    }
    if (!queue.isEmpty())
        next.start(int(soundingUntil - now));
    return true;
}
