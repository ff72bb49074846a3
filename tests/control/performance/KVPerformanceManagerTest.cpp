// The performance keys on a real engine: key layout, immediate and quantised application,
// snapshot keys, holds and the reset of all keys.
#include "PerformanceFixture.h"

#include <thread>

using KVTest::PerformanceTest;

namespace
{
struct KeyCase
{
    int key;
    int cueFlag;  // -1: none
    int soloFlag; // -1: none
};

class PerformanceKeyTable : public PerformanceTest, public ::testing::WithParamInterface<KeyCase>
{
};
} // namespace

// Keys 0 to 11 address the cue flags and 12 to 23 the solo flags, with the seven white keys of
// each octave numbered 0 to 6. Key 7 is the fifth white key, so it must set cue flag 4 and nothing
// else.
TEST_P (PerformanceKeyTable, WhiteKeysDriveTheirFlagWhileHeldAndBlackKeysNothing)
{
    const auto c = GetParam();
    press (c.key);

    // All fourteen flags are compared, so a key that also touched a neighbour or the other group
    // would fail.
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (sequencer().getCueFlags()[(size_t)i], i == c.cueFlag) << "cue " << i;
        EXPECT_EQ (sequencer().getSoloFlags()[(size_t)i], i == c.soloFlag) << "solo " << i;
    }

    // A key without a flag must not count as held either, since held keys decide about transport
    // and snapshot storing.
    EXPECT_EQ (keys.isKeyHeld (c.key), c.cueFlag >= 0 || c.soloFlag >= 0);

    release (c.key);
    EXPECT_FALSE (anyFlag());
    EXPECT_FALSE (keys.isKeyHeld (c.key));
}

INSTANTIATE_TEST_SUITE_P (Keys, PerformanceKeyTable,
                          ::testing::Values (KeyCase{ 0, 0, -1 }, KeyCase{ 2, 1, -1 }, KeyCase{ 4, 2, -1 },
                                             KeyCase{ 5, 3, -1 }, KeyCase{ 7, 4, -1 }, KeyCase{ 9, 5, -1 },
                                             KeyCase{ 11, 6, -1 }, KeyCase{ 12, -1, 0 }, KeyCase{ 14, -1, 1 },
                                             KeyCase{ 16, -1, 2 }, KeyCase{ 17, -1, 3 }, KeyCase{ 19, -1, 4 },
                                             KeyCase{ 21, -1, 5 }, KeyCase{ 23, -1, 6 }, KeyCase{ 1, -1, -1 },
                                             KeyCase{ 3, -1, -1 }, KeyCase{ 6, -1, -1 }, KeyCase{ 8, -1, -1 },
                                             KeyCase{ 10, -1, -1 }, KeyCase{ 13, -1, -1 }, KeyCase{ 22, -1, -1 },
                                             KeyCase{ -1, -1, -1 }, KeyCase{ 48, -1, -1 }));

TEST_F (PerformanceTest, FlagIndicesAndKeysAreInverse)
{
    for (int i = 0; i < 7; ++i)
    {
        // Flag 2 belongs to cue key 4 and solo key 16, and both lead back to 2: the index alone
        // does not tell cue from solo.
        EXPECT_EQ (KVPerformanceManager::flagIndex (KVPerformanceManager::keyOfFlag (i, false)), i);
        EXPECT_EQ (KVPerformanceManager::flagIndex (KVPerformanceManager::keyOfFlag (i, true)), i);
        EXPECT_EQ (KVPerformanceManager::keyOfFlag (i, true), KVPerformanceManager::keyOfFlag (i, false) + 12);
    }
}

