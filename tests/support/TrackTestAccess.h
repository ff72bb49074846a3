#pragma once

#include "engine/track/KVTrack.h"

/** Test-only reach into a track's render state: the read position a test seats directly, and what
    a render leaves behind for a test to check. Same thread rules as the render: the calling thread
    owns the track or holds its lock. */
struct KVTrackTestAccess
{
    static int64_t& readPosition (KVTrack& t) { return t.readPosition; }
    static int64_t readPosition (const KVTrack& t) { return t.readPosition; }
    static uint8_t channelCount (const KVTrack& t) { return t.channelCount; }
    static const juce::AudioBuffer<float>& crossfadeBuffer (const KVTrack& t) { return t.crossfadeBuffer; }
    static const KVBaseUnit* outputUnit (const KVTrack& t) { return t.outputUnit; }
};
