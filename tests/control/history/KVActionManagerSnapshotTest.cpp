// Snapshots on a real engine: storing, recalling, clearing, moving and generating, with the
// notifications in their order, and the audio thread's share without allocating.
#include "tests/control/history/ActionManagerFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <thread>
#include <utility>
#include <vector>

using KVTest::ActionManagerTest;
using Calls = std::vector<std::string>;

namespace
{
/** Runs `recall` on a thread of its own, as a key the audio thread applies inside the render: under
    the callback lock, which the render holds already. Answers how many allocations it made. */
size_t allocationsOnTheAudioThread (KVPlayhead& playhead, const std::function<void()>& recall)
{
    // Starts at 1, so the result can only be 0 if the thread really stored its count.
    size_t allocations = 1;
    std::thread audio (
        [&]
        {
            // The lock is taken before the counter exists, so that only the work of the recall is
            // counted.
            const juce::ScopedLock sl (playhead.getCallbackLock());
            KVTest::AllocationCounter counter;
            recall();
            allocations = counter.count();
        });
    // The count may be read only after the join, which also keeps the captured references alive
    // while the thread runs.
    audio.join();
    return allocations;
}
} // namespace

TEST_F (ActionManagerTest, StoringMakesTheLoadedUserSnapshot)
{
    // Locked before anything is stored, to show that storing goes ahead in a locked slot and
    // leaves the lock set.
    KVActionManagerTestAccess::snapshots (manager)[5].locked = true;
    manager.saveSnapshot (5);

    EXPECT_EQ (takeCalls(), (Calls{ "loaded", "updated 5" }));
    EXPECT_EQ (manager.getLoadedSnapshot(), 5);
    const auto& s = manager.getSnapshot (5);
    EXPECT_TRUE (s.valid && s.user && s.locked);

    // 24 is the first number past the last slot, and 255 the largest the slot type holds.
    manager.saveSnapshot (24);
    manager.saveSnapshot (255);
    EXPECT_TRUE (takeCalls().empty()) << "slots outside 0-23 are ignored";
}

// Stores slot 2, changes both what a recall restores and what it leaves alone, then recalls. One
// undo afterwards must bring back the whole state from just before the recall.
TEST_F (ActionManagerTest, RecallIsOneUndoStepAndLeavesTempoPerformanceModeAndSmoothing)
{
    playhead().setSyncToHost (false);
    sequencer().setTrackActiveOnStep (1, 3, true);
    sequencer().setCueFlag (2, true);
    track (4).setVolume (33);
    track (4).getRearrangeUnit().setSliceLocked (7, true);
    manager.saveSnapshot (2);
    EXPECT_TRUE (manager.getSnapshot (2).cueFlags[2]);

    sequencer().setTrackActiveOnStep (1, 3, false);
    sequencer().setTrackActiveOnStep (0, 9, true);
    track (4).setVolume (80);
    track (4).getRearrangeUnit().setSliceLocked (7, false);
    playhead().setTempo (150.0, true);
    playhead().setPerformanceMode (true);
    sequencer().setSmooth (70);
    const auto beforeRecall = live();
    // Forced on, so that the check below shows the recall clearing it.
    KVActionManagerTestAccess::changed (manager) = true;
    takeCalls();

    manager.loadSnapshot (2);

    // The arguments swap places here: the setter takes track then step, isActive() takes step then
    // track. The cell set with (1, 3) is therefore read with (3, 1).
    EXPECT_TRUE (sequencer().isActive (3, 1));
    EXPECT_FALSE (sequencer().isActive (9, 0));
    EXPECT_EQ (playhead().getMap (4).volume, 33);
    EXPECT_TRUE (track (4).getRearrangeUnit().isSliceLocked (7));
    EXPECT_EQ (playhead().getTempo(), 150.0);
    EXPECT_TRUE (playhead().isPerformanceMode());
    EXPECT_EQ (sequencer().getSmooth(), 70);
    EXPECT_EQ (manager.getLoadedSnapshot(), 2);
    EXPECT_FALSE (manager.isChanged());
    EXPECT_EQ (takeCalls(), (Calls{ "loaded", "loaded" })) << "dropped by the recall's step, then set";

    manager.undo();
    EXPECT_EQ (live(), beforeRecall);
}

