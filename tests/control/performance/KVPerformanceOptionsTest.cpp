// Holds, snapshot action, quant mode and snapshot management on a real engine.
#include "PerformanceFixture.h"

using KVTest::PerformanceTest;

TEST_F (PerformanceTest, OptionsAnnounceChangesOnlyAndTheActionEveryCall)
{
    keys.setHoldCue (true);
    keys.setHoldCue (true);
    keys.setHoldSolo (true);
    // Hold snapshot is already off, so this call must stay silent; only the next one changes
    // something.
    keys.setHoldSnapshot (false);
    keys.setHoldSnapshot (true);
    keys.setSnapshotAction (KVSnapshotAction::lock);
    keys.setSnapshotAction (KVSnapshotAction::lock);
    keys.setQuantMode (true);

    // Hold cue was set twice and appears once, whereas setting the same snapshot action twice
    // gives two entries.
    EXPECT_EQ (takeCalls(), (std::vector<std::string>{ "hold cue on", "hold solo on", "hold snap on", "action 2",
                                                       "action 2", "quant on" }));
    EXPECT_TRUE (keys.getHoldCue() && keys.getHoldSolo() && keys.getHoldSnapshot() && keys.getQuantMode());
    EXPECT_EQ (keys.getSnapshotAction(), KVSnapshotAction::lock);
}

TEST_F (PerformanceTest, HoldOffReleasesLatchedKeysAndKeepsKeysStillDown)
{
    for (const auto solo : { false, true })
    {
        playhead().setPerformanceMode (true);
        // Solo keys lie 12 above their cue counterparts, so 4 and 7 become 16 and 19 and the flag
        // numbers 2 and 4 hold for both rounds.
        const auto offset = solo ? 12 : 0;
        solo ? keys.setHoldSolo (true) : keys.setHoldCue (true);

        press (offset + 4);
        press (offset + 7);
        // From here one key is latched but up and the other is physically down, which is the
        // difference that switching the hold off has to respect.
        release (offset + 4);

        solo ? keys.setHoldSolo (false) : keys.setHoldCue (false);

        const auto& flags = solo ? sequencer().getSoloFlags() : sequencer().getCueFlags();
        EXPECT_FALSE (flags[2]);
        EXPECT_TRUE (flags[4]);
        EXPECT_TRUE (playhead().isPlaying()) << "key 7 is still down";

        // With the hold off this release no longer latches, so the last key goes and the transport
        // stops with it.
        release (offset + 7);
        EXPECT_FALSE (playhead().isPlaying());
    }
}

TEST_F (PerformanceTest, HoldSnapshotOffReleasesALatchedSnapshotAndStoresItsEdits)
{
    store (8, 1);
    keys.setHoldSnapshot (true);
    press (24 + 8);
    release (24 + 8);
    EXPECT_EQ (keys.getPressedSnapshot(), 8) << "latched";

    actions.startAction();
    sequencer().setTrackActiveOnStep (3, 3, true);
    actions.endAction();

    // Switching the hold off acts as the release that the latch held back: the edit goes into the
    // slot and the snapshot's cue flag is dropped.
    keys.setHoldSnapshot (false);
    EXPECT_EQ (keys.getPressedSnapshot(), -1);
    EXPECT_TRUE (actions.getSnapshot (8).pattern[3][3]);
    EXPECT_FALSE (sequencer().getCueFlags()[1]);
}

TEST_F (PerformanceTest, GenerateLeavesLockedSlotsAsTheyWere)
{
    store (3);
    // Slot 3 is locked with content and slot 5 is locked while empty, so both ways of leaving a
    // locked slot alone are covered.
    KVActionManagerTestAccess::snapshots (actions)[3].locked = true;
    KVActionManagerTestAccess::snapshots (actions)[5].locked = true;
    const auto kept = actions.getSnapshot (3).pattern;

    keys.generateSnapshots();

    // Every slot ends up valid except 5, whose lock keeps it empty. The user mark separates the
    // stored slot 3 from the generated slot 0.
    for (int s = 0; s < 24; ++s)
        EXPECT_EQ (actions.getSnapshot (s).valid, s != 5) << s;
    EXPECT_TRUE (actions.getSnapshot (3).user);
    EXPECT_EQ (actions.getSnapshot (3).pattern, kept);
    EXPECT_FALSE (actions.getSnapshot (0).user);
}

TEST_F (PerformanceTest, ClearingSlots)
{
    // A locked empty slot is unlocked and announced; an empty unlocked slot is left alone.
    KVActionManagerTestAccess::snapshots (actions)[4].locked = true;
    takeCalls();
    keys.clearSnapshot (4);
    EXPECT_FALSE (actions.getSnapshot (4).locked);
    EXPECT_EQ (takeCalls(), std::vector<std::string>{ "updated 4" });
    // The slot is now empty and unlocked, so clearing it again announces nothing; 200 is beyond
    // the 24 slots and is ignored.
    keys.clearSnapshot (4);
    keys.clearSnapshot (200);
    EXPECT_TRUE (takeCalls().empty());
}

TEST_F (PerformanceTest, ClearingThePressedSnapshotLetsGoOfItsFlags)
{
    for (const auto keyHeld : { false, true })
    {
        store (10, 3);
        playhead().setPerformanceMode (true);
        press (24 + 10);
        if (keyHeld)
            press (0); // after the snapshot key: held first, it would make the key store
        ASSERT_TRUE (sequencer().getCueFlags()[3]);
        takeCalls();

        // Without a held key the snapshot's flag goes out and the transport stops. With key 0 down
        // both continue, and cue flag 3 stays lit next to flag 0 although its slot is gone.
        keys.clearSnapshot (10);

        EXPECT_EQ (keys.getPressedSnapshot(), -1);
        EXPECT_FALSE (actions.getSnapshot (10).valid);
        EXPECT_EQ (sequencer().getCueFlags()[3], keyHeld) << "flags stay while a key is held";
        EXPECT_EQ (sequencer().getCueFlags()[0], keyHeld);
        EXPECT_EQ (playhead().isPlaying(), keyHeld);
        EXPECT_EQ (takeCalls().back(), "pressed");

        // A stored slot copies the live flags, so all flags and keys must be let go before the
        // next round stores slot 10 again.
        keys.resetAllNotes();
        release (0);
        release (24 + 10);
    }
}

TEST_F (PerformanceTest, ClearAllLeavesEmptyUnlockedSlotsAndNoLoadedSnapshot)
{
    for (int s = 0; s < 24; s += 2)
        store (s);
    // Slot 1 is empty and slot 2 is filled, so the clearing has to remove locks from both kinds.
    KVActionManagerTestAccess::snapshots (actions)[1].locked = true;
    KVActionManagerTestAccess::snapshots (actions)[2].locked = true;

    keys.clearAllSnapshots();

    for (const auto& s : KVActionManagerTestAccess::snapshots (actions))
        EXPECT_FALSE (s.valid || s.locked);
    EXPECT_EQ (actions.getLoadedSnapshot(), -1);
}
