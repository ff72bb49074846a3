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
    /** Message thread, while no block renders. The track's landings seat as if it made no seat off
        the audio thread: how a track without one renders. */
    static void withoutSeatAside (KVTrack& t)
    {
        t.seatsAside = false;
        t.aside.reset();
    }
    /** Message thread, while no block renders. A landing's seat made off the audio thread is for
        `samples` after its install's block. */
    static void seatAsideLead (KVTrack& t, int64_t samples)
    {
        t.seatAsideLeadForTests = samples;
        if (t.aside != nullptr)
            t.aside->leadForTests = samples;
    }
};
