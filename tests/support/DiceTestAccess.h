#pragma once

#include "engine/dice/KVDice.h"

/** Test-only reach into the dice model: the loop counters a test sets as the audio thread would
    have counted them. Same thread rules as the counters themselves (lock-free atomics). */
struct KVDiceTestAccess
{
    static std::atomic<int32_t>& infinityCounter (KVDiceTrack& t) noexcept { return t.infinityCounter; }
    static std::atomic<uint8_t>& sequenceInfinityCounter (KVDice& d) noexcept { return d.sequenceInfinityCounter; }
    static std::atomic<uint8_t>& disintegrationCounter (KVDice& d) noexcept { return d.disintegrationCounter; }
    // The settings written directly, without a setter's clamping or notifications.
    static KVDiceBase& settings (KVDice& d) noexcept { return d.settings; }
    static KVDiceTrackBase& settings (KVDiceTrack& t) noexcept { return t.settings; }
};
