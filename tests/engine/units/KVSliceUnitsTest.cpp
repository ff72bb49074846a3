/*
 * Checks the slice units of a track's chain (rearrange, reverse, density, volume and pitch) by
 * rendering through a TestChain and by reading the slice records in its map. The test source's
 * default signal returns the frame number, so an output sample tells which file frame was read,
 * and a blend of two frames gives the crossfade position. Renders that enter the chain at the
 * rearrange or density unit need the map's current slice set by hand first. The pitch unit stands
 * beside the chain, so its tests look at stored pitches and never at audio. The dice tests mostly
 * reseed the generator and roll again on the same chain, so each roll starts from the slices the
 * last one left.
 */
#include "tests/engine/units/EngineTestChain.h"
#include "tests/engine/units/UnitTestAccess.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using KVTest::TestChain;

namespace
{
// Inverts a linear crossfade: for x = a + t * (b - a) it returns t, so 0 means all a and 1 means
// all b. a and b must differ.
double fractionBetween (double x, double a, double b)
{
    return (x - a) / (b - a);
}
} // namespace

//==============================================================================
TEST (KVRearrangeUnit, ReadsTheTargetSliceInThePlayingSlicesPlace)
{
    // Slice 3 covers frames 3000 to 3999, so position 3200 is 200 frames in, and the same offset
    // in target slice 7 is frame 7200.
    TestChain chain;
    chain.rearrange.setSlice (3, 7);
    chain.map().currentSlice = 3;
    const auto out = chain.render (chain.rearrange, 3200, 3);
    EXPECT_FLOAT_EQ (out[0], 7200.0f);
    EXPECT_FLOAT_EQ (out[2], 7202.0f);
}

TEST (KVRearrangeUnit, ASliceThatPlaysFromTheLoopStartLeadsInFromTheFramesBeforeTheSegment)
{
    // A file two loops long: segment 0 is preceded by the file's end (the file loops), segment 1 by
    // the end of segment 0. The loop's own end would lead into neither.
    struct Case
    {
        uint8_t segment;
        // The file frame expected at the first of the 64 samples that lead into slice 5.
        float firstLeadIn;
    };

    // Slice 0 of segment 0 starts at file frame 0, and 64 frames earlier wraps to 32000 - 64 =
    // 31936. Segment 1 starts at 16000, which gives 15936. Taking the loop's own end would swap
    // the two numbers, so the pair of cases tells the two rules apart.
    for (auto c : { Case{ 0, 31936.0f }, Case{ 1, 15936.0f } })
    {
        TestChain chain;
        chain.map().fileLength = 32000;
        chain.source.length = 32000;
        chain.map().segment = c.segment;
        chain.rearrange.setSlice (5, 0);
        chain.map().currentSlice = 5;
        // 4936 is 64 frames before slice 5 begins at 5000, so the whole render is lead-in and
        // stops just short of the slice itself.
        const auto out = chain.render (chain.rearrange, 4936, 64);
        EXPECT_FLOAT_EQ (out[0], c.firstLeadIn) << "segment " << (int)c.segment;
        EXPECT_FLOAT_EQ (out[63], c.firstLeadIn + 63.0f) << "segment " << (int)c.segment;
        // The source wraps negative positions itself, so a read at -64 would still sound right.
        // Only the lowest requested position shows whether the wrap was done before the source was
        // asked.
        EXPECT_GE (chain.source.lowestRead, 0);
    }
}

// Setting a slice or a lock is silent, while each reset notifies once, which makes two updates
// after the two resets. The first reset leaves the lock standing, since its argument decides
// whether locks go too.
TEST (KVRearrangeUnit, ResetRestoresOwnTargetsAndOptionallyTheLocks)
{
    TestChain chain;
    KVTest::UnitListener listener;
    chain.rearrange.getListeners().add (&listener);
    chain.rearrange.setSlice (2, 9);
    chain.rearrange.setSliceLocked (2, true);
    EXPECT_EQ (listener.updates, 0);

    chain.rearrange.reset (false);
    EXPECT_EQ (chain.rearrange.getSlice (2), 2);
    EXPECT_TRUE (chain.rearrange.isSliceLocked (2));
    chain.rearrange.reset (true);
    EXPECT_FALSE (chain.rearrange.isSliceLocked (2));
    EXPECT_EQ (listener.updates, 2);
    // The listener is declared after the chain and so is destroyed before it. Removing it here
    // keeps the unit from holding a pointer to a dead object.
    chain.rearrange.getListeners().remove (&listener);
}

// With the rearrange dice fixed, its value is the number of slices to move, here 5 of 16. The
// slices are not reset between seeds, so the count must come out at 5 whatever the previous roll
// left moved.
TEST (KVRearrangeUnit, DiceRearrangesExactlyTheDrawnCountOverManySeeds)
{
    TestChain chain;
    chain.dice.track (0).setFixed (KVUnitType::rearrange, true);
    chain.dice.track (0).setValue (KVUnitType::rearrange, 5);

    for (int seed = 0; seed < 200; ++seed)
    {
        chain.dice.getRandom().setSeed (seed);
        chain.rearrange.randomize (nullptr);
        int moved = 0;

        for (int i = 0; i < 16; ++i)
        {
            const auto t = chain.rearrange.getSlice ((uint8_t)i);
            ASSERT_LT (t, 16);
            // A slice given its own index as target would not count as moved, so an exact 5 also
            // means that no picked slice was sent to itself.
            moved += t != i ? 1 : 0;
        }

        ASSERT_EQ (moved, 5) << seed;
    }
}

