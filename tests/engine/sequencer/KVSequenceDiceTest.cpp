/*
 * Checks how rolling the dice rewrites a step pattern of 16 steps by 6 tracks, whether it throws a
 * fresh sequence or remixes the hits already there. Each test sets dice settings, locks and poly
 * mode on the model, seeds the dice, rolls once per seed and compares the result with the pattern
 * before or with a range of allowed counts. A roll acts either on the model's live pattern, where
 * the recorder shows if listeners heard of it, or on a local pattern handed in. The range tests
 * need many seeds, since they also expect the ends of the ranges to turn up.
 */
#include "tests/engine/sequencer/SequencerModelFixture.h"
#include "tests/support/DiceTestAccess.h"

#include <set>

using KVTest::SequencerModelTest;

namespace
{
// Enough rolls for the rare ends of the ranges to appear: some tests below expect the lowest value
// of a table to be reached, not just respected. The seeds are fixed, so a run gives the same
// answer each time.
constexpr int manySeeds = 300;

/** Random cells and random locks from a seed of their own. */
void scatter (KVSteps& cells, KVSteps& locks, int seed, float density, float lockDensity)
{
    // The offset keeps this generator off the seeds the dice get: the callers pass 0 to 299 to
    // both, so the input is drawn from 1000 to 1299.
    juce::Random r (seed + 1000);
    for (size_t s = 0; s < 16; ++s)
        for (size_t t = 0; t < 6; ++t)
        {
            // nextFloat lies in 0 to just under 1, so a density of 0 never sets a cell. Every cell
            // is written, so whatever either grid held from an earlier seed is gone.
            cells[s][t] = r.nextFloat() < density;
            locks[s][t] = r.nextFloat() < lockDensity;
        }
}

// Counts only the tracks the caller lists, so hits on tracks that take no part in the roll do not
// blur the result.
int candidateHitsOn (const KVSteps& p, int step, const std::vector<int>& tracks)
{
    int n = 0;
    for (auto t : tracks)
        n += p[(size_t)step][(size_t)t] ? 1 : 0;
    return n;
}
} // namespace

class SequenceDiceTest : public SequencerModelTest
{
protected:
    // Seeds the dice before every roll, so a result depends on the seed, the settings and the
    // pattern, not on earlier rolls. A null target rolls the model's live pattern; otherwise the
    // given pattern is changed in place.
    void roll (KVSteps* target, int seed)
    {
        seedDice (seed);
        model.randomize (target);
    }
};

//==============================================================================
TEST_F (SequenceDiceTest, AllTracksLockedChangesNothing)
{
    // With all six tracks locked the roll has no candidate left, so in both modes the one hit
    // stays and listeners are not told.
    for (int t = 0; t < 6; ++t)
        KVDiceTestAccess::settings (model.getDice().track (t)).locked = true;
    put ({ { 1, 1 } });

    for (KVDiceMode mode : { KVDiceMode::regular, KVDiceMode::remix })
    {
        KVDiceTestAccess::settings (model.getDice()).mode = mode;
        roll (nullptr, 3);
    }

    EXPECT_EQ (hits (model.copySteps()), 1);
    EXPECT_TRUE (recorder.calls.empty());
}

TEST_F (SequenceDiceTest, TracksWithSamplesAreTheOnlyCandidates)
{
    // Tracks 1 and 3 become the only candidates. The other tests set no samples, and their
    // expectations take unlocked tracks as candidates.
    model.samples[1] = model.samples[3] = true;

    for (bool poly : { false, true })
    {
        KVSequencerModelTestAccess::polyMode (model) = poly;
        for (int seed = 0; seed < manySeeds; ++seed)
        {
            // The locks only give scatter somewhere to write: they stay local and never reach the
            // model.
            KVSteps cells{}, locks{};
            scatter (cells, locks, seed, 0.3f, 0.0f);
            const auto before = cells;

            roll (&cells, seed);

            // The tracks without samples hold scattered hits of their own, which must survive even
            // in mono, where a step otherwise gets a single hit.
            for (int t : { 0, 2, 4, 5 })
                for (size_t s = 0; s < 16; ++s)
                    ASSERT_EQ (cells[s][(size_t)t], before[s][(size_t)t]) << "track " << t << " seed " << seed;

            // At least one rather than exactly one, because poly mode may put hits on both
            // candidates of a step.
            for (int s = 0; s < 16; ++s)
                ASSERT_GE (candidateHitsOn (cells, s, { 1, 3 }), 1) << "every step gets a candidate hit";
        }
    }
}