TEST_F (ActionManagerTest, RecallingAnEmptySlotDoesNothing)
{
    // Slot 9 was never stored. The recall must not open an undo step either, since that would set
    // the changed flag.
    const auto before = live();
    manager.loadSnapshot (9);
    EXPECT_EQ (live(), before);
    EXPECT_TRUE (takeCalls().empty());
    EXPECT_FALSE (manager.isChanged());
}

// A slot is announced when it was valid or locked, and "loaded" comes first when it was the loaded
// one. A slot that was neither valid nor locked gives no notification.
TEST_F (ActionManagerTest, ClearingAnnouncesOnlyWhatChanges)
{
    struct Case
    {
        bool valid, locked, loaded;
        Calls calls;
    };

    const Case cases[] = {
        { false, false, false, {} },
        { false, true, false, { "updated 6" } },
        { true, false, false, { "updated 6" } },
        { true, true, true, { "loaded", "updated 6" } },
    };

    for (const auto& c : cases)
    {
        auto& s = KVActionManagerTestAccess::snapshots (manager)[6];
        s.valid = c.valid;
        s.locked = c.locked;
        // In the cases where slot 6 is not the loaded one, slot 1 is, and clearing slot 6 must
        // leave that as it is.
        KVActionManagerTestAccess::loadedSnapshot (manager) = c.loaded ? 6 : 1;
        takeCalls();

        manager.resetSnapshot (6);

        EXPECT_EQ (takeCalls(), c.calls);
        EXPECT_FALSE (s.valid || s.locked);
        EXPECT_EQ (manager.getLoadedSnapshot(), c.loaded ? -1 : 1);
    }
}

// A move takes the contents and the loaded mark along but leaves the locks with the slots: 3 was
// locked and stays so although it is now empty, 7 was unlocked and stays so although its contents
// came from a locked slot.
TEST_F (ActionManagerTest, MovingKeepsEachSlotsLockAndFollowsTheLoadedSlot)
{
    sequencer().setTrackActiveOnStep (2, 5, true);
    manager.saveSnapshot (3);
    KVActionManagerTestAccess::snapshots (manager)[3].locked = true;
    KVActionManagerTestAccess::snapshots (manager)[7].locked = false;
    takeCalls();

    manager.moveSnapshot (3, 7);

    EXPECT_EQ (takeCalls(), (Calls{ "loaded", "updated 3", "updated 7" }));
    EXPECT_EQ (manager.getLoadedSnapshot(), 7);
    EXPECT_TRUE (manager.getSnapshot (7).valid && manager.getSnapshot (7).user);
    EXPECT_FALSE (manager.getSnapshot (7).locked);
    // Patterns are indexed by step, then track: this is the cell set above on track 2, step 5.
    EXPECT_TRUE (manager.getSnapshot (7).pattern[5][2]);
    EXPECT_FALSE (manager.getSnapshot (3).valid);
    EXPECT_TRUE (manager.getSnapshot (3).locked && manager.getSnapshot (3).user);

    // Overwriting the loaded slot drops it; a slot moved onto itself stays as it is.
    manager.saveSnapshot (1);
    // Storing slot 1 made it the loaded one, so here the target of the move is the loaded slot,
    // not its source.
    manager.moveSnapshot (7, 1);
    EXPECT_EQ (manager.getLoadedSnapshot(), -1);
    manager.moveSnapshot (1, 1);
    EXPECT_TRUE (manager.getSnapshot (1).valid);
}

