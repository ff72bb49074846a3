#pragma once

#include "tests/engine/stretch/StretchTestSupport.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

/** The factory drum and percussion loops' hits through a stretcher, against their source: shared
    by the factory hit test and the benchmark that measures other trees' builds the same way. The
    loops are rendered from their generators' sources, once per process. One thread. */
namespace KVStretchTest
{
struct LoopCase
{
    std::string loop; // factory path without extension, as a preset names it
    double ratio;
    int semitones;
    friend void PrintTo (const LoopCase& c, std::ostream* os)
    {
        *os << c.loop << ", ratio " << c.ratio << ", " << c.semitones << " st";
    }
};

/** Every drum and percussion track of every factory preset: its loop, played with the default
    track factor over the preset's loop (two bars, or one at quantization 4) at its tempo. */
std::vector<LoopCase> factoryRhythmTracks();
/** Every drum loop a preset plays, at its preset's first ratio, transposed a fifth and an octave
    either way. A transposed hit is scaled in frequency as a sampler would; scaled down, it decays
    more slowly, and its first 15 ms are held to its source's level. */
std::vector<LoopCase> transposedDrumTracks();
/** Every percussion loop a preset plays, at its preset's first ratio (or at `ratio` where given),
    transposed a fourth, a fifth and an octave either way. */
std::vector<LoopCase> transposedPercussionTracks (double ratio = 0.0);

/** How one hit of the second pass comes out against its source, in dB. */
struct HitChange
{
    int64_t hit;
    double energy; // over its first 15 ms, both channels
    double level;  // its loudest millisecond (1 ms RMS, 1 ms before to 10 ms after it), louder channel
};

/** Renders two passes of the case's loop and measures each hit the onset detector finds in the
    second (whose hits follow what precedes them in playback). */
std::vector<HitChange> measureHits (const RenderFunction& stretch, const LoopCase& c);
} // namespace KVStretchTest
