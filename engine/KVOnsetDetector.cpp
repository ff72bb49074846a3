/*
 * Finds the start of a hit by comparing the energy of a finished block, and of its
 * sample-to-sample differences, with the largest values in a ring of earlier blocks. closeBlock()
 * expects the previous block in the first half of the buffer and the new one in the second.
 */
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
    // Far enough back that the first hit passes the refractory test, yet far from the int64_t
    // limit, so that the subtraction there does not overflow.
    lastOnset = -(int64_t (1) << 40);
    previousSample = 0.0f;
}

bool KVOnsetDetector::closeBlock (int64_t& onset)
{
    fill = 0;
    const float* current = block.data() + blockLength;

    float energy = 0.0f, differenceEnergy = 0.0f, previous = previousSample;
    for (int i = 0; i < blockLength; ++i)
    {
        const float x = current[i];
        energy += x * x;
        differenceEnergy += (x - previous) * (x - previous);
        previous = x;
    }
    previousSample = previous;

    // The ring holds the last history + 1 blocks; the previous block (written last) is left out.
    const auto count = (int)energies.size();
    const int previousIndex = (historyIndex + count - 1) % count;
    float maxEnergy = 0.0f, maxDifference = 0.0f;
    for (int i = 0; i < count; ++i)
        if (i != previousIndex)
        {
            maxEnergy = std::max (maxEnergy, energies[(size_t)i]);
            maxDifference = std::max (maxDifference, differenceEnergies[(size_t)i]);
        }
    energies[(size_t)historyIndex] = energy;
    differenceEnergies[(size_t)historyIndex] = differenceEnergy;
    historyIndex = (historyIndex + 1) % count;

    constexpr float jump = 8.0f;
    constexpr float floorPerFrame = 1.0e-7f;
    // After a reset the history is all zeros and any energy would count as a rise; this floor
    // keeps near-silence from passing.
    const bool loud = energy > floorPerFrame * blockLength;
    const bool rose = energy > jump * maxEnergy || differenceEnergy > jump * maxDifference;

    bool hit = false;
    int64_t found = 0;
    if (loud && rose)
    {
        // The hit starts where the energy above the history's level, over the previous block and
        // this one, has reached a tenth of its total.
        const float background = maxEnergy / blockLength;
        float total = 0.0f;
        for (float x : block)
            total += std::max (0.0f, x * x - background);
        float cumulative = 0.0f;
        int at = 0;
        for (; at < 2 * blockLength - 1; ++at)
        {
            cumulative += std::max (0.0f, block[(size_t)at] * block[(size_t)at] - background);
            if (cumulative >= 0.1f * total)
                break;
        }
        // The buffer's first frame lies two blocks before position, so an `at` of blockLength is
        // the new block's first frame.
        found = position - 2 * blockLength + at;
        hit = true;
    }
    std::copy (block.begin() + blockLength, block.end(), block.begin());

    // A suppressed hit leaves lastOnset alone, so a dense run of hits does not extend the pause.
    if (!hit || found - lastOnset < refractory)
        return false;
    lastOnset = found;
    onset = found;
    return true;
}
