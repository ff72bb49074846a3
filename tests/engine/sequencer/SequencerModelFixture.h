#pragma once

#include "engine/sequencer/KVSequencerModel.h"
#include "tests/engine/sequencer/SequencerModelAccess.h"
#include "tests/engine/sequencer/StepCounts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace KVTest
{
/** The pattern side of the sequencer with stand-in track hooks: which tracks hold a sample, and
    a record of the slice dice and segments the loop end asked for. */
class TestSequencerModel : public KVSequencerModel
{
public:
    explicit TestSequencerModel (KVPlayheadBase& p) : KVSequencerModel (p) {}

    using KVSequencerModel::resetLoopCounters;
    using KVSequencerModel::resetSegments;
    using KVSequencerModel::runLoopEndEvents;

    std::array<bool, 6> samples{};
    std::array<int, 6> sliceRolls{};

protected:
    bool trackHasSample (KVTrackIndex t) const override { return samples[(size_t)t]; }
    void randomizeTrackSlices (KVTrackIndex t) override { ++sliceRolls[(size_t)t]; }
};

/** Records the sequencer's notifications in order, as short strings. */
struct SequencerRecorder : KVSequencerModel::Listener
{
    void sequenceUpdated() override { calls.push_back ("sequence"); }
    void stepChanged (uint8_t s) override { calls.push_back ("step " + std::to_string (s)); }
    void polyModeChanged (bool p) override { calls.push_back (p ? "poly" : "mono"); }
    void smoothChanged (uint8_t s) override { calls.push_back ("smooth " + std::to_string (s)); }
    void masterVolumeChanged (uint8_t v) override { calls.push_back ("master " + std::to_string (v)); }

    int count (const std::string& what) const { return (int)std::count (calls.begin(), calls.end(), what); }

    std::vector<std::string> calls;
};

class SequencerModelTest : public ::testing::Test, public StepCounts
{
protected:
    SequencerModelTest() { model.addListener (&recorder); }
    ~SequencerModelTest() override { model.removeListener (&recorder); }

    /** Sets cells directly, bypassing the mono rule. */
    void put (const std::vector<std::pair<int, int>>& cells)
    {
        for (auto [s, t] : cells)
            (*KVSequencerModelTestAccess::pattern (model)[(size_t)s])[(size_t)t] = true;
    }

    /** Seeds the dice generator from a small number; the first draws of a generator seeded with
        neighbouring small numbers are nearly equal, so the number is mixed first. */
    void seedDice (int seed) { model.getDice().getRandom().setSeed ((juce::int64)std::mt19937_64 ((uint64_t)seed)()); }

    int hitsOf (const KVSteps& p, int track) const
    {
        int n = 0;
        for (auto& row : p)
            n += row[(size_t)track] ? 1 : 0;
        return n;
    }

    KVPlayheadBase playhead;
    TestSequencerModel model{ playhead };
    SequencerRecorder recorder;
};
} // namespace KVTest
