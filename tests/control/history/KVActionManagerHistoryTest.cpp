// The undo history on a real engine: the ring of 40 records, edit brackets, undo, redo, reset,
// host sync, smoothing and samples.
#include "tests/control/history/ActionManagerFixture.h"
#include "tests/engine/loading/SampleFiles.h"
#include "tests/support/TestSupport.h"

using KVTest::ActionManagerTest;

// 45 edits pass through 46 states, from before edit 1 to after edit 45. The ring keeps the newest
// 40, so the oldest one left is the state before edit 7, and 39 undos lead from the newest to it.
TEST_F (ActionManagerTest, FortyFiveEditsGiveThirtyNineUndoSteps)
{
    // Starts with one unused entry, so that the index equals the number of the edit.
    std::vector<juce::String> before (1); // before[i]: the state before edit i
    for (int i = 1; i <= 45; ++i)
    {
        before.push_back (live());
        edit (i);
    }
    const auto last = live();

    for (int k = 1; k <= 39; ++k)
    {
        manager.undo();
        // Undo 1 gives before[45], undo 39 gives before[7].
        ASSERT_EQ (live(), before[(size_t)(46 - k)]) << "undo " << k;
    }

    manager.undo();
    EXPECT_EQ (live(), before[7]) << "the 40th undo does nothing";
    EXPECT_EQ (manager.getUndoDepth(), 39);

    for (int j = 1; j <= 39; ++j)
    {
        manager.redo();
        // Redo 1 gives before[8] and redo 38 gives before[45]. The state after edit 45 was never
        // pushed into the list, so redo 39 is compared with last.
        ASSERT_EQ (live(), j == 39 ? last : before[(size_t)(7 + j)]) << "redo " << j;
    }

    manager.redo();
    EXPECT_EQ (live(), last) << "nothing left to redo";
}

TEST_F (ActionManagerTest, AnEditAfterUndoDropsTheRedoStates)
{
    std::vector<juce::String> before (1);
    for (int i = 1; i <= 3; ++i)
    {
        before.push_back (live());
        edit (i);
    }

    // Two undos leave edits 2 and 3 ahead as redo states; the next edit has to discard both.
    manager.undo();
    manager.undo();
    ASSERT_EQ (live(), before[2]);

    const auto beforeNew = live();
    edit (20);
    const auto afterNew = live();

    manager.redo();
    EXPECT_EQ (live(), afterNew) << "redo does nothing";

    manager.undo();
    EXPECT_EQ (live(), beforeNew);
    manager.undo();
    EXPECT_EQ (live(), before[1]);
    manager.undo();
    EXPECT_EQ (live(), before[1]) << "nothing before the first edit";

    // From the state before edit 1, the first redo passes edit 1 and the second edit 20, which has
    // taken the place of edits 2 and 3.
    manager.redo();
    manager.redo();
    EXPECT_EQ (live(), afterNew) << "the last redo brings back the anchor";
}

// The reset itself must leave the model alone and only cut the past off: three edits made
// afterwards can be undone, but edits 1 and 2 cannot.
TEST_F (ActionManagerTest, ResetEmptiesTheHistory)
{
    edit (1);
    edit (2);
    manager.reset();

    const auto afterReset = live();
    manager.undo();
    EXPECT_EQ (live(), afterReset) << "undo does nothing until the next edit";

    std::vector<juce::String> before;
    for (int i = 3; i <= 5; ++i)
    {
        before.push_back (live());
        edit (i);
    }

    // Goes backwards through the list: k = 2 is the state before edit 5, k = 0 the state before
    // edit 3.
    for (int k = 2; k >= 0; --k)
    {
        manager.undo();
        EXPECT_EQ (live(), before[(size_t)k]);
    }

    manager.undo();
    EXPECT_EQ (live(), before[0]) << "the record before them is invalid";
}

// Brackets do not count their depth. The first end closes the step, whatever number of starts came
// before it, and a second end finds nothing to close.
TEST_F (ActionManagerTest, NestedBracketsFormOneStepAndUndoClosesAnOpenOne)
{
    const auto start = live();

    manager.startAction();
    sequencer().setMasterVolume (10);
    manager.startAction(); // ignored
    sequencer().setMasterVolume (20);
    manager.endAction();
    manager.endAction(); // nothing open: nothing happens
    const auto afterBoth = live();

    // A drag still in progress: undo closes its step first, then undoes it.
    manager.startAction();
    track (2).setPan (-30);
    const auto duringDrag = live();
    manager.undo();
    EXPECT_EQ (live(), afterBoth);
    EXPECT_FALSE (manager.isActionOpen());

    manager.undo();
    EXPECT_EQ (live(), start) << "the nested edits were one step";

    // The first redo brings back the nested edits, the second the drag. That the drag can be
    // redone shows that undo recorded it as a finished step before going back.
    manager.redo();
    manager.redo();
    EXPECT_EQ (live(), duringDrag);
}

