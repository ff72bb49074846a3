// A block's stage work levelled across the tracks. Each stretcher runs its frames' stages as its
// own schedule comes due, so several tracks' stages can meet in one block while the next has none.
// Audio thread, under the sequencer lock; nothing allocates and no track's lock is waited for.
#include "engine/sequencer/KVSequencer.h"

#include "engine/stretch/KVSignalStretch.h"
#include "engine/track/KVTrack.h"

#include <limits>

void KVSequencer::levelStageWork (int numSamples)
{
    // What this block ran is topped up to an even share of the work in flight (what the frames
    // under way owe per sample, at their schedules' pace) by running stages ahead, the stretcher
    // least ahead of its schedule first: later blocks then owe less, and a track's stages that
    // fall due meet other tracks' that already ran. Each stretcher runs its stages in its own
    // order, so nothing sounds different.
    std::array<KVSignalStretch*, numTracks> running{};
    std::array<bool, numTracks> locked{};
    int64_t ran = 0;
    double target = 0.0;
    for (size_t t = 0; t < numTracks; ++t)
    {
        running[t] = tracks[t]->beginAhead (locked[t]);
        if (!locked[t])
            continue;
        // A track whose lock was taken elsewhere last block counts both blocks' work here: less
        // runs ahead, never more.
        ran += tracks[t]->stageWork() - stageWorkBefore[t];
        if (running[t] != nullptr)
            target += running[t]->schedulePace();
    }
    target *= numSamples;

    for (;;)
    {
        KVSignalStretch* next = nullptr;
        auto owed = std::numeric_limits<int64_t>::min();
        for (auto* s : running)
            if (s != nullptr && s->nextStageCost() > 0 && s->scheduleOwed() > owed)
            {
                next = s;
                owed = s->scheduleOwed();
            }
        // A stage runs if most of it fits the share.
        if (next == nullptr || (double)ran + next->nextStageCost() / 2.0 > target)
            break;
        ran += next->runStageAhead();
    }

    for (size_t t = 0; t < numTracks; ++t)
    {
        if (locked[t])
            stageWorkBefore[t] = tracks[t]->stageWork();
        tracks[t]->endAhead (locked[t]);
    }
}
