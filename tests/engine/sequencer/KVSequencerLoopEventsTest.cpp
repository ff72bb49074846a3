/*
 * Calls the model's loop-end handler by hand, one call standing for one finished loop, and checks
 * what follows: hits thinned out, the pattern or a track's slices rolled again, a track map's
 * segment moved on. The fixture adds a recorder for the disintegration switch to the recorder and
 * model it inherits, and its helpers lay out a pattern and arm the countdown before the loops run.
 * The disintegration counter runs down from its factor while the infinity counters run up from 0,
 * so tests that write a factor straight into the settings call resetLoopCounters before the first
 * loop. One test moves the loop ends to a second thread while the settings change.
 */
#include "tests/engine/sequencer/SequencerModelFixture.h"
#include "tests/support/DiceTestAccess.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <thread>

using KVTest::SequencerModelTest;

namespace
{
// Keeps the switch changes as words in the order they arrive, so a test can compare the whole
// sequence and would notice a repeated "off".
struct DiceRecorder : KVDice::Listener
{
    void diceDisintegrationActiveChanged (bool on) override { calls.push_back (on ? "on" : "off"); }
    std::vector<std::string> calls;
};
} // namespace

class LoopEventsTest : public SequencerModelTest
{
protected:
    // The recorder is a member of this class and is destroyed before the inherited model, so the
    // destructor has to take it off the listener list while it still exists.
    LoopEventsTest() { model.getDice().getListeners().add (&diceRecorder); }
    ~LoopEventsTest() override { model.getDice().getListeners().remove (&diceRecorder); }

    /** Sets `n` cells spread over the pattern, none on track 5. */
    void fill (int n)
    {
        // The pattern is indexed by step, then track: 20 hits fill all 16 steps of track 0 and the
        // first four of track 1. Track 5 stays empty up to n = 80.
        for (int i = 0; i < n; ++i)
            (*KVSequencerModelTestAccess::pattern (model)[(size_t)(i % 16)])[(size_t)(i / 16)] = true;
    }

    // The reset loads the counter from the factor, so the factor has to be set first. The
    // recorders are cleared last, which keeps anything the setup sent out of a test's counts.
    void startDisintegration (uint8_t factor)
    {
        model.getDice().setDisintegrationFactor (factor);
        model.getDice().setDisintegrationActive (true);
        model.resetLoopCounters();
        recorder.calls.clear();
        diceRecorder.calls.clear();
    }

    int livehits() const { return hits (model.copySteps()); }

    DiceRecorder diceRecorder;
};

//==============================================================================
TEST_F (LoopEventsTest, DisintegrationRemovesAnEvenShareEachLoopThenSwitchesOff)
{
    // The seed may change which cells go, but not how many: the hits left are divided by the loops
    // left, 20/4, 15/3, 10/2 and 5/1, which makes five each time.
    for (int seed = 0; seed < 20; ++seed)
    {
        model.reset();
        fill (20);
        seedDice (seed);
        startDisintegration (4);

        std::vector<int> left;
        for (int loop = 0; loop < 4; ++loop)
        {
            model.runLoopEndEvents();
            left.push_back (livehits());
        }

        EXPECT_EQ (left, (std::vector<int>{ 15, 10, 5, 0 }));
        EXPECT_EQ (recorder.count ("sequence"), 4);
        EXPECT_FALSE (model.getDice().isDisintegrationActive());
        EXPECT_EQ (model.getDice().getDisintegrationCounter(), 4);
        EXPECT_EQ (diceRecorder.calls, std::vector<std::string>{ "off" });
    }
}

TEST_F (LoopEventsTest, DisintegrationStaysOnWhileSequenceInfinityRefills)
{
    KVDiceTestAccess::settings (model.getDice()).sequenceInfinityActive = true;
    // A factor of 100 keeps the re-roll far beyond the three loops run here, so the pattern stays
    // empty once thinned.
    KVDiceTestAccess::settings (model.getDice()).sequenceInfinityFactor = 100;
    fill (8);
    startDisintegration (2);

    model.runLoopEndEvents();
    model.runLoopEndEvents();
    EXPECT_EQ (livehits(), 0);
    EXPECT_TRUE (model.getDice().isDisintegrationActive());
    // With sequence infinity on, the counter rests at 0 instead of going back to the factor of 2,
    // and the switch stays on.
    EXPECT_EQ (model.getDice().getDisintegrationCounter(), 0);

    model.runLoopEndEvents(); // nothing left to thin, nothing sent
    EXPECT_EQ (recorder.count ("sequence"), 2);
    EXPECT_TRUE (diceRecorder.calls.empty());
}

