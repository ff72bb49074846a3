#pragma once

#include "control/history/KVActionManager.h"
#include "control/performance/KVPerformanceManager.h"
#include "engine/sequencer/KVRenderHarness.h"
#include "tests/support/HistoryTestAccess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KVTest
{
/** Records, in order, what the keys change: flags, transport, snapshots, the manager's slots. */
struct PerformanceRecorder : KVPerformanceManager::Listener, KVSequencerModel::Listener, KVActionManager::Listener
{
    void snapshotActionChanged (KVSnapshotAction a) override
    {
        calls.push_back ("action " + std::to_string (kvIndex (a)));
    }
    void holdCueChanged (bool on) override { calls.push_back (on ? "hold cue on" : "hold cue off"); }
    void holdSoloChanged (bool on) override { calls.push_back (on ? "hold solo on" : "hold solo off"); }
    void holdSnapshotChanged (bool on) override { calls.push_back (on ? "hold snap on" : "hold snap off"); }
    void quantModeChanged (bool on) override { calls.push_back (on ? "quant on" : "quant off"); }
    void pendingEventsUpdated() override { calls.push_back ("pending"); }
    void pressedSnapshotChanged() override { calls.push_back ("pressed"); }
    void cueFlagChanged (uint8_t i, bool v) override
    {
        calls.push_back ("cue " + std::to_string (i) + (v ? " on" : " off"));
    }
    void soloFlagChanged (uint8_t i, bool v) override
    {
        calls.push_back ("solo " + std::to_string (i) + (v ? " on" : " off"));
    }
    void snapshotUpdated (uint8_t slot) override { calls.push_back ("updated " + std::to_string (slot)); }
    void loadedSnapshotChanged() override { calls.push_back ("loaded"); }

    std::vector<std::string> calls;
};

/** A real engine with the undo and snapshot manager and the performance keys on it; the test
    plays the audio callback's part by applying the queued keys and rendering blocks. */
class PerformanceTest : public ::testing::Test
{
protected:
    PerformanceTest()
    {
        harness.prepare();
        harness.getSequencer().setPerformanceManager (&keys);
        keys.addListener (&recorder);
        actions.addListener (&recorder);
        harness.getSequencer().addListener (&recorder);
    }

    ~PerformanceTest() override
    {
        harness.getSequencer().removeListener (&recorder);
        actions.removeListener (&recorder);
        keys.removeListener (&recorder);
        harness.getSequencer().setPerformanceManager (nullptr);
    }

    KVSequencer& sequencer() { return harness.getSequencer(); }
    KVPlayhead& playhead() { return harness.getPlayhead(); }

    /** A key pressed or released on the keyboard, applied as the next block's start applies it. */
    void press (int key)
    {
        keys.getKeyboardState().noteOn (key);
        keys.processKeyEvents();
    }
    void release (int key)
    {
        keys.getKeyboardState().noteOff (key);
        keys.processKeyEvents();
    }

    /** A stored snapshot in `slot` whose flags are the live ones with the given cue flag set. */
    void store (int slot, int cueFlag = -1)
    {
        actions.saveSnapshot ((uint8_t)slot);
        if (cueFlag >= 0)
            KVActionManagerTestAccess::snapshots (actions)[(size_t)slot].cueFlags[(size_t)cueFlag] = true;
    }

    /** Starts the transport and renders its first block, so the step clock runs. */
    void startPlaying()
    {
        harness.setPlaying (true);
        renderBlock();
    }
    void renderBlock() { harness.renderBlock (harness.getFormat().blockSize); }

    bool anyFlag()
    {
        for (int i = 0; i < 7; ++i)
            if (sequencer().getCueFlags()[(size_t)i] || sequencer().getSoloFlags()[(size_t)i])
                return true;
        return false;
    }

    std::vector<std::string> takeCalls() { return std::exchange (recorder.calls, {}); }

    KVRenderHarness harness;
    KVActionManager actions{ harness.getPlayhead(), harness.getSequencer(), harness.getSequencer().getDice() };
    KVPerformanceManager keys{ harness.getPlayhead(), harness.getSequencer(), actions };
    PerformanceRecorder recorder;
};
} // namespace KVTest
