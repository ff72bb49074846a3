#include "engine/KVOnsetDetector.h"

#include <algorithm>

void KVOnsetDetector::configure (int refractoryFrames)
{
    refractory = std::max (1, refractoryFrames);
    reset();
}

void KVOnsetDetector::reset()
{
    block.fill (0.0f);
    energies.fill (0.0f);
    differenceEnergies.fill (0.0f);
    fill = 0;
    historyIndex = 0;
    position = 0;
    lastOnset = -(int64_t (1) << 40);
    previousSample = 0.0f;
}

bool KVOnsetDetector::closeBlock (int64_t& onset)
{
    fill = 0;

    float energy = 0.0f, differenceEnergy = 0.0f, previous = previousSample;
    for (float x : block)
    {
        energy += x * x;
        differenceEnergy += (x - previous) * (x - previous);
        previous = x;
    }
    previousSample = previous;

    const float maxEnergy = *std::max_element (energies.begin(), energies.end());
    const float maxDifference = *std::max_element (differenceEnergies.begin(), differenceEnergies.end());
    energies[(size_t)historyIndex] = energy;
    differenceEnergies[(size_t)historyIndex] = differenceEnergy;
    historyIndex = (historyIndex + 1) % history;

    constexpr float jump = 8.0f;
    constexpr float floorPerFrame = 1.0e-7f;
    const bool loud = energy > floorPerFrame * blockLength;
    const bool rose = energy > jump * maxEnergy || differenceEnergy > jump * maxDifference;
    if (!loud || !rose)
        return false;

    // The hit starts where the block's energy has reached a tenth of its total.
    const int64_t blockStart = position - blockLength;
    float cumulative = 0.0f;
    int at = 0;
    for (; at < blockLength; ++at)
    {
        cumulative += block[(size_t)at] * block[(size_t)at];
        if (cumulative >= 0.1f * energy)
            break;
    }
    const int64_t found = blockStart + at;
    if (found - lastOnset < refractory)
        return false;
    lastOnset = found;
    onset = found;
    return true;
}