// One loop end with a given number of hits and loops left, and the number of hits that must go.
struct TieCase
{
    int hits;
    uint8_t loopsLeft;
    int removed;
};

class DisintegrationTieTest : public LoopEventsTest, public ::testing::WithParamInterface<TieCase>
{
};

TEST_P (DisintegrationTieTest, HalvesRoundToEven)
{
    const auto c = GetParam();
    fill (c.hits);
    startDisintegration (8);
    // Has to follow startDisintegration, whose reset has just set the counter to the factor of 8.
    KVDiceTestAccess::disintegrationCounter (model.getDice()) = c.loopsLeft;

    model.runLoopEndEvents();

    EXPECT_EQ (c.hits - livehits(), c.removed);
    EXPECT_EQ (recorder.count ("sequence"), 1) << "notified also when nothing goes";
    // The last loop empties the pattern and re-arms the counter for the next time.
    EXPECT_EQ (model.getDice().getDisintegrationCounter(), c.loopsLeft == 1 ? 8 : c.loopsLeft - 1);
}

// The quotients 0.5, 1.5, 2.5 and 3.5 must give 0, 2, 2 and 4; rounding halves up would give 1, 2,
// 3 and 4. With one loop left, all 9 hits go.
INSTANTIATE_TEST_SUITE_P (Counts, DisintegrationTieTest,
                          ::testing::Values (TieCase{ 1, 2, 0 }, TieCase{ 3, 2, 2 }, TieCase{ 5, 2, 2 },
                                             TieCase{ 7, 2, 4 }, TieCase{ 10, 4, 2 }, TieCase{ 6, 4, 2 },
                                             TieCase{ 9, 1, 9 }));

TEST_F (LoopEventsTest, LockedCellsAndTracksSurviveDisintegration)
{
    KVSequencerModelTestAccess::pattern (model)[0]->fill (true);
    KVSequencerModelTestAccess::pattern (model)[9]->fill (true);
    // The track comes first here and the step second, the reverse of the pattern's own indexing,
    // so this locks the cell expected at [0][1].
    model.setStepLocked (1, 0, true);
    KVDiceTestAccess::settings (model.getDice().track (3)).locked = true;
    startDisintegration (3);

    for (int loop = 0; loop < 3; ++loop)
        model.runLoopEndEvents();

    // Of the 12 hits, three are held: the locked cell and track 3's two. The other nine are gone
    // when the countdown from 3 ends.
    KVSteps expected{};
    expected[0][1] = expected[0][3] = expected[9][3] = true;
    EXPECT_EQ (model.copySteps(), expected);
}

TEST_F (LoopEventsTest, NothingToThinSendsNothing)
{
    model.setStepLocked (0, 0, true);
    (*KVSequencerModelTestAccess::pattern (model)[0])[0] = true;
    startDisintegration (4);

    model.runLoopEndEvents();

    EXPECT_TRUE (recorder.calls.empty());
    // The countdown moves on from 4 to 3 even though the only hit is locked and no notification
    // goes out.
    EXPECT_EQ (model.getDice().getDisintegrationCounter(), 3);
}

//==============================================================================
TEST_F (LoopEventsTest, SequenceInfinityRollsOnEveryFactorthLoopAndSkipsDisintegration)
{
    KVDiceTestAccess::settings (model.getDice()).sequenceInfinityActive = true;
    KVDiceTestAccess::settings (model.getDice()).sequenceInfinityFactor = 4;
    model.resetLoopCounters();

    std::vector<int> rolled;
    for (int loop = 1; loop <= 12; ++loop)
    {
        // Cleared for each loop, so a recorded call belongs to the loop that has just ended.
        recorder.calls.clear();
        model.runLoopEndEvents();
        if (recorder.count ("sequence") > 0)
            rolled.push_back (loop);
    }
    EXPECT_EQ (rolled, (std::vector<int>{ 4, 8, 12 }));

    // With disintegration on, the re-roll loops skip the thinning and re-arm it.
    KVDiceTestAccess::settings (model.getDice()).disintegrationActive = true;
    KVDiceTestAccess::settings (model.getDice()).disintegrationFactor = 3;
    model.resetLoopCounters();
    std::vector<int> counters;
    for (int loop = 1; loop <= 4; ++loop)
    {
        model.runLoopEndEvents();
        counters.push_back (model.getDice().getDisintegrationCounter());
    }
    // Three loops count 3 down to 0, where it stays because sequence infinity is on. The fourth
    // loop is the re-roll, and it puts the counter back to 3.
    EXPECT_EQ (counters, (std::vector<int>{ 2, 1, 0, 3 }));
}

