// EventSoundPlayer: the program's one event sound (ring tone, message and hang-up sounds,
// ring-back, call-waiting tone). Every sound has a generation number, so the end reported
// for an old sound never ends the one that plays now.
#pragma once

#include "sip/Sip.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class EventSoundPlayer {
public:
    using Continuation = std::function<void()>;

    explicit EventSoundPlayer(sip::Stack& stack);
    ~EventSoundPlayer();
    EventSoundPlayer(const EventSoundPlayer&) = delete;
    EventSoundPlayer& operator=(const EventSoundPlayer&) = delete;

    /// Ends the current sound and plays path (once, or in a loop) to target at level.
    /// onEnd runs once when a one-shot sound has ended, or at once when it could not start,
    /// so that whatever waits for the sound goes on; a sound still awaited that this one
    /// cuts counts as ended.
    /// @return the new sound's generation, 0 when nothing plays
    quint64 play(const QString& path, sip::PlayTarget target, bool once, float level, Continuation onEnd = {});
    /// Ends the current sound; a waiting continuation stays for the next end.
    void stop();
    /// The generation of the sound whose player is playerId, 0 when that is not the current one.
    quint64 generationOf(int playerId) const;
    /// A sound ended. generation 0 means whatever plays now; another generation than the
    /// current one is a late report of an old sound and changes nothing.
    /// @return true when it ended the current sound
    bool ended(quint64 generation);

    bool playing() const { return playerId != -1; }

private:
    sip::Stack& stack;
    int playerId = -1;
    quint64 generation = 0;
    quint64 lastGeneration = 0;
    Continuation waiting;
};

/// The level of ring-device sounds: volumeRing (0..100) / 100.
float RingLevel(int volumeRing);
