/*
 * Applies loop-wide delay and reverb one stereo frame at a time, overwriting the references it is
 * given. Each object keeps its delay lines, write positions and filter states between calls, so
 * frames must arrive in playing order. Both effects add their wet signal on top of the unchanged
 * dry one.
 */
#include "tools/factory-samples/Effects.h"

#include <cmath>

namespace FactorySamples
{
namespace
{
    float onePoleCoefficient (double cutoffHz)
    {
        // A higher cutoff gives a coefficient nearer 1, so the filter follows faster: 4000 Hz
        // gives about 0.43.
        return static_cast<float> (1.0 - std::exp (-twoPi * cutoffHz / sampleRate));
    }
} // namespace

// The delay must be at least one sample, because the lines are indexed and their size is a
// divisor.
PingPongDelay::PingPongDelay (int delaySamples, float feedbackAmount, float wet, double dampingHz)
    : lineLeft (static_cast<size_t> (delaySamples), 0.0f), lineRight (static_cast<size_t> (delaySamples), 0.0f),
      feedback (feedbackAmount), mix (wet), damping (onePoleCoefficient (dampingHz))
{
}

void PingPongDelay::operator() (float& l, float& r)
{
    // Read before the slot is overwritten: it holds the value stored exactly one line length ago.
    const auto delayedLeft = lineLeft[position];
    const auto delayedRight = lineRight[position];
    lowLeft += damping * (delayedLeft - lowLeft);
    lowRight += damping * (delayedRight - lowRight);

    // The left line is fed from the input and the right line's output: repeats cross over.
    lineLeft[position] = (l + r) * 0.5f + lowRight * feedback;
    // No dry input enters here, so an impulse is heard left after one delay and right after two.
    lineRight[position] = lowLeft * feedback;
    position = (position + 1) % lineLeft.size();

    l += delayedLeft * mix;
    r += delayedRight * mix;
}

float Reverb::Comb::process (float input, float feedbackAmount, float damping)
{
    const auto out = line[position];
    low += damping * (out - low);
    // Damping sits only in the feedback path, so the first echo is undamped and later ones get
    // duller.
    line[position] = input + low * feedbackAmount;
    position = (position + 1) % line.size();
    return out;
}

float Reverb::Allpass::process (float input)
{
    const auto delayed = line[position];
    const auto stored = input + delayed * 0.5f;
    line[position] = stored;
    position = (position + 1) % line.size();
    return delayed - stored * 0.5f;
}

float Reverb::Channel::process (float input, float feedbackAmount)
{
    float sum = 0.0f;
    for (auto& comb : combs)
        sum += comb.process (input, feedbackAmount, 0.35f);
    sum *= 0.25f;
    for (auto& allpass : allpasses)
        sum = allpass.process (sum);
    return sum;
}

Reverb::Reverb (float decay, float wet) : feedback (decay), mix (wet)
{
    // Mutually prime lengths (samples) so that the combs' echoes do not line up.
    const int combLengths[4] = { 1327, 1493, 1613, 1777 };
    const int allpassLengths[2] = { 347, 113 };
    for (int c = 0; c < 2; ++c)
    {
        // The second channel's lines are 23 samples longer, such as 1350 against 1327, so one mono
        // input yields differing tails.
        const auto spread = c * 23;
        for (int i = 0; i < 4; ++i)
            channels[c].combs[i].line.assign (static_cast<size_t> (combLengths[i] + spread), 0.0f);
        for (int i = 0; i < 2; ++i)
            channels[c].allpasses[i].line.assign (static_cast<size_t> (allpassLengths[i] + spread), 0.0f);
    }
}

void Reverb::operator() (float& l, float& r)
{
    const auto input = (l + r) * 0.5f;
    const auto wetLeft = channels[0].process (input, feedback);
    const auto wetRight = channels[1].process (input, feedback);
    l += wetLeft * mix;
    r += wetRight * mix;
}
} // namespace FactorySamples