TEST_F (LoopEventsTest, TrackInfinityRollsOnTheRightLoops)
{
    model.getDice().track (1).setInfinityFactor (2);
    model.getDice().track (1).setInfinityActive (true);
    model.getDice().track (4).setInfinityFactor (3);
    model.getDice().track (4).setInfinityActive (true);
    KVDiceTestAccess::settings (model.getDice().track (4)).locked =
        true; // counts all the same; the track itself keeps its slices
    model.resetLoopCounters();

    // Running totals after each loop, so rolls[n] is the state after loop n + 1. Factor 2 adds a
    // roll at loops 2, 4 and 6, factor 3 at loops 3 and 6.
    std::vector<std::array<int, 6>> rolls;
    for (int loop = 1; loop <= 6; ++loop)
    {
        model.runLoopEndEvents();
        rolls.push_back (model.sliceRolls);
    }

    EXPECT_EQ (rolls[0][1], 0);
    EXPECT_EQ (rolls[1][1], 1);
    EXPECT_EQ (rolls[3][1], 2);
    EXPECT_EQ (rolls[5][1], 3);
    EXPECT_EQ (rolls[1][4], 0);
    EXPECT_EQ (rolls[2][4], 1);
    EXPECT_EQ (rolls[5][4], 2);
    EXPECT_EQ (rolls[5][0] + rolls[5][2] + rolls[5][3] + rolls[5][5], 0);
}

TEST_F (LoopEventsTest, ALoweredFactorFiresAtTheNextLoop)
{
    auto& dt = model.getDice().track (0);
    dt.setInfinityFactor (10);
    dt.setInfinityActive (true);
    for (int loop = 0; loop < 5; ++loop)
        model.runLoopEndEvents();
    dt.setInfinityFactor (2);

    // The sixth loop is already past the new factor of 2, so a test for equality alone would miss
    // it. The roll has to fire at once and start the count again from 0.
    model.runLoopEndEvents();

    EXPECT_EQ (model.sliceRolls[0], 1);
    EXPECT_EQ (dt.getInfinityCounter(), 0);
}

TEST_F (LoopEventsTest, CounterResetAtTheStart)
{
    KVDiceTestAccess::sequenceInfinityCounter (model.getDice()) = 3;
    KVDiceTestAccess::disintegrationCounter (model.getDice()) = 1;
    KVDiceTestAccess::settings (model.getDice()).disintegrationFactor = 6;
    KVDiceTestAccess::infinityCounter (model.getDice().track (2)) = 5;

    model.resetLoopCounters();

    EXPECT_EQ (model.getDice().getSequenceInfinityCounter(), 0);
    EXPECT_EQ (model.getDice().getDisintegrationCounter(), 6);
    EXPECT_EQ (model.getDice().track (2).getInfinityCounter(), 0);
}

