/*
 * Checks which listener calls KVPerformanceManager makes, and in what order. The fixture attaches
 * a `Recorder` that turns each callback into a short string, so a test compares one list for
 * content, order and repeats. Tests clear that list after their setup to leave only the calls
 * under test.
 */
#include "control/KVPerformanceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Recorder : KVPerformanceManager::Listener
{
    void snapshotActionChanged (KVSnapshotAction a) override { calls.push_back ("action " + std::to_string (a)); }
    void holdCueChanged (bool on) override { calls.push_back (on ? "cue on" : "cue off"); }
    void holdSoloChanged (bool on) override { calls.push_back (on ? "solo on" : "solo off"); }
    void holdSnapshotChanged (bool on) override { calls.push_back (on ? "snap on" : "snap off"); }
    void quantModeChanged (bool on) override { calls.push_back (on ? "quant on" : "quant off"); }
    void pendingEventsUpdated() override { calls.push_back ("pending"); }
    std::vector<std::string> calls;
};

class PerformanceManagerTest : public ::testing::Test
{
protected:
    PerformanceManagerTest() { manager.listeners.add (&recorder); }
    // `recorder` is declared after `manager` and so is destroyed first; it has to leave the
    // listener list while both still exist.
    ~PerformanceManagerTest() override { manager.listeners.remove (&recorder); }

    KVPlayheadBase playhead;
    KVSequencerModel sequencer{ playhead };
    KVPerformanceManager manager{ playhead, sequencer };
    Recorder recorder;
};
} // namespace

// The hold options stay silent when set to the value they already have, including the initial
// false of `holdSnapshot`. `setSnapshotAction` announces every call, hence "action 2" twice.
TEST_F (PerformanceManagerTest, OptionsAnnounceChangesOnly)
{
    manager.setHoldCue (true);
    manager.setHoldCue (true);
    manager.setHoldSolo (true);
    manager.setHoldSnapshot (false);
    manager.setHoldSnapshot (true);
    manager.setSnapshotAction (2);
    manager.setSnapshotAction (2);
    manager.setQuantMode (true);

    EXPECT_EQ (recorder.calls,
               (std::vector<std::string>{ "cue on", "solo on", "snap on", "action 2", "action 2", "quant on" }));
    EXPECT_TRUE (manager.holdCue && manager.holdSolo && manager.holdSnapshot && manager.quantMode);
}

TEST_F (PerformanceManagerTest, NothingPendingMeansNothingApplied)
{
    manager.setQuantMode (true);
    recorder.calls.clear();

    manager.applyPendingEvents (false);
    EXPECT_TRUE (recorder.calls.empty());
    EXPECT_FALSE (manager.hasPendingEvents());

    // Passing true announces "pending" even with nothing queued.
    manager.applyPendingEvents (true);
    EXPECT_EQ (recorder.calls, std::vector<std::string>{ "pending" });
}

TEST_F (PerformanceManagerTest, SwitchingQuantOffAppliesWhatIsQueued)
{
    manager.setQuantMode (true);
    manager.pendingEvents.push_back ({ 2, true });
    manager.pendingSnapshot = 5;
    recorder.calls.clear();

    // The queue is applied before the mode change is announced, so "pending" must precede "quant
    // off".
    manager.setQuantMode (false);

    EXPECT_FALSE (manager.hasPendingEvents());
    EXPECT_EQ (recorder.calls, (std::vector<std::string>{ "pending", "quant off" }));
}