// With the dice sequence off and the mode on remix, nothing is rolled: pattern and slices must
// equal those of the live state.
TEST_F (ActionManagerTest, GeneratingWithoutDiceStoresAPlainCopy)
{
    dice().setSequenceActive (false);
    dice().setMode (KVDiceMode::remix);
    sequencer().setTrackActiveOnStep (0, 0, true);
    sequencer().setSoloFlag (3, true);
    manager.saveSnapshot (4);
    // A copy, not a reference, because generating writes into this same slot.
    auto stored = manager.getSnapshot (4);
    takeCalls();

    manager.generateSnapshot (4);

    const auto& s = manager.getSnapshot (4);
    // Storing had made slot 4 the loaded one, so generating over it drops that mark before the
    // slot is announced.
    EXPECT_EQ (takeCalls(), (Calls{ "loaded", "updated 4" }));
    EXPECT_TRUE (s.valid);
    EXPECT_FALSE (s.user);
    EXPECT_EQ (s.pattern, stored.pattern);
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (s.tracks[(size_t)t].map.slices, stored.tracks[(size_t)t].map.slices);
    // A generated record starts with its cue and solo flags off, even though solo 3 is on in the
    // live state.
    EXPECT_EQ (s.cueFlags, (std::array<bool, 7>{}));
    EXPECT_EQ (s.soloFlags, (std::array<bool, 7>{}));
}

TEST_F (ActionManagerTest, GeneratingDicesTheRecordAndRespectsEveryLock)
{
    // A fixed seed repeats the same rolls from run to run; the checks that something was diced
    // need a roll that differs from the live state.
    dice().getRandom().setSeed (1234);
    dice().setSequenceActive (true);
    dice().setMode (KVDiceMode::regular);
    for (int s = 0; s < 16; s += 4)
        sequencer().setTrackActiveOnStep (0, (uint8_t)s, true);
    sequencer().setStepLocked (0, 4, true); // a hit that must stay
    sequencer().setStepLocked (1, 6, true); // an empty cell that must stay empty
    dice().track (2).setLocked (true);      // track 2 keeps its column and its slices
    track (2).setVolume (10);
    track (0).getRearrangeUnit().setSliceLocked (3, true);
    track (0).getRearrangeUnit().setSliceLocked (9, true);
    // Slot 10 is locked but empty, so if generating ignored the lock, the slot would become valid.
    KVActionManagerTestAccess::snapshots (manager)[10].locked = true;
    const auto before = live();
    const auto livePattern = sequencer().copySteps();
    const auto liveSlices0 = playhead().getMap (0).slices;
    const auto liveSlices2 = playhead().getMap (2).slices;
    takeCalls();

    // No snapshot is loaded at this point, so "updated 11" is the only notification due, without a
    // "loaded".
    manager.generateSnapshot (11);
    manager.generateSnapshot (10);

    EXPECT_EQ (live(), before) << "the live state is left alone";
    EXPECT_EQ (takeCalls(), (Calls{ "updated 11" })) << "a locked slot is not generated into";
    EXPECT_FALSE (manager.getSnapshot (10).valid);

    const auto& s = manager.getSnapshot (11);
    EXPECT_TRUE (s.pattern[4][0]);
    EXPECT_FALSE (s.pattern[6][1]);
    EXPECT_TRUE (s.lockedSteps[4][0]);
    // Track 2 is locked as a whole, so its column must match the live pattern on all 16 steps, not
    // just on locked cells.
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (s.pattern[(size_t)step][2], livePattern[(size_t)step][2]);
    EXPECT_NE (s.pattern, livePattern) << "the pattern was diced";

    // Slices 3 and 9 were locked before generating and must keep their targets, while the other
    // slices of the track are free to change.
    EXPECT_EQ (s.tracks[0].map.slices[3].target, liveSlices0[3].target);
    EXPECT_EQ (s.tracks[0].map.slices[9].target, liveSlices0[9].target);
    EXPECT_NE (s.tracks[0].map.slices, liveSlices0) << "the slices were diced";
    EXPECT_EQ (s.tracks[2].map.slices, liveSlices2);
    EXPECT_TRUE (s.tracks[0].lockedSlices[0][3] && s.tracks[0].lockedSlices[0][9]);
}

