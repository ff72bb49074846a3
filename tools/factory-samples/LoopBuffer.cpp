/*
 * Holds the loop as two equally long channels and mixes sounds into them in a circle. Sounds are
 * placed first, and effects and level changes then work in place on the sum, so anything placed
 * afterwards misses them.
 */
#include "tools/factory-samples/LoopBuffer.h"

#include <algorithm>
#include <cmath>

namespace FactorySamples
{
LoopBuffer::LoopBuffer (double bpm, int bars) : beatLength (sampleRate * 60.0 / bpm), beatCount (bars * 4)
{
    // Only the total is rounded. At 130 bpm, eight beats give 162831 frames, while rounding each
    // beat first would give 162832.
    const auto frames = static_cast<size_t> (std::lround (beatLength * beatCount));
    left.assign (frames, 0.0f);
    right.assign (frames, 0.0f);
}

int LoopBuffer::sampleAt (double beat) const
{
    return static_cast<int> (std::lround (beat * beatLength));
}

void LoopBuffer::place (const Sound& sound, int start, float gain, float pan)
{
    // Equal-power pan.
    const auto angle = (std::clamp (pan, -1.0f, 1.0f) + 1.0f) * 0.25f * static_cast<float> (twoPi) * 0.5f;
    // The root of two makes the centre neutral: pan 0 gives each side the plain gain, and full
    // left gives about 1.41 times the gain and silence on the right.
    const auto gainLeft = gain * std::cos (angle) * std::sqrt (2.0f);
    const auto gainRight = gain * std::sin (angle) * std::sqrt (2.0f);
    const auto n = length();
    // The second modulo handles negative starts: -10 in a loop of 100 becomes 90.
    auto index = ((start % n) + n) % n;
    for (const auto s : sound)
    {
        left[static_cast<size_t> (index)] += s * gainLeft;
        right[static_cast<size_t> (index)] += s * gainRight;
        if (++index == n)
            index = 0;
    }
}

void LoopBuffer::processPeriodic (const std::function<void (float& l, float& r)>& effect, int warmupPasses)
{
    const auto n = static_cast<size_t> (length());
    for (int pass = 0; pass <= warmupPasses; ++pass)
    {
        // Only the final pass writes back, so every warm-up pass feeds the effect the same dry
        // loop while its state builds up.
        const auto last = pass == warmupPasses;
        for (size_t i = 0; i < n; ++i)
        {
            auto l = left[i], r = right[i];
            effect (l, r);
            if (last)
                left[i] = l, right[i] = r;
        }
    }
}

void LoopBuffer::removeDcOffset()
{
    for (auto* channel : { &left, &right })
    {
        double sum = 0.0;
        for (const auto s : *channel)
            sum += s;
        const auto mean = static_cast<float> (sum / static_cast<double> (channel->size()));
        for (auto& s : *channel)
            s -= mean;
    }
}

void LoopBuffer::scale (float gain)
{
    for (auto* channel : { &left, &right })
        for (auto& s : *channel)
            s *= gain;
}

float LoopBuffer::peak() const
{
    float result = 0.0f;
    for (const auto* channel : { &left, &right })
        for (const auto s : *channel)
            result = std::max (result, std::abs (s));
    return result;
}
} // namespace FactorySamples
