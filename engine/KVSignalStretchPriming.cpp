// Handing over between two stretchers: one primes in stages while the other plays out what it holds.
#include "engine/KVSignalStretch.h"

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
    // next hop complete.
    const int64_t outMask = outputRingSize - 1;
    for (int o = 0; o < m; ++o)
    {
        if (jobCount > 0 && outputCount >= nextStageCheck)
            runDueStages();
        if (outputCount < outputLatency())
        {
            if (outputCount + 1 == outputLatency())
                clearLatencyOutput();
            for (int ch = 0; ch < channelCount; ++ch)
                outputs[ch][o] = 0.0f;
            ++outputCount;
            continue;
        }
        const auto at = (size_t)((outputCount - hop) & outMask);
        const float gain = 1.0f / std::max (normRing[at], normFloor);
        for (int ch = 0; ch < channelCount; ++ch)
        {
            outputs[ch][o] = outputRing[(size_t)ch][at] * gain;
            outputRing[(size_t)ch][at] = 0.0f;
        }
        normRing[at] = 0.0f;
        ++outputCount;
    }
}