TEST_F (PerformanceTest, InPerformanceModeTheFirstKeyStartsAtTheRangeStartAndTheLastStops)
{
    playhead().setRange ({ 0.25, 1.0 }, true);
    playhead().setPerformanceMode (true);
    // The position is moved away from the range start, so the check after the press can only pass
    // if the key moved it back.
    playhead().moveLoopTo (12345);

    press (4);
    EXPECT_TRUE (playhead().isPlaying());
    EXPECT_EQ (playhead().getLoopPosition(), playhead().getRangeStart());
    EXPECT_TRUE (sequencer().getCueFlags()[2]);

    // The solo key goes down before the cue key is let go, so at least one key is held throughout
    // and the transport must not stop in between.
    press (16);
    release (4);
    EXPECT_TRUE (playhead().isPlaying()) << "a key is still held";

    release (16);
    EXPECT_FALSE (playhead().isPlaying());

    // Outside performance mode keys leave the transport alone.
    playhead().setPerformanceMode (false);
    press (4);
    EXPECT_FALSE (playhead().isPlaying());
}

TEST_F (PerformanceTest, ASnapshotKeyOnAnEmptySlotStoresAtOnceEvenQuantised)
{
    keys.setQuantMode (true);
    startPlaying();
    // Discards the calls made by the setup, such as the quant mode change, so the final comparison
    // sees the store alone.
    takeCalls();

    // Snapshot keys begin at 24, so this is the key of slot 3. There is nothing to recall from an
    // empty slot, so no step boundary is awaited and the key does not become the pressed snapshot.
    press (24 + 3);

    EXPECT_TRUE (actions.getSnapshot (3).valid);
    EXPECT_TRUE (actions.getSnapshot (3).user);
    EXPECT_EQ (keys.getPendingSnapshot(), KVPerformanceManager::noPendingSnapshot);
    EXPECT_EQ (keys.getPressedSnapshot(), -1);
    EXPECT_EQ (takeCalls(), (std::vector<std::string>{ "loaded", "updated 3" }));
}

TEST_F (PerformanceTest, HeldKeysOtherThanKeyTwelveMakeAStoredKeyStore)
{
    store (5);
    sequencer().setTrackActiveOnStep (0, 0, true); // the live state now differs from slot 5

    struct Case
    {
        std::vector<int> held;
        bool hold; // hold cue on, the held keys released before the snapshot key
        bool stores;
    };

    // Key 12 held alone still lets the snapshot key recall, but together with key 14 it stores. In
    // the last case key 2 is already up, and only the latch makes it count as held.
    const Case cases[] = { { { 0 }, false, true },
                           { { 12 }, false, false },
                           { { 12, 14 }, false, true },
                           { {}, false, false },
                           { { 2 }, true, true } };

    for (const auto& c : cases)
    {
        store (5);
        // Flipping the step after the store makes slot and live state opposite, so the outcome
        // tells the two apart: with live true the slot holds false, and a store leaves both true
        // while a recall leaves both false.
        sequencer().setTrackActiveOnStep (0, 0, !sequencer().isActive (0, 0));
        const auto live = sequencer().isActive (0, 0);
        keys.setHoldCue (c.hold);

        for (auto k : c.held)
            press (k);
        if (c.hold)
            for (auto k : c.held)
                release (k);

        press (24 + 5);
        // A store takes the live pattern; a recall puts the stored one back.
        EXPECT_EQ (actions.getSnapshot (5).pattern[0][0], c.stores ? live : !live) << "held " << c.held.size();
        EXPECT_EQ (sequencer().isActive (0, 0), c.stores ? live : !live);
        EXPECT_EQ (keys.getPressedSnapshot(), c.stores ? -1 : 5);

        // Latched keys are cleared before the hold is switched off, and then every key is let up,
        // because a press of a key that is still down is not queued and the next round would lose
        // it.
        keys.resetAllNotes();
        keys.setHoldCue (false);
        release (24 + 5);
        for (auto k : c.held)
            release (k);
    }
}