// The same edit is undone with and without host sync. Tempo goes from 120 to 140: while synced it
// stays at 140, otherwise it returns to 120, and quantization and range return in both cases.
TEST_F (ActionManagerTest, UndoKeepsTheHostTempoAndRestoresTheRest)
{
    struct Case
    {
        bool sync;
        double tempoAfterUndo;
    };

    for (auto c : { Case{ true, 140.0 }, Case{ false, 120.0 } })
    {
        playhead().setSyncToHost (c.sync);
        playhead().setTempo (120.0, true);
        playhead().setQuantization (KVQuantization::eighth);
        // Makes the values just set the start of the history, so the undo below goes back to 120
        // and an eighth, and nothing of the previous round can be reached.
        manager.reset();

        manager.startAction();
        playhead().setTempo (140.0, true); // the tempo control, or the host while synced
        playhead().setQuantization (KVQuantization::thirtySecond);
        playhead().setRange ({ 0.25, 0.75 }, true);
        manager.endAction();

        manager.undo();
        EXPECT_EQ (playhead().getTempo(), c.tempoAfterUndo) << "sync " << c.sync;
        EXPECT_EQ (playhead().getQuantization(), KVQuantization::eighth) << "sync " << c.sync;
        // No range is set before the bracket, so the full range is what the undo has to return to;
        // the first round's undo restores it for the second.
        EXPECT_EQ (playhead().getRange(), juce::Range<double> (0.0, 1.0)) << "sync " << c.sync;
    }
}

TEST_F (ActionManagerTest, UndoRestoresTheSmoothingAmountAndPerformanceMode)
{
    playhead().setSyncToHost (false);
    sequencer().setSmooth (20);

    manager.startAction();
    sequencer().setSmooth (75);
    playhead().setPerformanceMode (true);
    manager.endAction();

    manager.undo();
    EXPECT_EQ (sequencer().getSmooth(), 20);
    EXPECT_FALSE (playhead().isPerformanceMode());

    manager.redo();
    EXPECT_EQ (sequencer().getSmooth(), 75);
    EXPECT_TRUE (playhead().isPerformanceMode());
}

TEST_F (ActionManagerTest, UndoPutsBackTheSampleOrClearsTheTrack)
{
    KVTest::TempFolder folder;
    const auto signal = KVTest::makeSignal (1, 22050, [] (int, int i) { return 0.25f * std::sin (0.05f * (float)i); });
    const auto a = KVTest::writeSample (KVTest::SampleFormat::wav16, folder.get(), "a", signal);
    const auto b = KVTest::writeSample (KVTest::SampleFormat::wav16, folder.get(), "b", signal);
    auto& file = track (0).getAudioFile();
    // Restoring a sample may still be loading when undo or redo returns, so this runs the message
    // loop until the load ends. An empty string stands for a track without a sample, which is what
    // the clearing checks compare with.
    const auto loadedPath = [&]
    {
        KVTest::runMessageLoopUntil ([&] { return !file.isLoading(); });
        return file.isLoaded() ? file.getFile().file.getFullPathName() : juce::String();
    };

    // Recorded while the track had no sample: an empty reference.
    manager.startAction();
    ASSERT_TRUE (harness.loadSample (0, a));
    manager.endAction();
    manager.startAction();
    ASSERT_TRUE (harness.loadSample (0, b));
    manager.endAction();

    manager.undo();
    EXPECT_EQ (loadedPath(), a.getFullPathName());
    manager.undo();
    EXPECT_EQ (loadedPath(), juce::String()) << "undoing to the empty reference clears the track";

    manager.redo();
    EXPECT_EQ (loadedPath(), a.getFullPathName());

    // A recorded sample that has gone since clears the track instead of reporting it.
    ASSERT_TRUE (b.deleteFile());
    manager.redo();
    EXPECT_EQ (loadedPath(), juce::String());
}

TEST_F (ActionManagerTest, AnEditWhileASnapshotIsLoadedDropsItOnce)
{
    manager.saveSnapshot (5);
    takeCalls();
    EXPECT_EQ (manager.getLoadedSnapshot(), 5);

    // The first start drops the loaded snapshot. The nested start is ignored, and the second
    // bracket finds no snapshot loaded any more, so one notification is expected for three starts.
    manager.startAction();
    manager.startAction();
    manager.endAction();
    manager.startAction();
    manager.endAction();

    EXPECT_EQ (manager.getLoadedSnapshot(), -1);
    EXPECT_TRUE (manager.isChanged());
    EXPECT_EQ (takeCalls(), std::vector<std::string>{ "loaded" });
}

TEST_F (ActionManagerTest, ResetForgetsEverySnapshotButTheirUserFlags)
{
    // Covers three kinds of slot: 1 is stored, 2 is locked but empty, 4 is both stored and locked.
    // The reset must announce each of them once, in slot order, and leave the untouched slots
    // silent.
    manager.saveSnapshot (1);
    KVActionManagerTestAccess::snapshots (manager)[2].locked = true;
    manager.saveSnapshot (4);
    KVActionManagerTestAccess::snapshots (manager)[4].locked = true;
    manager.startAction(); // left open
    takeCalls();

    manager.reset();

    EXPECT_EQ (takeCalls(), (std::vector<std::string>{ "updated 1", "updated 2", "updated 4", "loaded" }));
    for (const auto& s : KVActionManagerTestAccess::snapshots (manager))
        EXPECT_FALSE (s.valid || s.locked);
    // The user flag outlives the contents: slots 1 and 4 are empty now but still count as the
    // user's.
    EXPECT_TRUE (manager.getSnapshot (1).user && manager.getSnapshot (4).user);
    EXPECT_FALSE (manager.isActionOpen());
    EXPECT_EQ (KVActionManagerTestAccess::writeIndex (manager), 0);
    EXPECT_EQ (manager.getUndoDepth(), 0);
    EXPECT_EQ (manager.getLoadedSnapshot(), -1);
}