TEST (KVRearrangeUnit, DiceWithOneSliceChangesNothing)
{
    // One slice of 16000 frames keeps the loop as long as the default sixteen of 1000 but leaves
    // no other slice to swap with. The roll must then return without notifying.
    TestChain chain (16000, 1, 0);
    KVTest::UnitListener listener;
    chain.rearrange.getListeners().add (&listener);
    chain.rearrange.randomize (nullptr);
    EXPECT_EQ (chain.rearrange.getSlice (0), 0);
    EXPECT_EQ (listener.updates, 0);
    chain.rearrange.getListeners().remove (&listener);
}

TEST (KVRearrangeUnit, LockedRearrangedSlicesCountTowardsTheDrawnNumber)
{
    // Slices 1 and 4 are locked away from their own places and already make up the fixed count of
    // 2. Nothing is left to draw, so the unlocked slice 9 goes back from 3 to 9.
    TestChain chain;
    chain.dice.track (0).setFixed (KVUnitType::rearrange, true);
    chain.dice.track (0).setValue (KVUnitType::rearrange, 2);
    chain.rearrange.setSlice (1, 5);
    chain.rearrange.setSlice (4, 0);
    chain.rearrange.setSlice (9, 3);
    chain.rearrange.setSliceLocked (1, true);
    chain.rearrange.setSliceLocked (4, true);
    chain.rearrange.randomize (nullptr);

    EXPECT_EQ (chain.rearrange.getSlice (1), 5);
    EXPECT_EQ (chain.rearrange.getSlice (4), 0);

    for (int i = 0; i < 16; ++i)
        if (i != 1 && i != 4)
            EXPECT_EQ (chain.rearrange.getSlice ((uint8_t)i), i);
}

// A roll given a target writes there only: the live targets stay put and no listener hears of it.
TEST (KVRearrangeUnit, DiceIntoATargetLeavesTheLiveSlicesAlone)
{
    TestChain chain;
    KVTest::UnitListener listener;
    chain.rearrange.getListeners().add (&listener);
    chain.dice.track (0).setFixed (KVUnitType::rearrange, true);
    // A count of 16 takes in every slice, so none of the stored targets may equal its own index.
    chain.dice.track (0).setValue (KVUnitType::rearrange, 16);
    auto stored = KVPlayheadTrackBase::defaultSlices();
    chain.rearrange.randomize (&stored);

    int moved = 0;
    for (int i = 0; i < 16; ++i)
    {
        moved += stored[(size_t)i].target != i ? 1 : 0;
        EXPECT_EQ (chain.rearrange.getSlice ((uint8_t)i), i);
    }

    EXPECT_EQ (moved, 16);
    EXPECT_EQ (listener.updates, 0);
    // A roll into stored slices still leaves a full-length fade pending in the morphing unit.
    EXPECT_EQ (KVUnitTestAccess::pendingCount (chain.morph), KVMorphingUnit::fadeLength);
    chain.rearrange.getListeners().remove (&listener);
}

//==============================================================================
TEST (KVReverseUnit, PlaysTheSliceBackwardsFromItsEnd)
{
    // Slice 2 covers frames 2000 to 2999, so offset j into it must read frame 2999 - j.
    TestChain chain;
    chain.reverse.setSlice (2, true);
    const auto out = chain.render (chain.morph, 2000, 128);

    for (int j = 0; j < 128; ++j)
        ASSERT_FLOAT_EQ (out[(size_t)j], 2999.0f - (float)j);

    // This render jumps from 2128 to 2500 instead of carrying on. Offset 500 gives 2999 - 500 =
    // 2499, so the frame follows from the position in the slice and not from how much has been
    // rendered.
    const auto later = chain.render (chain.morph, 2500, 10);
    EXPECT_FLOAT_EQ (later[0], 2499.0f);
}

TEST (KVReverseUnit, AReversedFirstSliceNeverReadsBeforeTheFileStart)
{
    TestChain chain;
    chain.reverse.setSlice (0, true);
    // The span runs 200 frames up to the loop end at 16000 and 200 past it, and so covers the
    // change into reversed slice 0. The source would hide a negative position by wrapping it,
    // hence the check on the lowest read.
    chain.render (chain.morph, 15800, 400);
    EXPECT_GE (chain.source.lowestRead, 0);
}

// Locked slices keep their state but count towards the total: slice 3 stays reversed and is one of
// the 2 to 6, while slice 8 must stay forward.
TEST (KVReverseUnit, DiceReversesTheDrawnCountAndKeepsLockedSlices)
{
    TestChain chain;
    chain.dice.track (0).setRange (KVUnitType::reverse, { 2, 6 });
    chain.reverse.setSlice (3, true);
    chain.reverse.setSliceLocked (3, true);
    chain.reverse.setSliceLocked (8, true);

    for (int seed = 0; seed < 200; ++seed)
    {
        chain.dice.getRandom().setSeed (seed);
        chain.reverse.randomize (nullptr);
        int reversed = 0;

        for (int i = 0; i < 16; ++i)
            reversed += chain.reverse.getSlice ((uint8_t)i) ? 1 : 0;

        ASSERT_TRUE (chain.reverse.getSlice (3));
        ASSERT_FALSE (chain.reverse.getSlice (8));
        ASSERT_GE (reversed, 2);
        ASSERT_LE (reversed, 6);
    }
}