TEST_F (SequenceDiceTest, AStoredPatternLeavesTheLiveOneAndTheListenersAlone)
{
    put ({ { 0, 0 }, { 4, 0 } });
    const auto live = model.copySteps();
    KVSteps stored{};

    roll (&stored, 1);

    EXPECT_GT (hits (stored), 0);
    EXPECT_EQ (model.copySteps(), live);
    EXPECT_TRUE (recorder.calls.empty());

    // The counterpart: the same seed on the live pattern notifies exactly once, which shows that
    // the empty list above was not due to a deaf recorder.
    roll (nullptr, 1);
    EXPECT_EQ (recorder.calls, std::vector<std::string>{ "sequence" });
}

//==============================================================================
// Locks: neither a step lock nor a dice-locked track is ever changed, in every variant.

struct VariantCase
{
    KVDiceMode mode;
    bool poly;
    int lockedTrack;
};

class SequenceDiceLockTest : public SequenceDiceTest, public ::testing::WithParamInterface<VariantCase>
{
};

TEST_P (SequenceDiceLockTest, LockedCellsAndTracksNeverChange)
{
    const auto c = GetParam();
    KVDiceTestAccess::settings (model.getDice()).mode = c.mode;
    KVSequencerModelTestAccess::polyMode (model) = c.poly;
    KVDiceTestAccess::settings (model.getDice().track (c.lockedTrack)).locked = true;

    for (int seed = 0; seed < manySeeds; ++seed)
    {
        KVSteps cells{};
        // The locks go straight into the model, where the roll reads them, while the cells stay
        // local. Even seeds give a sparse pattern and odd ones a dense one.
        scatter (cells, KVSequencerModelTestAccess::stepLocks (model), seed, seed % 2 == 0 ? 0.2f : 0.5f, 0.25f);
        KVDiceTestAccess::settings (model.getDice()).sequenceMode = kvCode<KVDiceSequenceMode> (seed % 3);
        // Runs from 0 to 6. The setting counts tracks from one, so 0 names no track, and some
        // seeds name the locked track itself: with track index 2 locked, seed 3 does. Density,
        // mode and anchor repeat every 2 * 3 * 7 = 42 seeds, so 300 seeds meet each combination at
        // least seven times.
        KVDiceTestAccess::settings (model.getDice()).sequenceAnchorTrack = (uint8_t)(seed % 7);
        const auto before = cells;

        roll (&cells, seed);

        // A cell is held by either lock alone, whether it was set or empty: a locked empty cell
        // must not gain a hit.
        for (size_t s = 0; s < 16; ++s)
            for (size_t t = 0; t < 6; ++t)
                if (model.getStepLocks()[s][t] || (int)t == c.lockedTrack)
                    ASSERT_EQ (cells[s][t], before[s][t]) << "seed " << seed << " step " << s << " track " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (Variants, SequenceDiceLockTest,
                          ::testing::Values (VariantCase{ KVDiceMode::regular, false, 2 },
                                             VariantCase{ KVDiceMode::regular, true, 0 },
                                             VariantCase{ KVDiceMode::remix, false, 5 },
                                             VariantCase{ KVDiceMode::remix, true, 3 }));

//==============================================================================
// Remix

struct RemixCase
{
    // The moves are a fifth of the hits, rounded to the nearest whole: 7 / 5 = 1.4 gives 1, 8 / 5
    // = 1.6 gives 2, and 2 / 5 = 0.4 gives none.
    int hits;
    int moves;
};

class SequenceRemixTest : public SequenceDiceTest, public ::testing::WithParamInterface<RemixCase>
{
};

TEST_P (SequenceRemixTest, PolyMovesAFifthAndKeepsTheCount)
{
    const auto c = GetParam();
    KVDiceTestAccess::settings (model.getDice()).mode = KVDiceMode::remix;
    KVSequencerModelTestAccess::polyMode (model) = true;

    for (int seed = 0; seed < 50; ++seed)
    {
        KVSteps cells{};
        // Fills track after track, so no two hits share a cell: 40 hits take all of tracks 0 and 1
        // and the first eight steps of track 2.
        for (int i = 0; i < c.hits; ++i)
            cells[(size_t)(i % 16)][(size_t)(i / 16)] = true;
        const auto before = cells;

        roll (&cells, seed);

        int changed = 0;
        for (size_t s = 0; s < 16; ++s)
            for (size_t t = 0; t < 6; ++t)
                changed += cells[s][t] != before[s][t] ? 1 : 0;

        ASSERT_EQ (hits (cells), c.hits);
        // A move changes two cells, the one it leaves and the one it lands on. The exact count
        // also rules out a hit landing on a cell another has just left, which would change fewer:
        // 40 hits with 8 moves must differ in 16 cells.
        ASSERT_EQ (changed, 2 * c.moves) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P (Counts, SequenceRemixTest,
                          ::testing::Values (RemixCase{ 2, 0 }, RemixCase{ 3, 1 }, RemixCase{ 7, 1 }, RemixCase{ 8, 2 },
                                             RemixCase{ 12, 2 }, RemixCase{ 13, 3 }, RemixCase{ 40, 8 }));

TEST_F (SequenceDiceTest, RemixWithTooFewHitsStillNotifies)
{
    KVDiceTestAccess::settings (model.getDice()).mode = KVDiceMode::remix;
    // Two hits round to no move at all, so the pattern stays as it is. The roll still counts as
    // done and notifies, unlike one with every track locked.
    put ({ { 0, 0 }, { 8, 1 } });
    const auto before = model.copySteps();

    roll (nullptr, 5);

    EXPECT_EQ (model.copySteps(), before);
    EXPECT_EQ (recorder.calls, std::vector<std::string>{ "sequence" });
}

TEST_F (SequenceDiceTest, RemixOfAnEmptyPatternThrowsAFreshOne)
{
    // There is nothing to move, so the roll falls back to a fresh sequence; in mono that means one
    // hit on each step.
    KVDiceTestAccess::settings (model.getDice()).mode = KVDiceMode::remix;
    roll (nullptr, 5);
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (candidateHitsOn (model.copySteps(), s, { 0, 1, 2, 3, 4, 5 }), 1);
}

TEST_F (SequenceDiceTest, MonoRemixMovesThreeDifferentHitsAndKeepsOneHitPerStep)
{
    KVDiceTestAccess::settings (model.getDice()).mode = KVDiceMode::remix;

    for (int seed = 0; seed < manySeeds; ++seed)
    {
        KVSteps cells{};
        for (size_t s = 0; s < 13; ++s)
            cells[s][s % 6] = true; // 13 movable hits, steps 13-15 empty
        const auto before = cells;

        roll (&cells, seed);

        int vacated = 0;
        for (size_t s = 0; s < 16; ++s)
        {
            // At most one, since a step may be left empty: three are from the start, and a moved
            // hit vacates its own.
            ASSERT_LE (candidateHitsOn (cells, (int)s, { 0, 1, 2, 3, 4, 5 }), 1) << "seed " << seed;
            for (size_t t = 0; t < 6; ++t)
                vacated += (before[s][t] && !cells[s][t]) ? 1 : 0;
        }
        // A fifth of 13 hits rounds to 3 moves. The total may fall short of 13, but by no more
        // than those three.
        ASSERT_LE (vacated, 3);
        ASSERT_LE (hits (cells), 13);
        ASSERT_GE (hits (cells), 13 - 3);
    }
}

//==============================================================================
// Fresh sequences keep within the complexity tables.

class FreshMonoTest : public SequenceDiceTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (FreshMonoTest, AnchorHitsFollowTheTable)
{
    const auto mode = GetParam();
    // The lowest and highest quota of anchor hits, indexed by mode. Only the lowest bounds the
    // result, because the random fill can give the anchor further hits beyond its quota.
    const std::array<std::pair<int, int>, 3> table{ { { 10, 15 }, { 6, 11 }, { 2, 7 } } };
    const auto [lo, hi] = table[(size_t)mode];
    KVDiceTestAccess::settings (model.getDice()).sequenceMode = kvCode<KVDiceSequenceMode> (mode);
    KVDiceTestAccess::settings (model.getDice()).sequenceAnchorTrack = 3; // track index 2
    // Leaves tracks 0 to 4 as candidates, the ones whose hits are counted per step below.
    KVDiceTestAccess::settings (model.getDice().track (5)).locked = true;

    int fewest = 16;
    for (int seed = 0; seed < manySeeds; ++seed)
    {
        KVSteps cells{};
        roll (&cells, seed);

        const auto anchorHits = hitsOf (cells, 2);
        ASSERT_GE (anchorHits, lo) << "seed " << seed;
        fewest = std::min (fewest, anchorHits);

        for (int s = 0; s < 16; ++s)
            ASSERT_EQ (candidateHitsOn (cells, s, { 0, 1, 2, 3, 4 }), 1) << "seed " << seed;
    }

    // The draw reaches the bottom of the range; the random fill only ever adds.
    EXPECT_EQ (fewest, lo);
    EXPECT_LE (lo, hi);
}

INSTANTIATE_TEST_SUITE_P (Complexities, FreshMonoTest, ::testing::Values (0, 1, 2));

TEST_F (SequenceDiceTest, FreshMonoLockedStepsKeepTheirHitAndCountForTheAnchor)
{
    KVDiceTestAccess::settings (model.getDice()).sequenceMode = KVDiceSequenceMode::subtle; // 10-15 anchor hits
    KVDiceTestAccess::settings (model.getDice()).sequenceAnchorTrack = 1;

    for (int seed = 0; seed < manySeeds; ++seed)
    {
        KVSteps cells{};
        // The locks live in the model and outlast a roll, so each seed starts from a cleared grid.
        KVSequencerModelTestAccess::stepLocks (model) = {};
        for (size_t s = 0; s < 12; ++s)
        {
            cells[s][0] = true;
            KVSequencerModelTestAccess::stepLocks (model)[s][0] = true;
        }
        // Step 15: every candidate cell locked and empty.
        KVSequencerModelTestAccess::stepLocks (model)[15].fill (true);

        roll (&cells, seed);

        for (size_t s = 0; s < 12; ++s)
            ASSERT_TRUE (cells[s][0]);
        // A step with no free cell stays empty; the rule of one hit per step gives way to the
        // locks.
        ASSERT_EQ (candidateHitsOn (cells, 15, { 0, 1, 2, 3, 4, 5 }), 0);
        // The locked anchor hits used most of the quota: at most 3 more by quota, plus random fill.
        for (size_t s = 12; s < 15; ++s)
            ASSERT_EQ (candidateHitsOn (cells, (int)s, { 0, 1, 2, 3, 4, 5 }), 1);
    }
}

// The further hits are the sum over all companions, not a count for each. Lowest and highest must
// both turn up among the seeds.
struct PolyCase
{
    int mode;
    int companions; // candidates besides the anchor
    int lo, hi;     // the table of further hits
    int holes;      // most anchor holes
};

class FreshPolyTest : public SequenceDiceTest, public ::testing::WithParamInterface<PolyCase>
{
};

TEST_P (FreshPolyTest, HitsFollowTheTable)
{
    const auto c = GetParam();
    KVSequencerModelTestAccess::polyMode (model) = true;
    KVDiceTestAccess::settings (model.getDice()).sequenceMode = kvCode<KVDiceSequenceMode> (c.mode);
    KVDiceTestAccess::settings (model.getDice()).sequenceAnchorTrack = 1; // track 0
    // Track 0 is the anchor and the companions follow it, so the rest are locked: with 3
    // companions, tracks 4 and 5.
    for (int t = c.companions + 1; t < 6; ++t)
        KVDiceTestAccess::settings (model.getDice().track (t)).locked = true;

    int fewest = 100, most = 0;

    for (int seed = 0; seed < manySeeds; ++seed)
    {
        KVSteps cells{};
        roll (&cells, seed);

        const auto anchorHits = hitsOf (cells, 0);
        const auto holes = 16 - anchorHits;
        int further = 0;
        for (int t = 1; t <= c.companions; ++t)
            further += hitsOf (cells, t);

        // The fill puts one hit on a hole that no companion covers.
        ASSERT_LE (holes, c.holes) << "seed " << seed;
        ASSERT_GE (further, c.lo) << "seed " << seed;
        // Each hole may cost one filling hit on top of the table: with a highest of 12 and 6
        // holes, up to 18 further hits are allowed.
        ASSERT_LE (further, c.hi + holes) << "seed " << seed;
        for (int s = 0; s < 16; ++s)
            ASSERT_GE (candidateHitsOn (cells, s, { 0, 1, 2, 3, 4, 5 }), 1);

        fewest = std::min (fewest, further);
        most = std::max (most, further);
    }

    EXPECT_EQ (fewest, c.lo);
    // Not an equality, since those filling hits can lift the sum above the table's highest.
    EXPECT_GE (most, c.hi);
}

INSTANTIATE_TEST_SUITE_P (Complexities, FreshPolyTest,
                          ::testing::Values (PolyCase{ 0, 1, 2, 6, 6 }, PolyCase{ 0, 3, 3, 8, 6 },
                                             PolyCase{ 0, 5, 4, 12, 6 }, PolyCase{ 1, 1, 5, 8, 4 },
                                             PolyCase{ 1, 2, 6, 10, 4 }, PolyCase{ 1, 4, 8, 13, 4 },
                                             PolyCase{ 2, 1, 7, 13, 2 }, PolyCase{ 2, 3, 10, 17, 2 },
                                             PolyCase{ 2, 5, 14, 24, 2 }));

TEST_F (SequenceDiceTest, FreshPolyWithTheAnchorAloneLeavesItsHolesEmpty)
{
    KVSequencerModelTestAccess::polyMode (model) = true;
    KVDiceTestAccess::settings (model.getDice()).sequenceMode = KVDiceSequenceMode::subtle; // up to 6 holes
    for (int t = 1; t < 6; ++t)
        KVDiceTestAccess::settings (model.getDice().track (t)).locked = true;

    // Collecting the counts checks both sides at once: no draw goes beyond 6 holes, and each count
    // from 0 to 6 occurs. No companion is free to fill a hole, so the holes can be read straight
    // off the anchor.
    std::set<int> holeCounts;
    for (int seed = 0; seed < manySeeds; ++seed)
    {
        KVSteps cells{};
        roll (&cells, seed);
        holeCounts.insert (16 - hitsOf (cells, 0));
    }

    EXPECT_EQ (holeCounts, (std::set<int>{ 0, 1, 2, 3, 4, 5, 6 }));
}

TEST_F (SequenceDiceTest, LockedGapsCountAsHoles)
{
    KVSequencerModelTestAccess::polyMode (model) = true;
    KVDiceTestAccess::settings (model.getDice()).sequenceMode = KVDiceSequenceMode::subtle;
    for (int t = 1; t < 6; ++t)
        KVDiceTestAccess::settings (model.getDice().track (t)).locked = true;
    for (size_t s = 0; s < 7; ++s)
        KVSequencerModelTestAccess::stepLocks (model)[s][0] = true; // seven locked gaps: more than any draw

    for (int seed = 0; seed < 50; ++seed)
    {
        KVSteps cells{};
        roll (&cells, seed);
        // The nine unlocked steps all get a hit, 16 - 7 = 9, as the locked gaps already exceed the
        // 6 holes a draw can ask for.
        ASSERT_EQ (hitsOf (cells, 0), 9) << "no further hole is punched";
    }
}

TEST_F (SequenceDiceTest, AnAnchorSettingOnALockedTrackIsReplaced)
{
    KVDiceTestAccess::settings (model.getDice()).sequenceAnchorTrack = 3;
    // The setting 3 means track index 2, which this lock takes out of the roll.
    KVDiceTestAccess::settings (model.getDice().track (2)).locked = true;
    KVDiceTestAccess::settings (model.getDice()).sequenceMode = KVDiceSequenceMode::subtle;

    std::set<int> anchors;
    for (int seed = 0; seed < manySeeds; ++seed)
    {
        KVSteps cells{};
        roll (&cells, seed);
        EXPECT_EQ (hitsOf (cells, 2), 0);
        for (int t = 0; t < 6; ++t)
            if (hitsOf (cells, t) >= 10)
                anchors.insert (t);
    }

    // The replacement varies with the seed rather than being one fixed track: at least four of the
    // five unlocked tracks must have served as anchor.
    EXPECT_GE (anchors.size(), 4u);
}
