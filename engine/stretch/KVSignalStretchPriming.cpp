// Handing over between two stretchers: one primes in stages while the other plays out what it holds.
#include "engine/stretch/KVSignalStretch.h"

#include <algorithm>

void KVSignalStretch::setPrimingSpan (int span)
{
    primingSpan = std::clamp (span, 0, std::max (hop, 0));
}

void KVSignalStretch::drain (float* const* outputs, int m)
{
    if (channelCount == 0)
        return;
    // As `process` reads its output, without the captures: the frames already captured make the
    // next hop complete, with every part that waits for the hits (no input comes to show more).
    addTails (true);
    for (int o = 0; o < m;)
    {
        if (jobCount > 0 && outputCount >= nextStageCheck)
            runDueStages();
        const int run = quietRun (m - o, false);
        readOutput (outputs, o, run);
        o += run;
    }
}