//==============================================================================
TEST (KVDensityUnit, RepeatsTheSliceStartWithCrossfadesAtEveryRepeat)
{
    // A slice of 1001 frames at density 1 (two repeats): each part is 501 frames.
    TestChain chain (1001, 16);
    // The odd length shows the rounding: 1001 / 2 goes up to 501. Slice 2 starts at 2 * 1001 =
    // 2002, and the fade of 64 frames before the repeat at 501 begins at 437. The second part
    // would end at 1002, one past the slice, so its fade from 938 is cut after 63 frames and stops
    // at 62/64.
    chain.density.setSlice (2, 1);
    chain.map().currentSlice = 2;
    const auto out = chain.render (chain.density, 2002, 1001);

    for (int o = 0; o < 437; ++o)
        ASSERT_FLOAT_EQ (out[(size_t)o], 2002.0f + (float)o);

    // The first repeat fades into the 64 frames that lead into the slice start.
    for (int o = 437; o < 501; ++o)
        EXPECT_NEAR (fractionBetween (out[(size_t)o], 2002.0 + o, 1501.0 + o), (o - 437) / 64.0, 1e-3) << o;

    // The second repeat replays from the slice start ...
    for (int o = 501; o < 938; ++o)
        ASSERT_FLOAT_EQ (out[(size_t)o], 2002.0f + (float)(o - 501));

    // ... and fades into the slice's own continuation towards its end.
    for (int o = 938; o < 1001; ++o)
        EXPECT_NEAR (fractionBetween (out[(size_t)o], 1501.0 + o, 2002.0 + o), (o - 938) / 64.0, 1e-3) << o;
}

TEST (KVDensityUnit, RepeatsOfTheFirstSliceLeadInFromTheFramesBeforeTheSegment)
{
    // Segment 0 of a file two loops long: the frames before the first slice are the file's end.
    TestChain chain;
    // Each part is 500 frames, so the fade starts at 436. The frame that leads into frame 0 at
    // offset o is 32000 - (500 - o) = 31500 + o; a lead-in taken from the loop's end would give
    // 15500 + o instead.
    chain.map().fileLength = 32000;
    chain.source.length = 32000;
    chain.density.setSlice (0, 1);
    chain.map().currentSlice = 0;
    const auto out = chain.render (chain.density, 0, 500);

    for (int o = 436; o < 500; ++o)
        EXPECT_NEAR (fractionBetween (out[(size_t)o], o, 31500.0 + o), (o - 436) / 64.0, 1e-3) << o;
}

TEST (KVDensityUnit, RepeatPointsFollowTheDensityFactors)
{
    struct Case
    {
        uint8_t density;
        int repeats;
    };

    // Density is an index into repeat counts and not a count itself: 1 to 5 stand for 2, 3, 4, 6
    // and 8 repeats.
    for (auto c : { Case{ 1, 2 }, Case{ 2, 3 }, Case{ 3, 4 }, Case{ 4, 6 }, Case{ 5, 8 } })
    {
        TestChain chain (4800, 4, 3);
        chain.density.setSlice (1, c.density);
        chain.map().currentSlice = 1;
        const auto out = chain.render (chain.density, 4800, 4800);
        // 4800 divides evenly by every count used, so no part is rounded. Density 2, for instance,
        // has parts of 1600 frames, and outputs 1, 1601 and 3201 must all read frame 4801, the
        // second frame of slice 1.
        const int part = 4800 / c.repeats;

        // Just after each repeat point the slice starts over.
        for (int r = 0; r < c.repeats; ++r)
            EXPECT_FLOAT_EQ (out[(size_t)(r * part + 1)], 4801.0f) << (int)c.density << " " << r;
    }
}

TEST (KVDensityUnit, OutOfRangeDensityValuesAreClampedAndNeverReadOutOfBounds)
{
    TestChain chain;
    // The setter clamps what it stores. The value 250 below goes straight into the map and so
    // misses that clamp, which means the render has to limit it to 5 as well.
    chain.density.setSlice (1, 200);
    EXPECT_EQ (chain.density.getSlice (1), 5);
    chain.map().slices[2].density = 250; // as a damaged map record could leave it
    chain.map().currentSlice = 2;
    const auto out = chain.render (chain.density, 2000, 1000);
    EXPECT_FLOAT_EQ (out[1], 2001.0f);
    EXPECT_FLOAT_EQ (out[126], 2001.0f); // eight repeats of 125 frames
}

TEST (KVDensityUnit, DiceGivesTheConfiguredSliceCountAndKeepsLockedSlices)
{
    TestChain chain;
    auto& settings = chain.dice.track (0);
    // The 3 dense slices include locked slice 5, so each roll must give a density to exactly 2
    // others.
    settings.setDensitySlices (3);
    chain.density.setSlice (5, 2);
    chain.density.setSliceLocked (5, true);

    for (int seed = 0; seed < 200; ++seed)
    {
        chain.dice.getRandom().setSeed (seed);
        chain.density.randomize (nullptr);
        int dense = 0;

        for (int i = 0; i < 16; ++i)
        {
            const auto d = chain.density.getSlice ((uint8_t)i);

            if (i != 5 && d != 0)
            {
                ++dense;
                ASSERT_GE (d, 1);
                // No density range is set in this test, so 1 to 3 is the range the dice settings
                // start with.
                ASSERT_LE (d, 3);
            }
        }

        ASSERT_EQ (chain.density.getSlice (5), 2);
        ASSERT_EQ (dense, 2) << seed;
    }
}

