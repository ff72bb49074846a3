// The hits of the factory drum and percussion loops keep their level at the factory presets'
// settings: each hit the onset detector finds in a loop comes out of the stretcher with about the
// energy of its source over its first 15 ms, and no louder than it in its loudest millisecond.
// Untransposed, no loop's loudest hit peaks higher than overlapping frames without a reset frame's
// hold left it.
#include "tests/engine/stretch/StretchFactoryHits.h"
#include "tests/engine/stretch/StretchSideEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace KVStretchTest;

namespace
{
/** Checks every hit's figure within 3 dB under and 1 dB over its source, at any pitch or ratio. */
void expectWithinBounds (const LoopCase& c, const std::vector<HitChange>& changes, double HitChange::*figure,
                         const char* name)
{
    const double highest = 1.0, lowest = -3.0;
    double loudest = -100.0, weakest = 100.0;
    for (const auto& change : changes)
    {
        const double v = change.*figure;
        loudest = std::max (loudest, v);
        weakest = std::min (weakest, v);
        EXPECT_LE (v, highest) << name << " of the hit at " << change.hit;
        EXPECT_GE (v, lowest) << name << " of the hit at " << change.hit;
    }
    std::printf ("%s, ratio %.3f, %+d st: %zu hits, %s from %+.2f to %+.2f dB\n", c.loop.c_str(), c.ratio, c.semitones,
                 changes.size(), name, weakest, loudest);
    EXPECT_GT (changes.size(), 2u);
}

class KVSignalStretchFactoryHits : public ::testing::TestWithParam<LoopCase>
{
};

/** Each factory drum loop a preset plays, untransposed, at `ratio` rather than its preset's. */
std::vector<LoopCase> drumLoopsAt (double ratio)
{
    std::vector<LoopCase> cases;
    std::set<std::string> seen;
    for (const auto& c : untransposedDrumTracks())
        if (seen.insert (c.loop).second)
            cases.push_back ({ c.loop, ratio, 0 });
    return cases;
}
} // namespace

TEST_P (KVSignalStretchFactoryHits, EveryHitKeepsItsLevel)
{
    expectWithinBounds (GetParam(), measureHits (thisTree(), GetParam()), &HitChange::energy, "energy");
}

// Where the stretch has carried a sound under a hit (a kick's tail) to another phase than the
// source's, the hit keeps its energy but the two add up otherwise in its loudest millisecond, most
// of all late in it, where the frames after the hit join in.
TEST_P (KVSignalStretchFactoryHits, NoHitPeaksPastItsSource)
{
    expectWithinBounds (GetParam(), measureHits (thisTree(), GetParam()), &HitChange::level, "loudest millisecond");
}

/** The percussion loops, transposed: every hit's loudest millisecond within the same bounds. */
class KVSignalStretchPercussionHits : public KVSignalStretchFactoryHits
{
};

TEST_P (KVSignalStretchPercussionHits, NoHitPeaksPastItsSource)
{
    expectWithinBounds (GetParam(), measureHits (thisTree(), GetParam()), &HitChange::level, "loudest millisecond");
}

/** Untransposed at its preset's ratio: the highest loudest millisecond over a loop's hits, against
    the source's, was 0.42-0.65 dB as overlapping frames left it (the same two passes, this
    measure). A frame held to the edge of its headroom came out up to 0.12 dB over that, as the
    frames after each hit join it within its loudest milliseconds. */
class KVSignalStretchUntransposedHitPeaks : public ::testing::TestWithParam<LoopCase>
{
};

