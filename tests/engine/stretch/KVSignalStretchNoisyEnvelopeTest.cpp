// Noise hits do not move the formant correction of the tones under them: a chord of pure tones
// under snare-like noise bursts, transposed with formants kept, keeps each partial at the level the
// unshifted render gives it, frame by frame, outside the bursts themselves.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>

using namespace KVStretchTest;

namespace
{
constexpr double hitSpacing = 0.25; // seconds
constexpr double hitDecay = 0.025;  // seconds
const std::vector<double> chord{ 261.6, 329.6, 392.0, 523.3 };

/** The chord (each tone at 0.1) with a burst of white noise (peak 0.6, 1 ms rise, exponential
    decay) every `hitSpacing` seconds, from a fixed generator. */
std::vector<float> chordUnderNoiseHits (int length)
{
    std::vector<float> x ((size_t)length);
    uint32_t seed = 12345u;
    const int step = (int)(hitSpacing * sampleRate);
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (double f : chord)
            v += 0.1 * std::sin (2.0 * M_PI * f * i / sampleRate);
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0;
        const double t = (double)((i + step / 2) % step) / sampleRate;
        v += 0.6 * std::min (1.0, t / 0.001) * std::exp (-t / hitDecay) * noise;
        x[(size_t)i] = (float)v;
    }
    return x;
}

struct NoisyCase
{
    int semitones;
    double ratio;
    friend void PrintTo (const NoisyCase& c, std::ostream* os)
    {
        *os << c.semitones << " semitones, ratio " << c.ratio;
    }
};

class KVSignalStretchNoisyEnvelope : public ::testing::TestWithParam<NoisyCase>
{
};
} // namespace

TEST_P (KVSignalStretchNoisyEnvelope, PartialsKeepTheirLevelThroughNoiseHits)
{
    const auto c = GetParam();
    const double t = std::exp2 (c.semitones / 12.0);
    const int length = (int)(2.5 * sampleRate);
    const auto input = chordUnderNoiseHits (length);
    const int frames = (int)(length * c.ratio);
    const auto plain = renderMono (input, c.ratio, frames);
    const auto shifted = renderMono (input, c.ratio, frames, (float)t, 1.0f);

    // Windows that overlap a burst (its first 60 ms: 2.4 decay constants, the rest is 20 dB below
    // the tones at their bins) measure the noise as much as the tone and are left out. Moved down,
    // the partials come closer: the window grows so that each stays clear of its neighbours.
    const int window = t < 1.0 ? 4096 : 2048;
    const int step = (int)(hitSpacing * sampleRate);
    const auto inBurst = [&] (int s)
    {
        for (int at = step / 2; at < length; at += step)
        {
            const int from = (int)(at * c.ratio) - (int)(0.002 * sampleRate);
            const int to = (int)(at * c.ratio) + (int)(0.06 * sampleRate);
            if (s < to && s + window > from)
                return true;
        }
        return false;
    };

    double worst = 0.0, offsetSum = 0.0;
    int windows = 0;
    for (double f : chord)
    {
        std::vector<double> differences;
        for (int s = (int)(0.3 * sampleRate); s + window < frames - (int)(0.2 * sampleRate); s += 256)
        {
            if (inBurst (s))
                continue;
            const double reference = sineAmplitude (plain, s, window, f);
            const double level = sineAmplitude (shifted, s, window, f * t);
            differences.push_back (20.0 * std::log10 (level / reference));
        }
        for (double d : differences)
        {
            worst = std::max (worst, std::abs (d));
            offsetSum += d;
        }
        windows += (int)differences.size();
    }
    std::printf ("%+d semitones, ratio %.2f: partials within %.2f dB of the unshifted render (mean %+.2f dB)\n",
                 c.semitones, c.ratio, worst, offsetSum / windows);
    EXPECT_GT (windows, 100);
    EXPECT_LE (worst, 1.5);
}

INSTANTIATE_TEST_SUITE_P (Shifts, KVSignalStretchNoisyEnvelope,
                          ::testing::Values (NoisyCase{ 12, 1.0 }, NoisyCase{ 7, 1.0 }, NoisyCase{ -7, 1.0 },
                                             NoisyCase{ -12, 1.0 }, NoisyCase{ 5, 1.5 }, NoisyCase{ -5, 0.75 }));
