#pragma once

#include "engine/playhead/KVPlayhead.h"

#include <cmath>
#include <cstdint>

/**
    What a DAW's transport does to a synced plug-in, block by block: a tempo automation of +-10 %
    over 8 s, a loop cycle of 3 s that jumps back to its start, and a stop of half a second every
    7 s after which play starts again from the cycle's start. Before each block it hands the
    transport what a processor following the host would: play state, tempo and sample position.
*/
struct HostTimeline
{
    static constexpr double cycleStartSeconds = 1.0, cycleSeconds = 3.0;
    static constexpr double stopEverySeconds = 7.0, stopSeconds = 0.5;

    double rate = 44100.0;
    int64_t samples = 0;   // the host's position
    double playedFor = 0;  // seconds since the last start
    double stoppedFor = 0; // seconds since the last stop, while stopped
    double playTime = 0;   // seconds played: the tempo automation moves only while the host plays
    bool playing = true;
    bool reportsCycle = true; // false: a host that jumps without telling its cycle

    /** What the next block starts with. */
    struct Block
    {
        bool start = false, cycleJump = false, stop = false;
    };

    /** The host's tempo automation: a triangle between 108 and 132 bpm over 8 s. */
    static double tempoAt (double seconds)
    {
        const auto phase = std::fmod (seconds, 8.0) / 8.0;
        const auto tri = phase < 0.25 ? 4.0 * phase : (phase < 0.75 ? 2.0 - 4.0 * phase : 4.0 * phase - 4.0);
        return 120.0 * (1.0 + 0.1 * tri);
    }

    /** Audio thread, before the render of a block of n samples: moves the host on by the previous
        block and sets the transport as the processor does. */
    Block next (KVPlayhead& transport, int n)
    {
        Block b;
        const auto cycleStart = (int64_t)(cycleStartSeconds * rate),
                   cycleEnd = (int64_t)((cycleStartSeconds + cycleSeconds) * rate);
        if (playing && playedFor >= stopEverySeconds)
        {
            playing = false;
            stoppedFor = 0;
            samples = cycleStart; // a DAW returns to where play started
            b.stop = true;
        }
        else if (!playing && stoppedFor >= stopSeconds)
        {
            playing = true;
            playedFor = 0;
            b.start = true;
        }
        else if (playing && samples >= cycleEnd)
        {
            samples = cycleStart + (samples - cycleEnd);
            b.cycleJump = true;
        }

        transport.setPlaying (playing);
        transport.setTempo (tempoAt (playTime), true);
        transport.setHostPosition (samples);
        // As a host reports its cycle (getIsLooping and getLoopPoints) and the processor places it.
        transport.setHostCycle (reportsCycle ? cycleStart : 0, reportsCycle ? cycleEnd : 0);

        if (playing)
        {
            samples += n;
            playedFor += n / rate;
            playTime += n / rate;
        }
        else
            stoppedFor += n / rate;
        return b;
    }
};