// Fills two slots that differ widely, then stores, recalls and clears on a second thread while
// that thread holds the callback lock. No allocation may happen there, yet the values must arrive
// and the notifications must reach the message thread.
TEST_F (ActionManagerTest, TheAudioThreadStoresRecallsAndClearsWithoutAllocating)
{
    // The two slots differ in every kind of value a recall writes.
    sequencer().setTrackActiveOnStep (3, 2, true);
    track (1).setSlicerMode (KVSlicerMode::slices32, false);
    track (1).setVolume (33);
    track (1).setPan (-20);
    track (1).setPitchSemitones (5, true);
    // Slice 20 exists in the 32-slice mode but not in the 16-slice mode of the other slot, so the
    // recalls also change how many slices are in use.
    track (1).getRearrangeUnit().setSliceLocked (20, true);
    track (1).randomize (nullptr);
    playhead().setQuantization (KVQuantization::thirtySecond);
    playhead().setRange ({ 0.25, 0.75 }, true);
    dice().setMode (KVDiceMode::remix);
    dice().track (1).setValue (KVUnitType::density, 3);
    manager.saveSnapshot (0);
    track (1).setSlicerMode (KVSlicerMode::slices16, false);
    track (1).setVolume (90);
    track (1).setPan (0);
    track (1).setPitchSemitones (0, true);
    playhead().setQuantization (KVQuantization::eighth);
    playhead().setRange ({ 0.0, 1.0 }, true);
    dice().setMode (KVDiceMode::regular);
    sequencer().setTrackActiveOnStep (3, 2, false);
    sequencer().setTrackActiveOnStep (5, 8, true);
    manager.saveSnapshot (1);
    harness.setPlaying (true);
    // Renders once while playing, so the recalls meet an engine that is running and not one that
    // was only prepared.
    harness.renderBlock (harness.getFormat().blockSize);
    takeCalls();

    // As a quantised key inside the render.
    const auto allocations = allocationsOnTheAudioThread (playhead(),
                                                          [&]
                                                          {
                                                              // Slot 1 is loaded at the start, so each recall
                                                              // first drops the loaded slot and then sets its own.
                                                              manager.loadSnapshot (0);
                                                              manager.saveSnapshot (2);
                                                              manager.loadSnapshot (1);
                                                              manager.resetSnapshot (2);
                                                          });

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (sequencer().isActive (8, 5));
    EXPECT_EQ (playhead().getMap (1).slicerMode, KVSlicerMode::slices16);
    EXPECT_EQ (playhead().getQuantization(), KVQuantization::eighth);
    EXPECT_FALSE (manager.getSnapshot (2).valid);

    // The queued notifications arrive on the message thread in order.
    KVTest::runMessageLoopUntil ([&] { return recorder.calls.size() >= 7; });
    EXPECT_EQ (takeCalls(), (Calls{ "loaded", "loaded", "loaded", "updated 2", "loaded", "loaded", "updated 2" }));
}

TEST_F (ActionManagerTest, ARecallOnTheAudioThreadAnnouncesTheScaleOnTheMessageThreadWithoutAllocating)
{
    // Each entry holds the scale and whether the callback ran on the message thread.
    std::vector<std::pair<uint16_t, bool>> announced;
    track (2).getPitchUnit().setOnScaleChanged (
        [&] (uint16_t id)
        { announced.emplace_back (id, juce::MessageManager::getInstance()->isThisTheMessageThread()); });
    track (2).getPitchUnit().setPitchScale (9, false);
    manager.saveSnapshot (0);
    track (2).getPitchUnit().setPitchScale (30, false);
    // Waits until the change to 30 has been announced before the list is cleared; otherwise it
    // could arrive late and be taken for an announcement of the recall.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !announced.empty() && announced.back().first == 30; }));
    announced.clear();

    // As a snapshot key applied inside the render.
    const auto allocations = allocationsOnTheAudioThread (playhead(), [&] { manager.loadSnapshot (0); });

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (playhead().getMap (2).pitchScale, 9);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !announced.empty(); }));
    EXPECT_EQ (announced, (std::vector<std::pair<uint16_t, bool>>{ { 9, true } }));
    // The callback refers to the local list, and the track lives on in the fixture after this
    // function returns, so the callback has to go first.
    track (2).getPitchUnit().setOnScaleChanged (nullptr);
}