TEST_P (KVSignalStretchUntransposedHitPeaks, NoHigherThanOverlappingFramesLeftThem)
{
    struct Figure
    {
        const char* loop;
        double ratio, highest; // dB
    };
    static constexpr Figure figures[] = {
        { "Drums/Breakbeat 01", 1.000, 0.53 },           { "Drums/Breakbeat 01", 0.671, 0.51 },
        { "Drums/Breakbeat 01", 1.048, 0.65 },           { "Drums/Breakbeat 01", 0.500, 0.54 },
        { "Drums/Breakbeat 02", 2.000, 0.50 },           { "Drums/Breakbeat 02", 1.897, 0.54 },
        { "Drums/Breakbeat 02", 1.692, 0.49 },           { "Drums/Breakbeat 02", 2.200, 0.49 },
        { "Drums/Half Time 01", 1.000, 0.47 },           { "Drums/Half Time 01", 0.786, 0.52 },
        { "Drums/Half Time 01", 1.100, 0.54 },           { "Drums/Half Time 01", 1.375, 0.53 },
        { "Drums/Half Time 01", 1.058, 0.53 },           { "Drums/Four On The Floor 01", 1.774, 0.42 },
        { "Drums/Four On The Floor 01", 0.902, 0.50 },   { "Drums/Four On The Floor 01", 1.864, 0.50 },
        { "Drums/Four On The Floor 01", 1.719, 0.53 },   { "Drums/Dusty Swing 01 - 90bpm", 1.000, 0.58 },
        { "Drums/Dusty Swing 01 - 90bpm", 0.947, 0.52 }, { "Drums/Dusty Swing 01 - 90bpm", 1.059, 0.47 },
    };
    const auto c = GetParam();
    const auto figure =
        std::find_if (std::begin (figures), std::end (figures),
                      [&] (const Figure& f) { return c.loop == f.loop && std::abs (c.ratio - f.ratio) < 5e-4; });
    ASSERT_NE (figure, std::end (figures)) << "no figure for " << c.loop << " at " << c.ratio;
    const double highest = highestHitLevel (thisTree(), c);
    std::printf ("%s, ratio %.3f: loudest hit %+.2f dB over its source (overlapping frames %+.2f dB)\n", c.loop.c_str(),
                 c.ratio, highest, figure->highest);
    EXPECT_LE (highest, figure->highest + 0.05);
}

INSTANTIATE_TEST_SUITE_P (Presets, KVSignalStretchFactoryHits, ::testing::ValuesIn (factoryRhythmTracks()));
INSTANTIATE_TEST_SUITE_P (Presets, KVSignalStretchUntransposedHitPeaks, ::testing::ValuesIn (untransposedDrumTracks()));

INSTANTIATE_TEST_SUITE_P (Transposed, KVSignalStretchFactoryHits, ::testing::ValuesIn (transposedDrumTracks()));
/** The drum loops at double and half speed: played fast, a hit 12 ms before the next has its reset
    frame end where the next one's begins (Breakbeat 02 rose 1.9 dB over its source there). */
INSTANTIATE_TEST_SUITE_P (DoubleSpeed, KVSignalStretchFactoryHits, ::testing::ValuesIn (drumLoopsAt (0.5)));
INSTANTIATE_TEST_SUITE_P (HalfSpeed, KVSignalStretchFactoryHits, ::testing::ValuesIn (drumLoopsAt (2.0)));

INSTANTIATE_TEST_SUITE_P (TransposedPercussion, KVSignalStretchFactoryHits,
                          ::testing::ValuesIn (transposedPercussionTracks()));

/** The same slowed to 0.75: the frames after a hit then join it within its first 15 ms, so they
    must carry on at its level (a scaled hit that kept a sampler's course left the shaker's hits
    up to 4.2 dB under their source there). */
INSTANTIATE_TEST_SUITE_P (SlowTransposedPercussion, KVSignalStretchFactoryHits,
                          ::testing::ValuesIn (transposedPercussionTracks (0.75)));

INSTANTIATE_TEST_SUITE_P (TransposedPercussion, KVSignalStretchPercussionHits,
                          ::testing::ValuesIn (transposedPercussionTracks()));
INSTANTIATE_TEST_SUITE_P (SlowTransposedPercussion, KVSignalStretchPercussionHits,
                          ::testing::ValuesIn (transposedPercussionTracks (0.75)));