//==============================================================================
TEST (KVVolumeUnit, RampsOver32SamplesFromEachSliceBoundary)
{
    TestChain chain;
    // A constant input of 1 makes each output sample equal to the gain.
    chain.source.signal = [] (int64_t) { return 1.0f; };
    chain.volume.setSlice (1, 45);
    chain.render (chain.volume, 0, 500); // the gain settles at slice 0's 0.9
    // Carries on at 500, where the last render stopped, so slice 1 begins at output index 500.
    const auto out = chain.render (chain.volume, 500, 1000);

    for (int i = 0; i < 500; ++i)
        ASSERT_NEAR (out[(size_t)i], 0.9f, 1e-6);

    for (int j = 0; j < 32; ++j)
    {
        const auto v = out[(size_t)(500 + j)];
        // The ramp moves on its very first sample: j = 0 gives 0.9 - 0.45 / 32, about 0.886, and j
        // = 31 lands on 0.45.
        EXPECT_NEAR (v, 0.9 - 0.45 * (j + 1) / 32.0, 1e-5) << j;
    }

    for (int i = 532; i < 1000; ++i)
        ASSERT_NEAR (out[(size_t)i], 0.45f, 1e-6);
}

TEST (KVVolumeUnit, FullVolumeLeavesTheAudioBitIdentical)
{
    TestChain chain;
    chain.source.signal = [] (int64_t f) { return std::sin ((float)f * 0.01f) * 0.7f; };

    for (uint8_t i = 0; i < 16; ++i)
        chain.volume.setSlice (i, 100);

    // The morphing unit feeds the volume unit, so its output is what the volume unit received. The
    // vectors are compared exactly and from frame 0 with no settling render before, so even the
    // first samples may not be scaled.
    const auto withVolume = chain.render (chain.volume, 0, 16000);
    const auto without = chain.render (chain.morph, 0, 16000);
    EXPECT_EQ (withVolume, without);
}

TEST (KVVolumeUnit, DiceStaysWithinTheRangeAndKeepsLockedSlices)
{
    TestChain chain;
    chain.dice.track (0).setRange (KVUnitType::volume, { 30, 60 });
    // 99 lies outside the range of 30 to 60, so a roll that touched the locked slice would show.
    chain.volume.setSlice (4, 99);
    chain.volume.setSliceLocked (4, true);

    for (int seed = 0; seed < 100; ++seed)
    {
        chain.dice.getRandom().setSeed (seed);
        chain.volume.randomize (nullptr);

        for (uint8_t i = 0; i < 16; ++i)
        {
            if (i == 4)
                ASSERT_EQ (chain.volume.getSlice (i), 99);
            else
                ASSERT_TRUE (chain.volume.getSlice (i) >= 30 && chain.volume.getSlice (i) <= 60);
        }
    }

    // A fixed roll writes the set value instead of drawing one. No value was set here, so the
    // default of 90 is written, although it lies outside the range of 30 to 60.
    chain.dice.track (0).setFixed (KVUnitType::volume, true);
    chain.volume.randomize (nullptr);
    EXPECT_EQ (chain.volume.getSlice (0), 90);
}

TEST (KVVolumeUnit, DiceOnAnotherThreadSeesOnlyWholeRangesWhileTheSettingsChange)
{
    // The loop-end dice run on the audio thread while the message thread edits the track's dice.
    // A roll loads each range once, so every value lies in the range before or after an edit; a
    // torn range (one end of each) would let values fall between the two.
    TestChain chain;
    auto& settings = chain.dice.track (0);
    // The two ranges leave a gap from 21 to 59. A start of 10 paired with an end of 90 would let a
    // draw such as 40 through, which neither range contains.
    const juce::Range<int> low (10, 20), high (60, 90);
    settings.setRange (KVUnitType::volume, low);
    // Some of the edits below turn fixed dice on, and those rolls write this value. As 15 lies in
    // the low range, they are not counted as strays.
    settings.setValue (KVUnitType::volume, 15);

    std::atomic<bool> stop{ false };
    std::atomic<int> rolls{ 0 }, strays{ 0 };
    std::thread audio (
        [&]
        {
            // The roller writes to slices of its own, so only the settings are shared with the
            // editing thread. The default volume of 90 is the top of the high range, so a slice
            // that a roll leaves unwritten does not count as a stray either.
            auto stored = KVPlayheadTrackBase::defaultSlices();

            while (!stop.load())
            {
                chain.volume.randomize (&stored);

                for (int i = 0; i < chain.map().usedSlices(); ++i)
                {
                    const int v = stored[(size_t)i].volume;
                    const auto within = [v] (juce::Range<int> r) { return v >= r.getStart() && v <= r.getEnd(); };
                    if (!within (low) && !within (high))
                        ++strays;
                }

                ++rolls;
            }
        });

    // The edits run until the roller has overlapped them 500 times, however late a busy machine
    // schedules it; a bound on the edits alone let them all finish before its first roll.
    for (int i = 0; i < 20000 || rolls.load() < 500; ++i)
    {
        // The edits repeat with different periods, so the settings meet in shifting combinations
        // instead of changing in step.
        settings.setRange (KVUnitType::volume, i % 2 == 0 ? high : low);
        settings.setFixed (KVUnitType::volume, i % 7 == 0);
        settings.setActive (kvSliceUnits[i % 5], i % 3 != 0);
        settings.setLocked (i % 11 == 0);
        settings.setInfinityActive (i % 13 == 0);
        settings.setInfinityFactor ((uint8_t)(1 + i % 4));
        settings.setDensitySlices ((uint8_t)(1 + i % 5));
        chain.dice.setRangeMin (KVUnitType::rearrange, i % 4, false, false);
        chain.dice.setRangeMax (KVUnitType::reverse, 4 + i % 4, false, false);
    }

    // The flag has to be set before the join, or the roller would never leave its loop. The join
    // in turn comes before the final counts are read.
    stop = true;
    audio.join();
    EXPECT_GE (rolls.load(), 500);
    EXPECT_EQ (strays.load(), 0);
}

