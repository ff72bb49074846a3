#pragma once

#include "engine/sequencer/KVSequencerModel.h"

/** What the tests set up or look at that no caller does: cells, settings and locks stored without
    notices, and the master gain's ramp. */
struct KVSequencerModelTestAccess
{
    static auto& pattern (KVSequencerModel& m) noexcept { return m.pattern; }
    static bool& polyMode (KVSequencerModel& m) noexcept { return m.polyMode; }
    static KVSteps& stepLocks (KVSequencerModel& m) noexcept { return m.stepLocks; }
    static auto& masterGain (KVSequencerModel& m) noexcept { return m.masterGain; }
};