TEST_F (PerformanceTest, AStoredSnapshotRecallsAddsItsFlagsAndDropsThemOnRelease)
{
    store (2, 3); // cue flag 3 carried by the snapshot
    sequencer().setTrackActiveOnStep (1, 1, true);
    // Key 12 on its own does not turn the snapshot key into a store, and its solo flag shows
    // whether a recall leaves the flags of held keys alone.
    press (12);
    takeCalls();

    press (24 + 2);
    EXPECT_FALSE (sequencer().isActive (1, 1)) << "the stored pattern is back";
    EXPECT_EQ (keys.getPressedSnapshot(), 2);
    EXPECT_TRUE (sequencer().getCueFlags()[3]);
    EXPECT_TRUE (sequencer().getSoloFlags()[0]) << "key 12 is still held";
    EXPECT_EQ (actions.getLoadedSnapshot(), 2);

    // Letting go takes back only the flag the snapshot brought along; the pattern change is
    // permanent.
    release (24 + 2);
    EXPECT_EQ (keys.getPressedSnapshot(), -1);
    EXPECT_FALSE (sequencer().getCueFlags()[3]);
    EXPECT_TRUE (sequencer().getSoloFlags()[0]);
    EXPECT_FALSE (sequencer().isActive (1, 1)) << "the recalled pattern stays";
}

TEST_F (PerformanceTest, ReleasingAfterAnEditStoresItUnlessLocked)
{
    for (const auto locked : { false, true })
    {
        for (const auto edit : { false, true })
        {
            store (7);
            KVActionManagerTestAccess::snapshots (actions)[7].locked = locked;
            press (24 + 7);

            if (edit)
            {
                // The edit is made inside an action, so that the action manager takes part in it
                // before the key is released.
                actions.startAction();
                sequencer().setTrackActiveOnStep (2, 9, true);
                actions.endAction();
            }

            release (24 + 7);
            // The setter takes track then step while the stored pattern is indexed by step then
            // track, so track 2 on step 9 is read as [9][2].
            EXPECT_EQ (actions.getSnapshot (7).pattern[9][2], edit && !locked) << edit << locked;
            // The live step is cleared again, or the next round's store would already contain it
            // and the check without an edit would fail.
            sequencer().setTrackActiveOnStep (2, 9, false);
        }
    }
}

TEST_F (PerformanceTest, ASnapshotKeySwitchesEffectsInCueModeOnForAsLongAsItIsHeld)
{
    store (0);

    for (const auto initially : { false, true })
    {
        sequencer().setApplyEffectsInCueMode (initially);
        press (24);
        EXPECT_TRUE (sequencer().getApplyEffectsInCueMode());
        store (1);
        press (25); // a second press keeps the first one's memory
        release (24);
        release (25);
        // With the setting off at first, the second press finds it already on. Had it remembered
        // that value, the last release would leave the setting on instead of restoring off.
        EXPECT_EQ (sequencer().getApplyEffectsInCueMode(), initially);
    }
}

TEST_F (PerformanceTest, HoldCueLatchesUnlessThePressedSnapshotCarriesTheFlag)
{
    playhead().setPerformanceMode (true);
    keys.setHoldCue (true);

    press (4);
    release (4);
    EXPECT_TRUE (sequencer().getCueFlags()[2]);
    EXPECT_TRUE (keys.isKeyHeld (4));
    EXPECT_TRUE (playhead().isPlaying()) << "a latched key keeps the transport running";

    // The reset has to drop latched keys even though hold cue is still on, and with none left the
    // transport stops.
    keys.resetAllNotes();
    EXPECT_FALSE (sequencer().getCueFlags()[2]);
    EXPECT_FALSE (playhead().isPlaying());

    // Key 4 of a pressed snapshot that carries cue flag 2: pressing and releasing it latches nothing.
    keys.setHoldCue (false);
    // Key 0 is down during the store, so slot 9 takes its live flag in addition to cue flag 2.
    // Hold cue is off meanwhile, because a latched key 0 would make the snapshot key store instead
    // of recall.
    press (0);
    store (9, 2);
    release (0);
    keys.setHoldCue (true);
    press (24 + 9);
    press (4);
    release (4);
    // The flag now comes from the snapshot alone, so it outlives key 4 and goes out with the
    // snapshot key.
    EXPECT_TRUE (sequencer().getCueFlags()[2]);
    EXPECT_FALSE (keys.isKeyHeld (4));
    release (24 + 9);
    EXPECT_FALSE (sequencer().getCueFlags()[2]);
}