//==============================================================================
struct SnapCase
{
    uint16_t scale;
    // The pitch both slices start with, and the one the unlocked slice must end on. The locked
    // slice keeps the first.
    int pitch, expected;
};

class KVPitchSnap : public ::testing::TestWithParam<SnapCase>
{
};

TEST_P (KVPitchSnap, ChoosingAScaleMovesUnlockedPitchesToTheNearestDegreeUpwardFirst)
{
    const auto c = GetParam();
    TestChain chain;
    // Choosing the scale that is already current does nothing, so the test has to start from a
    // different id: 2 when the case asks for 1, otherwise 1.
    chain.map().pitchScale = c.scale == 1 ? 2 : 1;
    chain.pitch.setSlice (0, (signed char)c.pitch);
    chain.pitch.setSlice (1, (signed char)c.pitch);
    chain.pitch.setSliceLocked (1, true);
    chain.pitch.setPitchScale (c.scale, true);
    EXPECT_EQ (chain.pitch.getSlice (0), c.expected);
    EXPECT_EQ (chain.pitch.getSlice (1), c.pitch);
}

// Degrees repeat in each octave, below zero too. In scale 29, for example, 7 and 11 also stand at
// -5 and -1, so -3 is two steps from both and goes up to -1. In scale 42, pitch 1 is nearer to 0
// than to 4 and goes down.
INSTANTIATE_TEST_SUITE_P (Scales, KVPitchSnap,
                          ::testing::Values (SnapCase{ 1, 5, 5 },      // chromatic accepts all
                                             SnapCase{ 42, 2, 4 },     // major triad: up first
                                             SnapCase{ 42, 1, 0 },     //
                                             SnapCase{ 42, 12, 12 },   //
                                             SnapCase{ 42, -11, -12 }, //
                                             SnapCase{ 3, 11, 11 },    // major keeps 11
                                             SnapCase{ 4, 11, 12 },    // minor: 12 before 10
                                             SnapCase{ 67, -11, -12 }, //
                                             SnapCase{ 48, 2, 3 },     // diminished 0 3 6 9
                                             SnapCase{ 29, -3, -1 })); // Chinese 0 4 6 7 11

TEST (KVPitchUnit, DiceSnapsWithCandidatesClampedIntoTheRange)
{
    // Scale 0 4 7 within -3..3: every drawn pitch ends on 0; down to -5 a drawn -3 ends on -5.
    struct Case
    {
        int lo, hi;
        // Each pitch that can come out. The test checks that nothing else appears, not that each
        // of them does.
        std::set<int> allowed;
    };

    // In the first two cases a drawn 3 is one step from 4, but 4 lies beyond the range, so it must
    // end on 0. In the second, -3 is two steps from -5 (degree 7 an octave down) and three from 0.
    for (const auto& c : { Case{ -3, 3, { 0 } }, Case{ -5, 3, { 0, -5 } }, Case{ 4, 4, { 4 } } })
    {
        TestChain chain;
        chain.map().pitchScale = 42;
        chain.dice.track (0).setRange (KVUnitType::pitch, { c.lo, c.hi });

        for (int seed = 0; seed < 50; ++seed)
        {
            chain.dice.getRandom().setSeed (seed);
            chain.pitch.randomize (nullptr);

            for (uint8_t i = 0; i < 16; ++i)
                ASSERT_EQ (c.allowed.count (chain.pitch.getSlice (i)), 1u) << (int)chain.pitch.getSlice (i);
        }
    }
}

TEST (KVPitchUnit, DiceSnapsDrawnPitchesOntoTheScaleWithinTheRange)
{
    TestChain chain;
    chain.map().pitchScale = 42;
    chain.dice.track (0).setRange (KVUnitType::pitch, { -5, 3 });
    // Pitch 2 is not in scale 42, so the locked slice shows that a lock holds back the snapping as
    // well as the draw.
    chain.pitch.setSlice (6, 2);
    chain.pitch.setSliceLocked (6, true);

    for (int seed = 0; seed < 200; ++seed)
    {
        chain.dice.getRandom().setSeed (seed);
        chain.pitch.randomize (nullptr);

        for (uint8_t i = 0; i < 16; ++i)
        {
            const int p = chain.pitch.getSlice (i);

            if (i == 6)
                ASSERT_EQ (p, 2);
            else
                ASSERT_TRUE (p == 0 || p == -5) << p;
        }
    }
}

