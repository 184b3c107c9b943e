// EventSoundPlayer: one sound at a time, each with its own generation.
#include "engine/EventSounds.h"

#include <algorithm>
#include <utility>

// Keeps at most one stack player alive and pairs it with a number from a counter that only grows,
// so a reused player id still gets a new number. play() replaces the player and first releases
// whoever waited for the old sound; ended() checks the number, drops the player and runs the
// stored continuation.
EventSoundPlayer::EventSoundPlayer(sip::Stack& s) : stack(s) {}

EventSoundPlayer::~EventSoundPlayer()
{
    stop();
}

quint64 EventSoundPlayer::play(const QString& path, sip::PlayTarget target, bool once, float level,
                               Continuation onEnd)
{
    stop();
    // A sound that was still awaited is over: what waited for it goes on now.
    if (Continuation old = std::exchange(waiting, {}))
        old();
    waiting = std::move(onEnd);
    int id = -1;
    if (!path.isEmpty() && stack.isRunning() &&
        stack.playerCreate(path, target, -1, once, level, &id) == sip::Success && id != -1) {
        playerId = id;
        generation = ++lastGeneration;
        return generation;
    }
    if (once)
        ended(0);
    return 0;
}

void EventSoundPlayer::stop()
{
    if (playerId == -1)
        return;
    if (stack.isRunning())
        stack.playerDestroy(playerId);
    playerId = -1;
    generation = 0;
}

quint64 EventSoundPlayer::generationOf(int id) const
{
    return id != -1 && id == playerId ? generation : 0;
}

bool EventSoundPlayer::ended(quint64 which)
{
    if (which != 0 && which != generation)
        return false;
    stop();
    // The member is emptied before the call, so a continuation that calls play() again is not run
    // twice.
    if (Continuation next = std::exchange(waiting, {}))
        next();
    return true;
}

float RingLevel(int volumeRing)
{
    return float(std::clamp(volumeRing, 0, 100)) / 100.0f;
}