TEST_F (PerformanceTest, ResetAllNotesClearsEveryFlagAndTheQueueAndStops)
{
    store (4, 1);
    playhead().setPerformanceMode (true);
    keys.setHoldCue (true);
    // The snapshot key comes first, since any of the cue keys below held before it would make it
    // store.
    press (24 + 4);
    press (0);
    press (2);
    press (5);
    // Quantising is switched on only now, so the earlier keys are already applied while key 7
    // stays pending. The reset then has both kinds to clear.
    keys.setQuantMode (true);
    keys.getKeyboardState().noteOn (7); // queued at the next boundary
    keys.processKeyEvents();
    EXPECT_TRUE (keys.hasPendingPress (7));

    keys.resetAllNotes();

    EXPECT_FALSE (anyFlag());
    EXPECT_EQ (keys.getPressedSnapshot(), -1);
    EXPECT_FALSE (keys.hasPendingPress (7));
    EXPECT_EQ (keys.getPendingSnapshot(), KVPerformanceManager::noPendingSnapshot);
    EXPECT_FALSE (playhead().isPlaying());
}

//==============================================================================
// Quantised

TEST_F (PerformanceTest, QuantisedKeysWaitForTheNextStepAndCancelInsideOne)
{
    keys.setQuantMode (true);
    startPlaying();

    struct Case
    {
        std::vector<std::pair<int, bool>> events; // key, press
        int cueFlag;                              // expected set after the boundary, -1 none
    };

    // A release inside the same step cancels the waiting press, and pressing once more queues it
    // again. Key 1 is a black key and sets nothing even at the boundary.
    const Case cases[] = {
        { { { 7, true } }, 4 },
        { { { 7, true }, { 7, false } }, -1 },
        { { { 7, true }, { 7, false }, { 7, true } }, 4 },
        { { { 1, true } }, -1 },
    };

    for (const auto& c : cases)
    {
        for (const auto& [key, down] : c.events)
            down ? press (key) : release (key);

        EXPECT_FALSE (anyFlag()) << "nothing before the boundary";
        // Stands in for the step boundary, which otherwise arrives during rendering.
        keys.applyPendingEvents (false);

        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (sequencer().getCueFlags()[(size_t)i], i == c.cueFlag);

        // The reset clears what was applied, then the keys are let up and those releases are taken
        // through a boundary of their own, so no event leaks into the next case.
        keys.resetAllNotes();
        for (const auto& [key, down] : c.events)
            keys.getKeyboardState().noteOff (key);
        keys.processKeyEvents();
        keys.applyPendingEvents (false);
    }
}

TEST_F (PerformanceTest, QuantisedSnapshotKeysKeepOnlyTheLastPress)
{
    store (1);
    store (2);
    sequencer().setTrackActiveOnStep (5, 15, true); // differs from both
    keys.setQuantMode (true);
    startPlaying();

    // One pending place serves all snapshot keys, so slot 2 replaces slot 1 and only slot 2 is
    // recalled.
    press (24 + 1);
    press (24 + 2);
    EXPECT_EQ (keys.getPendingSnapshot(), 2);
    keys.applyPendingEvents (false);
    EXPECT_EQ (keys.getPressedSnapshot(), 2);
    EXPECT_EQ (actions.getLoadedSnapshot(), 2);
    release (24 + 1); // not pressed: nothing
    EXPECT_EQ (keys.getPendingSnapshot(), KVPerformanceManager::noPendingSnapshot);
    release (24 + 2);
    // Releases are quantised as well: the snapshot stays pressed until this boundary.
    keys.applyPendingEvents (false);
    EXPECT_EQ (keys.getPressedSnapshot(), -1);

    // Pressed and released within a step, with nothing pressed: nothing recalled, no flag.
    sequencer().setTrackActiveOnStep (5, 15, true);
    takeCalls();
    press (24 + 1);
    release (24 + 1);
    keys.applyPendingEvents (false);
    EXPECT_TRUE (sequencer().isActive (15, 5));
    EXPECT_EQ (keys.getPressedSnapshot(), -1);
    EXPECT_FALSE (anyFlag());
}