TEST (KVPitchUnit, FixedDiceWritesTheValueWithoutSnapping)
{
    TestChain chain;
    chain.map().pitchScale = 42;
    chain.dice.track (0).setFixed (KVUnitType::pitch, true);
    // Snapping would take 2 up to 4 in this scale, so a stored 2 shows that the step was left out.
    chain.dice.track (0).setValue (KVUnitType::pitch, 2);
    chain.pitch.randomize (nullptr);
    EXPECT_EQ (chain.pitch.getSlice (0), 2);
}

TEST (KVPitchUnit, ARangeOffTheScaleSkipsSnapping)
{
    TestChain chain;
    chain.map().pitchScale = 42; // 0 4 7
    // Neither 1 nor 2 is a degree of 0 4 7, so there is nothing within the range to snap to and
    // the drawn pitch stays.
    chain.dice.track (0).setRange (KVUnitType::pitch, { 1, 2 });

    for (int seed = 0; seed < 20; ++seed)
    {
        chain.dice.getRandom().setSeed (seed);
        chain.pitch.randomize (nullptr);
        const int p = chain.pitch.getSlice (0);
        ASSERT_TRUE (p == 1 || p == 2);
    }
}

TEST (KVPitchUnit, ScaleChangeSnapsUnlockedSlicesAndPostsTheNewId)
{
    TestChain chain;
    KVTest::UnitListener listener;
    chain.pitch.getListeners().add (&listener);
    uint16_t announced = 0;
    chain.pitch.setOnScaleChanged ([&announced] (uint16_t id) { announced = id; });
    chain.pitch.setSlice (0, 2);
    chain.pitch.setSlice (1, 1);
    // In scale 42 an unlocked pitch 1 would go to 0, so slice 1 staying at 1 is the lock's doing.
    chain.pitch.setSliceLocked (1, true);

    chain.pitch.setPitchScale (4, true); // the current id: nothing happens
    EXPECT_EQ (listener.updates, 0);

    chain.pitch.setPitchScale (42, true);
    EXPECT_EQ (chain.map().pitchScale, 42);
    EXPECT_EQ (chain.pitch.getSlice (0), 4);
    EXPECT_EQ (chain.pitch.getSlice (1), 1);
    EXPECT_EQ (listener.updates, 1);
    EXPECT_EQ (announced, 0); // posted, not called at once
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return announced == 42; }));

    // With false only the scale id changes: no pitch is fitted and no listener is told.
    chain.pitch.setPitchScale (43, false);
    EXPECT_EQ (chain.pitch.getSlice (0), 4);
    EXPECT_EQ (listener.updates, 1);

    // An id past the end of the table is clamped to the last one, 67.
    chain.pitch.setPitchScale (500, false);
    EXPECT_EQ (chain.map().pitchScale, 67);
    chain.pitch.getListeners().remove (&listener);
}

// Fit to scale moves the unlocked pitches of the track's slices, and no slice past its count; a
// track with no slices keeps every pitch. Each fit notifies once, also when nothing moved.
TEST (KVPitchUnit, FitToScaleMovesTheUnlockedPitchesOfTheTracksSlicesAndAlwaysNotifies)
{
    // A scale holding 0 and 2 but not 1: pitch 1 goes up (the higher of two as near), 12 stays.
    int id = 1;
    // The scale is looked up by what it holds and not by id, so the test does not depend on the
    // table's order. The search ends only because at least one scale matches.
    const auto wanted = [] (const auto& s) { return s.contains (0) && s.contains (2) && !s.contains (1); };
    while (!wanted (KVGlobal::getPitchScale ((uint16_t)id)))
        ++id;

    struct Case
    {
        int sliceCount;
        // The last slice index the fit may reach: the slice count held within 0 to 64, less one. A
        // count of 99 therefore gives 63, and -5 gives none.
        int lastFitted; // -1: none
    };
    for (const auto c : { Case{ 16, 15 }, Case{ 3, 2 }, Case{ 64, 63 }, Case{ 0, -1 }, Case{ -5, -1 }, Case{ 99, 63 } })
    {
        TestChain chain;
        chain.map().pitchScale = (uint16_t)id;
        chain.map().sliceCount = c.sliceCount;
        // All 64 records get the off-scale pitch, whatever the count, so a fit that ran past the
        // count would show.
        for (uint8_t i = 0; i < 64; ++i)
            chain.pitch.setSlice (i, 1);
        chain.pitch.setSlice (1, 12);
        chain.pitch.setSliceLocked (2, true);
        KVTest::UnitListener listener;
        chain.pitch.getListeners().add (&listener);

        chain.pitch.fitToScale();

        for (uint8_t i = 0; i < 64; ++i)
        {
            // Slice 1 already sits on the scale and slice 2 is locked, so neither moves in any
            // case. With a count of 3 that leaves slice 0 as the only one to change.
            const auto expected = i == 1 ? 12 : (i != 2 && i <= c.lastFitted ? 2 : 1);
            EXPECT_EQ (chain.pitch.getSlice (i), expected) << "slice " << (int)i << " of " << c.sliceCount;
        }
        EXPECT_EQ (listener.updates, 1) << c.sliceCount;
        chain.pitch.getListeners().remove (&listener);
    }
}

