/*
 * Gives the undo and snapshot tests a working engine with the manager attached, and two ways to
 * judge the result. live() turns the model's state into one string, so a test compares the string
 * from before an action with the one after an undo, redo or recall. The recorder collects the
 * manager's notifications as they arrive, and takeCalls() hands them over and starts afresh.
 * edit() produces numbered undo steps that differ from one another, which lets a test tell which
 * step an undo landed on.
 */
#pragma once

#include "control/history/KVActionManager.h"
#include "engine/sequencer/KVRenderHarness.h"
#include "engine/track/KVTrack.h"
#include "engine/track/KVTrackRecord.h"
#include "tests/support/HistoryTestAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KVTest
{
/** Records the manager's notifications in order, as short strings. */
struct ActionRecorder : KVActionManager::Listener
{
    void snapshotUpdated (uint8_t slot) override { calls.push_back ("updated " + std::to_string (slot)); }
    void loadedSnapshotChanged() override { calls.push_back ("loaded"); }

    std::vector<std::string> calls;
};

/** A real engine (transport, sequencer, six tracks, dice) with the undo and snapshot manager on it. */
class ActionManagerTest : public ::testing::Test
{
protected:
    ActionManagerTest()
    {
        harness.prepare();
        manager.addListener (&recorder);
    }

    // Runs before the members are destroyed; the recorder goes before the manager, which would
    // otherwise still hold a pointer to it.
    ~ActionManagerTest() override { manager.removeListener (&recorder); }

    KVTrack& track (int t) { return harness.track (t); }
    KVSequencer& sequencer() { return harness.getSequencer(); }
    KVDice& dice() { return harness.getSequencer().getDice(); }
    KVPlayhead& playhead() { return harness.getPlayhead(); }

    /** Everything a history record holds of the live model, as text: equal text, equal state. */
    juce::String live()
    {
        auto& ph = harness.getPlayhead();
        auto& seq = sequencer();
        juce::String s;
        s << "tempo " << ph.getTempo() << " perform " << (int)ph.isPerformanceMode() << " quant "
          << (int)ph.getQuantization() << " range " << ph.getRange().getStart() << "-" << ph.getRange().getEnd()
          << "\n";
        s << "poly " << (int)seq.isPolyMode() << " smooth " << (int)seq.getSmooth() << " mv "
          << (int)seq.getMasterVolume() << " " << seq.serializePattern (nullptr, nullptr) << "\n";

        for (int t = 0; t < 6; ++t)
        {
            // The slice count comes from the map itself, so a track in a 32-slice mode is compared
            // with locks for the slices it uses.
            const auto& map = ph.getMap ((size_t)t);
            s << KVTrackRecord::serialize (map) << " "
              << KVTrackRecord::serializeLocks (track (t).getLockedSlices(), map.usedSlices()) << " "
              << track (t).getAudioFile().getFile().file.getFullPathName() << " "
              << dice().track (t).getRecord().serialize() << "\n";
        }

        return s << dice().getRecord().serialize();
    }

    /** Edit i as one undo step: every kind of value a record holds gets a value of its own. */
    void edit (int i)
    {
        // For i = 45: track 3, step 13, dice unit 0, tempo 145, master volume 45, smoothing 95 and
        // track volume 85; the step lock goes to the next track, 4.
        auto& seq = sequencer();
        const auto t = i % 6, step = i % 16;
        auto& unit = *track (t).getDiceUnits()[(size_t)(i % 5)];

        manager.startAction();
        harness.getPlayhead().setTempo (100.0 + i, true);
        harness.getPlayhead().setQuantization (kvCode<KVQuantization> (i % 6));
        seq.setMasterVolume ((uint8_t)i);
        seq.setSmooth ((uint8_t)(i + 50));
        seq.setTrackActiveOnStep ((uint8_t)t, (uint8_t)step, !seq.isActive (step, t));
        seq.setStepLocked ((uint8_t)((t + 1) % 6), (uint8_t)step, true);
        track (t).setVolume ((uint8_t)(40 + i));
        unit.setSliceLocked ((uint8_t)step, !unit.isSliceLocked ((uint8_t)step));
        dice().setSequenceMode (kvCode<KVDiceSequenceMode> (i % 3));
        dice().track (t).setValue (KVUnitType::density, i % 6);
        manager.endAction();
    }

    std::vector<std::string> takeCalls() { return std::exchange (recorder.calls, {}); }

    // The harness stays declared before the manager, whose initialiser takes references to the
    // harness's playhead, sequencer and dice.
    KVRenderHarness harness;
    KVActionManager manager{ harness.getPlayhead(), harness.getSequencer(), harness.getSequencer().getDice() };
    ActionRecorder recorder;
};
} // namespace KVTest
