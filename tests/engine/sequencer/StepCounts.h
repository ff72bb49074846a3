#pragma once

#include "engine/sequencer/KVSequencerModel.h"

namespace KVTest
{
/** Counts of the cells that are on in a pattern, for the sequencer fixtures. */
struct StepCounts
{
    static int hits (const KVSteps& p)
    {
        int n = 0;
        for (auto& row : p)
            for (auto c : row)
                n += c ? 1 : 0;
        return n;
    }
};
} // namespace KVTest