TEST (KVPitchUnit, AScaleChangeOnTheAudioThreadAllocatesNothingAndIsAnnouncedOnTheMessageThread)
{
    // Host MIDI changes the scale on the audio thread; the message thread hears the last id once.
    TestChain chain;
    std::vector<std::pair<uint16_t, bool>> announced;
    chain.pitch.setOnScaleChanged (
        [&] (uint16_t id)
        { announced.emplace_back (id, juce::MessageManager::getInstance()->isThisTheMessageThread()); });

    // Starts at 1 so that the check for 0 passes only if the thread really stored its count.
    size_t allocations = 1;
    std::thread audio (
        [&]
        {
            // Created inside the thread, so that starting the thread is not counted.
            KVTest::AllocationCounter counter;
            chain.pitch.setPitchScale (20, true);
            // A second change before the message loop runs replaces the first announcement, so 31
            // is heard and 20 is not.
            chain.pitch.setPitchScale (31, true);
            allocations = counter.count();
        });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (chain.map().pitchScale, 31);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !announced.empty(); }));
    vek::WakeUp::deliverPending(); // anything more on its way
    EXPECT_EQ (announced, (std::vector<std::pair<uint16_t, bool>>{ { 31, true } }));
}

//==============================================================================
TEST (KVSliceUnits, ResetRestoresNeutralValuesOfTheUsedSlices)
{
    TestChain chain;
    chain.reverse.setSlice (3, true);
    chain.density.setSlice (3, 4);
    chain.volume.setSlice (3, 12);
    chain.pitch.setSlice (3, -7);
    chain.map().slices[20].volume = 5; // beyond the used slices

    // The comparison below takes in the whole slice record, so every unit has to put back its
    // share first.
    for (KVDiceUnit* u : std::initializer_list<KVDiceUnit*>{ &chain.rearrange, &chain.reverse, &chain.density,
                                                             &chain.volume, &chain.pitch })
        u->reset (true);

    EXPECT_EQ (chain.map().slices[3], KVPlayheadTrackBase::defaultSlice (3));
    EXPECT_EQ (chain.map().slices[20].volume, 5);
}

TEST (KVSliceUnits, SliceAndLockIndicesOf64AndAboveAreIgnored)
{
    TestChain chain;
    const auto before = chain.map().slices;

    // If an index were wrapped into 0 to 63 instead of being ignored, 64 would hit slice 0, 100
    // slice 36 and 255 slice 63. The comparison with the earlier records would reveal each of
    // them.
    for (int i : { 64, 100, 255 })
    {
        const auto s = (uint8_t)i;
        chain.rearrange.setSlice (s, 3);
        chain.volume.setSlice (s, 3);
        chain.pitch.setSlice (s, 3);
        chain.volume.setSliceLocked (s, true);
        EXPECT_FALSE (chain.volume.isSliceLocked (s));
        EXPECT_EQ (chain.rearrange.getSlice (s), 0);
    }

    EXPECT_EQ (chain.map().slices, before);
}

TEST (KVSliceUnits, ResetLockedSlicesClearsTheUsedLocks)
{
    TestChain chain;
    KVTest::UnitListener listener;
    chain.density.getListeners().add (&listener);
    chain.density.setSliceLocked (0, true);
    chain.density.setSliceLocked (15, true);
    chain.density.resetLockedSlices (false);
    EXPECT_FALSE (chain.density.isSliceLocked (0));
    EXPECT_FALSE (chain.density.isSliceLocked (15));
    EXPECT_EQ (listener.updates, 0);
    // The locks are already gone by now, so the notification depends on the argument and not on
    // whether a lock was cleared.
    chain.density.resetLockedSlices (true);
    EXPECT_EQ (listener.updates, 1);
    chain.density.getListeners().remove (&listener);
}

namespace
{
/** Runs every unit's dice ten times on a thread of its own; returns that thread's allocations. */
std::size_t allocationsOfDiceOnAnotherThread (TestChain& chain, KVDiceUnit::Slices* target)
{
    // A nonzero start makes the callers' check for 0 fail unless the thread stores its own count.
    // A null target rolls the live slices.
    std::size_t allocations = 1;

    std::thread audio (
        [&]
        {
            KVTest::AllocationCounter counter;

            for (int seed = 0; seed < 10; ++seed)
                for (KVDiceUnit* u : std::initializer_list<KVDiceUnit*>{ &chain.rearrange, &chain.reverse,
                                                                         &chain.density, &chain.volume, &chain.pitch })
                    u->randomize (target);

            allocations = counter.count();
        });
    audio.join();
    return allocations;
}
} // namespace

TEST (KVSliceUnits, DiceIntoStoredSlicesOnAnotherThreadAllocatesNothing)
{
    TestChain chain;
    auto stored = KVPlayheadTrackBase::defaultSlices();
    EXPECT_EQ (allocationsOfDiceOnAnotherThread (chain, &stored), 0u);
}

TEST (KVSliceUnits, LiveDiceOnAnotherThreadAllocatesNothing)
{
    TestChain chain;
    // Plays a little first, so the dice meet a chain that has already rendered.
    chain.render (chain.morph, 0, 100);
    EXPECT_EQ (allocationsOfDiceOnAnotherThread (chain, nullptr), 0u);
    vek::WakeUp::deliverPending(); // what the dice announced
}

