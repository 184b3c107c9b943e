// TonePlayer: a queue of DTMF digits played as tones, either in-band into one call (the far
// end hears them, the local user does not: a WAV of the tones goes through the call's own
// player, whatever the call negotiated) or as key tones on the local speaker. Digits that
// arrive while others still play wait in the queue; none is dropped.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

class CallData;

struct TonePlayer {
    /// callId -1: the local key tones. owner: the call's record the generator belongs to.
    TonePlayer(int callId, CallData* owner);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    /// Queues digits with onMs of tone each and starts playing.
    /// @return false when the stack refused them (nothing queued)
    bool play(const QString& digits, int onMs);
    /// Digits still queued or still sounding.
    bool isBusy() const;

    /// Digits played in one go.
    static constexpr int kBatch = 16;
    /// Silence after each tone.
    static constexpr int kOffMs = 50;

    const int callId;
    CallData* const owner;

private:
    /// Hands the next digits to the stack. false on a refusal other than "busy".
    bool feed();

    QString queue;
    int onMs = 160;
    qint64 soundingUntil = 0;  ///< clock time at which what was handed over has played
    QElapsedTimer clock;
    QTimer next;
    QTemporaryDir folder;  ///< the tones' WAV files of a call
    int playerId = -1;     ///< the call's player of the last tones, -1 none
};