TEST_F (PerformanceTest, TheRenderAppliesQueuedKeysAtTheStepAdvance)
{
    keys.setQuantMode (true);
    startPlaying();
    const auto pressedAt = playhead().getCurrentStep();

    press (9);
    EXPECT_TRUE (keys.hasPendingPress (9));

    // The limit of 100 blocks turns a clock that never advances into a failed check instead of an
    // endless loop. Checking the flag before each block catches a key applied too early.
    for (int block = 0; block < 100 && playhead().getCurrentStep() == pressedAt; ++block)
    {
        EXPECT_FALSE (sequencer().getCueFlags()[5]);
        renderBlock();
    }

    EXPECT_NE (playhead().getCurrentStep(), pressedAt);
    EXPECT_TRUE (sequencer().getCueFlags()[5]);
    EXPECT_FALSE (keys.hasPendingPress (9));
}

TEST_F (PerformanceTest, SwitchingQuantOffAppliesTheRecallFirstThenThePressesInOrder)
{
    store (6);
    keys.setQuantMode (true);
    startPlaying();
    press (0);
    release (0);
    keys.applyPendingEvents (false);
    // Three events wait in the order key 2, snapshot 6, key 4. The recall must overtake key 2,
    // while the two cue keys keep their order. Key 2 is only pending, so it does not make the
    // snapshot key store.
    press (2);
    press (24 + 6);
    press (4);
    takeCalls();

    keys.setQuantMode (false);

    const auto calls = takeCalls();
    // Gives the position of the first matching call, or the size of the list if there is none,
    // which is why the presence of the recall is asserted before positions are compared.
    const auto at = [&] (const std::string& s) { return std::find (calls.begin(), calls.end(), s) - calls.begin(); };
    ASSERT_LT (at ("loaded"), (long)calls.size());
    EXPECT_LT (at ("loaded"), at ("cue 1 on"));
    EXPECT_LT (at ("cue 1 on"), at ("cue 2 on"));
    // The mode change is announced last, when the waiting events have already been applied.
    EXPECT_EQ (calls.back(), "quant off");
    EXPECT_EQ (keys.getPressedSnapshot(), 6);
}

TEST_F (PerformanceTest, NothingQueuedMeansNothingApplied)
{
    keys.setQuantMode (true);
    takeCalls();

    keys.applyPendingEvents (false);
    EXPECT_TRUE (takeCalls().empty());

    // With true, the pending notification goes out even though nothing was queued.
    keys.applyPendingEvents (true);
    EXPECT_EQ (takeCalls(), std::vector<std::string>{ "pending" });
}

TEST_F (PerformanceTest, WithoutBlocksTheMessageThreadAppliesTheKeys)
{
    // No audio callback runs: the message thread steps in after a short while.
    keys.getKeyboardState().noteOn (4);
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return sequencer().getCueFlags()[2]; }));
    keys.getKeyboardState().noteOff (4);
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return !sequencer().getCueFlags()[2]; }));

    // With nothing queued it stops watching, and a key from another thread starts it again.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return !keys.isWatchingKeys(); }));
    // The thread is joined before the loop runs, so the key is already queued by then. Key 4 was
    // let up above, which makes this a real change that has to wake the watching again.
    std::thread ([&] { keys.getKeyboardState().noteOn (4); }).join();
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return sequencer().getCueFlags()[2]; }));
}