TEST (KVSliceUnits, DiceNeverTouchLockedSlicesAndStayWithinTheirRangesOverManySeeds)
{
    TestChain chain;
    // A generator of its own with a fixed seed makes the random setups repeatable and keeps them
    // apart from the dice's generator, which is reseeded for every round.
    juce::Random setup (7);
    auto& settings = chain.dice.track (0);

    for (int seed = 0; seed < 300; ++seed)
    {
        for (const auto u : kvSliceUnits)
        {
            const auto& limits = settings.getLimits()[(size_t)kvIndex (u)];
            // nextInt leaves out the end of its range, so the + 1 lets the upper limit itself be
            // drawn. The two draws come in no order, hence the min and max below.
            const auto a = setup.nextInt ({ limits.getStart(), limits.getEnd() + 1 });
            const auto b = setup.nextInt ({ limits.getStart(), limits.getEnd() + 1 });
            settings.setRange (u, { std::min (a, b), std::max (a, b) });
        }

        settings.setDensitySlices ((uint8_t)setup.nextInt (17));

        for (uint8_t i = 0; i < 16; ++i)
        {
            // One draw locks or unlocks the slice in all five units, which lets the check below
            // take the volume lock as the lock of the whole slice.
            const bool lock = setup.nextInt (4) == 0;
            for (KVDiceUnit* u : std::initializer_list<KVDiceUnit*>{ &chain.rearrange, &chain.reverse, &chain.density,
                                                                     &chain.volume, &chain.pitch })
                u->setSliceLocked (i, lock);
        }

        chain.map().pitchScale = (uint16_t)(1 + setup.nextInt (67));
        // Taken after the locks are set, so that a locked slice's record can be compared as a
        // whole.
        const auto before = chain.map().slices;
        chain.dice.getRandom().setSeed (seed);

        for (KVDiceUnit* u : std::initializer_list<KVDiceUnit*>{ &chain.rearrange, &chain.reverse, &chain.density,
                                                                 &chain.volume, &chain.pitch })
            u->randomize (nullptr);

        std::array<juce::Range<int>, KVDiceTrackBase::numUnits> r;
        // The copy is indexed by unit: 0 rearrange, 1 reverse, 2 density, 3 volume, 4 pitch.
        std::copy (settings.getRecord().range.begin(), settings.getRecord().range.end(), r.begin());

        for (uint8_t i = 0; i < 16; ++i)
        {
            const auto& s = chain.map().slices[i];

            if (chain.volume.isSliceLocked (i))
            {
                ASSERT_EQ (s, before[i]) << seed << " " << (int)i;
                continue;
            }

            ASSERT_LT (s.target, 16);
            // Density 0 is allowed whatever the range, because slices that were not picked play
            // without repeats.
            ASSERT_TRUE (s.density == 0 || (s.density >= r[2].getStart() && s.density <= r[2].getEnd()));
            ASSERT_TRUE (s.volume >= r[3].getStart() && s.volume <= r[3].getEnd());
            ASSERT_TRUE (s.pitch >= r[4].getStart() && s.pitch <= r[4].getEnd());
        }

        // The counts: rearranged and reversed slices (locked ones included) never exceed the
        // range end unless the locked ones alone already do.
        int moved = 0, reversed = 0, lockedMoved = 0, lockedReversed = 0;

        for (uint8_t i = 0; i < 16; ++i)
        {
            const auto& s = chain.map().slices[i];
            moved += s.target != i;
            reversed += s.reverse;
            lockedMoved += chain.rearrange.isSliceLocked (i) && s.target != i;
            lockedReversed += chain.reverse.isSliceLocked (i) && s.reverse;
        }

        // With a range end of 2 and 3 locked slices already moved, the limit is 3, since the roll
        // may not undo them. With a range end of 5 the limit is 5, locked slices included.
        ASSERT_LE (moved, std::max (r[0].getEnd(), lockedMoved));
        ASSERT_LE (reversed, std::max (r[1].getEnd(), lockedReversed));
    }
}

TEST (KVSliceUnits, MapsWithInconsistentLengthsNeverHangOrReadOutsideTheSlices)
{
    struct Case
    {
        int sliceCount;
        uint8_t currentSlice;
        int64_t sliceLength;
    };

    // The loop and file lengths stay at 16000 frames, so the slices do not add up to the loop: 4
    // of 1000 cover a quarter of it, and 64 of 1 frame cover 64 frames. The other cases add counts
    // of 0 and 500 and current slices far past the count.
    for (auto c :
         { Case{ 4, 0, 1000 }, Case{ 0, 0, 1000 }, Case{ 500, 200, 1000 }, Case{ 16, 255, 3 }, Case{ 64, 63, 1 } })
    {
        TestChain chain;
        chain.map().sliceCount = c.sliceCount;
        chain.map().currentSlice = c.currentSlice;
        chain.map().fileSliceLength = c.sliceLength;

        for (uint8_t i = 0; i < 64; ++i)
            chain.map().slices[i] = { i, 63, true, 250, 255, -128 };

        juce::AudioBuffer<float> buffer (2, 512);

        // 40000 frames are two and a half loops, so the loop end is crossed twice. With slices of
        // 1 or 3 frames, a single block also spans many slice boundaries.
        for (int64_t pos = 0; pos < 40000; pos += 512)
        {
            chain.volume.setReadPosition (pos);
            chain.volume.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
            // Set again so that the density unit meets the bad index whatever the render through
            // the volume unit left there.
            chain.map().currentSlice = c.currentSlice;
            chain.density.setReadPosition (pos);
            chain.density.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
        }

        for (KVDiceUnit* u : std::initializer_list<KVDiceUnit*>{ &chain.rearrange, &chain.reverse, &chain.density,
                                                                 &chain.volume, &chain.pitch })
        {
            u->randomize (nullptr);
            u->reset (true);
        }

        EXPECT_GE (chain.source.lowestRead, 0);
    }
}