TEST_F (LoopEventsTest, DiceSettingsChangeWhileLoopEndsRollOnAnotherThread)
{
    // The audio thread's loop ends read the global and per-track dice settings without the dice
    // lock while the message thread writes them. Built with ThreadSanitizer this shows any setting
    // read unsafely.
    fill (24);
    model.samples.fill (true);
    model.getDice().setSequenceInfinityFactor (1);
    model.getDice().setSequenceInfinityActive (true);
    for (int t = 0; t < 6; ++t)
    {
        model.getDice().track (t).setInfinityFactor (1);
        model.getDice().track (t).setInfinityActive (true);
    }

    std::atomic<bool> stop{ false };
    std::atomic<int> loops{ 0 };
    std::thread audio (
        [&]
        {
            while (!stop.load())
            {
                // Taken anew on each pass, so the lock is free between two loop ends. The writes
                // below are made without taking it here.
                const juce::ScopedLock sl (model.getLock());
                model.runLoopEndEvents();
                ++loops;
            }
        });

    auto& dice = model.getDice();
    // Runs for at least 2000 passes and until 200 loop ends have run beside them. The cap of a
    // million passes lets a stalled thread fail the count below instead of hanging the test.
    for (int i = 0; (i < 2000 || loops.load() < 200) && i < 1000000; ++i)
    {
        dice.setMode (kvCode<KVDiceMode> (i % 2));
        dice.setLockMode (i % 3 == 0);
        dice.setSequenceActive (i % 4 != 0);
        dice.setSequenceMode (kvCode<KVDiceSequenceMode> (i % 3));
        dice.setSequenceAnchorTrack ((uint8_t)(i % 7));
        dice.setSequenceInfinityFactor ((uint8_t)(1 + i % 2));
        dice.setDisintegrationFactor ((uint8_t)(1 + i % 4));
        dice.setDisintegrationActive (i % 5 == 0);

        auto& track = dice.track (i % 6);
        track.setInfinityActive (i % 3 != 0);
        track.setInfinityFactor ((uint8_t)(1 + i % 3));
        track.setLocked (i % 8 == 0);
        // Six tracks against five slice units: 30 passes in a row reach every pairing.
        track.setActive (kvSliceUnits[i % 5], i % 2 == 0);
        track.setRange (kvSliceUnits[i % 5], i % 2 == 0 ? juce::Range<int> (0, 1) : juce::Range<int> (2, 4));
        if (i % 50 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // the queued notifications
    }

    stop = true;
    // The thread uses this test's locals by reference, and destroying a std::thread that is still
    // joinable ends the program, so it is joined before any check.
    audio.join();
    EXPECT_GE (loops.load(), 200);
    // Rolls made on the other thread reach the recorder through the message queue, so the loop is
    // pumped here; the tests that run loop ends on this thread can count straight away.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return recorder.count ("sequence") > 0; }))
        << "the loop ends never rolled the pattern";
}

//==============================================================================
struct SegmentCase
{
    KVTrackFactor factor;
    uint8_t segmentCount;
    bool trim;
    std::vector<int> segments; // after each of the loop ends
};

class SegmentTest : public LoopEventsTest, public ::testing::WithParamInterface<SegmentCase>
{
};

TEST_P (SegmentTest, SegmentsStepOnePerLoop)
{
    const auto c = GetParam();
    // A reference into the playhead's own map, so the segment read after each loop end is the one
    // the model has just changed.
    auto& map = playhead.getMap (2);
    map.trackFactor = c.factor;
    map.segmentCount = c.segmentCount;
    map.trim = c.trim;
    map.segment = 0;

    std::vector<int> seen;
    for (size_t loop = 0; loop < c.segments.size(); ++loop)
    {
        model.runLoopEndEvents();
        seen.push_back (map.segment);
    }
    EXPECT_EQ (seen, c.segments);

    // The untrimmed cases with several segments all end on segment 1, which gives the reset
    // something to undo.
    model.resetSegments();
    EXPECT_EQ (map.segment, 0);
}

// The segment goes up by one and wraps at segmentCount: with 4 segments it reads 1, 2, 3, 0, 1. A
// single segment stays at 0, and so does a trimmed map even with 8.
INSTANTIATE_TEST_SUITE_P (
    Factors, SegmentTest,
    ::testing::Values (SegmentCase{ KVTrackFactor::xQuarter, 8, false, { 1, 2, 3, 4, 5, 6, 7, 0, 1 } },
                       SegmentCase{ KVTrackFactor::xHalf, 4, false, { 1, 2, 3, 0, 1 } },
                       SegmentCase{ KVTrackFactor::x1, 2, false, { 1, 0, 1 } },
                       SegmentCase{ KVTrackFactor::x2, 1, false, { 0, 0 } },
                       SegmentCase{ KVTrackFactor::x4, 1, false, { 0, 0 } },
                       SegmentCase{ KVTrackFactor::xQuarter, 8, true, { 0, 0, 0 } }));
