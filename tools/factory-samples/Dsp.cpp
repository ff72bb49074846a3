/*
 * Supplies the signal building blocks of the synthesized voices: noise, oscillators, a filter,
 * envelopes and level shaping. Oscillators and filters carry state from sample to sample, so each
 * signal needs its own instance; an oscillator is read first and then advanced. The envelope is a
 * pure function of time and can be evaluated in any order.
 */
#include "tools/factory-samples/Dsp.h"

#include <algorithm>
#include <cmath>

namespace FactorySamples
{
float Random::unipolar()
{
    // The state must not be zero, because these shifts would keep it there. The top 24 bits of the
    // product are scaled to 0 up to just below 1.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<float> (((state * 0x2545F4914F6CDD1Dull) >> 40) * (1.0 / 16777216.0));
}

namespace
{
    // Polynomial correction around a discontinuity at phase 0 for a phase step `dt`.
    double polyBlep (double t, double dt)
    {
        // Runs from -1 at the jump to 0 one step later, and from 0 to +1 in the step before it. A
        // saw at phase 0 thus gives -1 + 1 = 0, the middle of its jump.
        if (t < dt)
        {
            t /= dt;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt)
        {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }
} // namespace

float BlepOscillator::saw()
{
    return static_cast<float> (2.0 * phase - 1.0 - polyBlep (phase, increment));
}

float BlepOscillator::pulse (double width)
{
    // Moves the falling edge to phase 0 so that the same correction fits it. At width 0.3 the
    // offset is -0.4, giving levels of 1.4 and -0.6, which average to zero.
    const auto shifted = std::fmod (phase + 1.0 - width, 1.0);
    const auto naive = phase < width ? 1.0 : -1.0;
    const auto dc = 2.0 * width - 1.0; // removed, so that narrow pulses stay centred on zero
    return static_cast<float> (naive - dc + polyBlep (phase, increment) - polyBlep (shifted, increment));
}

float BlepOscillator::sine()
{
    return static_cast<float> (std::sin (twoPi * phase));
}

void BlepOscillator::advance()
{
    phase += increment;
    phase -= std::floor (phase);
}

StateVariableFilter::Outputs StateVariableFilter::process (float input, double cutoffHz, double resonance)
{
    // The tangent grows without bound towards half the sample rate, so the cutoff stops short of
    // it.
    const auto cutoff = std::clamp (cutoffHz, 10.0, sampleRate * 0.45);
    const auto g = std::tan (twoPi * 0.5 * cutoff / sampleRate);
    const auto k = 1.0 / std::max (resonance, 0.1);
    const auto a1 = 1.0 / (1.0 + g * (g + k));
    const auto a2 = g * a1;
    const auto a3 = g * a2;

    const auto v3 = input - ic2;
    const auto v1 = a1 * ic1 + a2 * v3;
    const auto v2 = ic2 + a2 * ic1 + a3 * v3;
    // Both states change only after v1 and v2 are computed, as those need the previous values.
    ic1 = 2.0 * v1 - ic1;
    ic2 = 2.0 * v2 - ic2;
    return { static_cast<float> (v2), static_cast<float> (v1), static_cast<float> (input - k * v1 - v2) };
}

double Envelope::at (double time, double gate) const
{
    const auto held = [this] (double t)
    {
        if (t < attack)
            return t / attack;
        return sustain + (1.0 - sustain) * std::exp (-(t - attack) / decay);
    };
    if (time < 0.0)
        return 0.0;
    if (time < gate)
        return held (time);
    // The release starts from the level actually reached: with attack 0.25 and gate 0.1 it falls
    // from 0.4, without a jump. Decay and release must be above zero.
    return held (gate) * std::exp (-(time - gate) / release);
}

double midiToHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

float saturate (float x, float drive)
{
    // Dividing by tanh (drive) keeps an input of 1 at 1 for any positive drive.
    return std::tanh (x * drive) / std::tanh (drive);
}

int secondsToSamples (double seconds)
{
    return static_cast<int> (std::lround (seconds * sampleRate));
}

void fadeOutTail (Sound& sound, double seconds)
{
    // Sounds shorter than the fade are faded over their whole length. The last sample is
    // multiplied by exactly zero.
    const auto fade = std::min<int> (secondsToSamples (seconds), static_cast<int> (sound.size()));
    const auto start = static_cast<int> (sound.size()) - fade;
    for (int i = 0; i < fade; ++i)
        sound[static_cast<size_t> (start + i)] *= 1.0f - static_cast<float> (i + 1) / static_cast<float> (fade);
}
} // namespace FactorySamples
