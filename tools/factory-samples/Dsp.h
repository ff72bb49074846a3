// Small signal-processing blocks the factory loops are built from. Everything is deterministic:
// noise comes from a seeded generator, so the same source renders the same bits.
#pragma once

#include <cstdint>
#include <vector>

namespace FactorySamples
{
constexpr double sampleRate = 44100.0;
constexpr double twoPi = 6.283185307179586;

/** One mono sound, rendered from its start until it has faded to silence. */
using Sound = std::vector<float>;

/** xorshift64* generator: the same seed yields the same sequence on every machine. */
class Random
{
public:
    explicit Random (std::uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

    /** Uniform in [0, 1). */
    float unipolar();
    /** Uniform in [-1, 1). */
    float bipolar() { return unipolar() * 2.0f - 1.0f; }

private:
    std::uint64_t state;
};

/** Sawtooth and pulse with polyBLEP corrections, so the waveform edges do not alias. */
class BlepOscillator
{
public:
    explicit BlepOscillator (double startPhase = 0.0) : phase (startPhase) {}

    void setFrequency (double hz) { increment = hz / sampleRate; }
    float saw();
    float pulse (double width = 0.5);
    float sine();
    /** Moves on by one sample; call once after reading the waveforms of a sample. */
    void advance();

private:
    double phase = 0.0;
    double increment = 0.0;
};

/** Zero-delay-feedback state-variable filter; the cutoff may change every sample. */
class StateVariableFilter
{
public:
    struct Outputs
    {
        float low, band, high;
    };

    Outputs process (float input, double cutoffHz, double resonance);

private:
    double ic1 = 0.0, ic2 = 0.0;
};

/** Attack, exponential decay to a sustain level while the gate is held, exponential release. */
struct Envelope
{
    double attack = 0.002, decay = 0.2, sustain = 1.0, release = 0.05;

    /** Level at `time` seconds after the note started, for a note held `gate` seconds. */
    double at (double time, double gate) const;
    /** Seconds after which the released note is inaudible. */
    double length (double gate) const { return gate + release * 7.0; }
};

double midiToHz (double note);
float saturate (float x, float drive);
int secondsToSamples (double seconds);

/** Ramps the last few milliseconds to zero so that a placed sound never ends in a step. */
void fadeOutTail (Sound& sound, double seconds = 0.004);
} // namespace FactorySamples
