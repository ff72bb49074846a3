#include "engine/stretch/KVOnsetDetector.h"

#include <algorithm>
#include <cmath>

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
    beforeWindow = 0.0f;
}

int KVOnsetDetector::startWithin (int fallback) const
{
    // The hit starts where the two blocks split best into a quieter stretch and a louder one: the
    // split that makes two constant powers most likely (a change point in the power), in the
    // signal or in its first difference (where a snare's noise stands out of a kick's tail),
    // whichever splits more clearly. A share of the energy would wait for a kick's first swing and
    // count a loud tail before a hit as part of it, a millisecond or more either way.
    constexpr int n = 2 * blockLength;
    int best = fallback;
    double bestGain = 0.0;
    std::array<double, n + 1> cumulative{}; // power summed over the first i frames
    for (int difference = 0; difference < 2; ++difference)
    {
        float previous = beforeWindow;
        for (int i = 0; i < n; ++i)
        {
            const double x = difference != 0 ? (double)block[(size_t)i] - previous : (double)block[(size_t)i];
            previous = block[(size_t)i];
            cumulative[(size_t)i + 1] = cumulative[(size_t)i] + x * x;
        }
        const double total = cumulative[(size_t)n];
        // A floor far below the mean power keeps a silent stretch from winning by its logarithm alone.
        const double floor = 1.0e-4 * total / n + 1.0e-12;
        const double whole = n * std::log (total / n + floor);
        // A hit may start on the blocks' first or last frame (a click where the block ends).
        for (int s = 1; s < n; ++s)
        {
            const double before = cumulative[(size_t)s] / s, after = (total - cumulative[(size_t)s]) / (n - s);
            if (!(after > before))
                continue;
            const double gain = whole - s * std::log (before + floor) - (n - s) * std::log (after + floor);
            if (gain > bestGain)
            {
                bestGain = gain;
                best = s;
            }
        }
    }
    return best;
}

bool KVOnsetDetector::closeBlock (int64_t& onset)
{
    fill = 0;
    const float* current = block.data() + blockLength;

    // The squares in loops the compiler vectorises; the sums in frame order, as they always were.
    std::array<float, blockLength> squares, differenceSquares;
    differenceSquares[0] = (current[0] - previousSample) * (current[0] - previousSample);
    for (int i = 1; i < blockLength; ++i)
        differenceSquares[(size_t)i] = (current[i] - current[i - 1]) * (current[i] - current[i - 1]);
    for (int i = 0; i < blockLength; ++i)
        squares[(size_t)i] = current[i] * current[i];
    float energy = 0.0f, differenceEnergy = 0.0f;
    for (int i = 0; i < blockLength; ++i)
    {
        energy += squares[(size_t)i];
        differenceEnergy += differenceSquares[(size_t)i];
    }
    previousSample = current[blockLength - 1];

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
    const bool loud = energy > floorPerFrame * blockLength;
    const bool rose = energy > jump * maxEnergy || differenceEnergy > jump * maxDifference;

    bool hit = false;
    int64_t found = 0;
    if (loud && rose)
    {
        // Should no part of the two blocks rise over the rest, the hit is placed where the energy
        // above the history's level has reached a tenth of its total.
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
        found = position - 2 * blockLength + startWithin (at);
        hit = true;
    }
    beforeWindow = block[(size_t)blockLength - 1];
    std::copy (block.begin() + blockLength, block.end(), block.begin());

    if (!hit || found - lastOnset < refractory)
        return false;
    lastOnset = found;
    onset = found;
    return true;
}
