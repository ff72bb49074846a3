// Tones hold through noise hits: a chord of spaced pure tones under snare-like noise bursts, at
// every ratio and transposition with formants kept, keeps each partial's level in the 10-30 ms
// after each hit within 6 dB of its level just before the hit.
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
// Spaced so that a 20 ms measuring window separates them even an octave down.
const std::vector<double> tones{ 300.0, 700.0, 1200.0, 1900.0, 2800.0 };

/** The tones (each at 0.08) under a burst of white noise (peak 0.6, 1 ms rise, exponential decay)
    at `first` and every `hitSpacing` seconds after, from a fixed generator. */
std::vector<float> tonesUnderHits (int length, int first)
{
    std::vector<float> x ((size_t)length);
    uint32_t seed = 4242u;
    const int step = (int)(hitSpacing * sampleRate);
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (double f : tones)
            v += 0.08 * std::sin (2.0 * M_PI * f * i / sampleRate);
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0;
        if (i >= first)
        {
            const double t = (double)((i - first) % step) / sampleRate;
            v += 0.6 * std::min (1.0, t / 0.001) * std::exp (-t / hitDecay) * noise;
        }
        x[(size_t)i] = (float)v;
    }
    return x;
}

struct DipCase
{
    double ratio;
    int semitones;
    friend void PrintTo (const DipCase& c, std::ostream* os)
    {
        *os << "ratio " << c.ratio << ", " << c.semitones << " st";
    }
};

class KVSignalStretchHitDip : public ::testing::TestWithParam<DipCase>
{
};
} // namespace

TEST_P (KVSignalStretchHitDip, PartialsHoldThroughTheHits)
{
    const auto c = GetParam();
    const double t = std::exp2 (c.semitones / 12.0);
    const int length = (int)(2.4 * sampleRate), first = (int)(0.4 * sampleRate);
    const int step = (int)(hitSpacing * sampleRate);
    const auto input = tonesUnderHits (length, first);
    const int frames = (int)(length * c.ratio);
    const auto output = renderMono (input, c.ratio, frames, (float)t, 1.0f);

    const int window = (int)(0.02 * sampleRate);
    const auto level = [&] (int at, double f)
    { return 20.0 * std::log10 (sineAmplitude (output, at, window, f) + 1e-9); };
    double worst = 0.0;
    int dips = 0, measured = 0;
    for (int hit = first; hit < length; hit += step)
    {
        const int at = (int)std::lround (hit * c.ratio);
        if (at + (int)(0.05 * sampleRate) > frames - (int)(0.1 * sampleRate))
            break;
        for (double f : tones)
        {
            // Before: the 20 ms ending 5 ms ahead of the hit, clear of the cut windows' guards.
            const double before = level (at - (int)(0.025 * sampleRate), f * t);
            const double after = level (at + (int)(0.01 * sampleRate), f * t);
            const double change = after - before;
            worst = std::min (worst, change);
            dips += change < -6.0 ? 1 : 0;
            ++measured;
            EXPECT_GE (change, -6.0) << f << " Hz after the hit at " << hit;
        }
    }
    std::printf ("ratio %.2f, %+d st: %d of %d partials dip more than 6 dB, worst %.2f dB\n", c.ratio, c.semitones,
                 dips, measured, worst);
    EXPECT_GT (measured, 30);
}

static std::vector<DipCase> ratiosByTransposes()
{
    std::vector<DipCase> cases;
    for (double ratio : { 0.75, 1.0, 1.37, 2.0 })
        for (int semitones : { 0, 5, -7, 12 })
            cases.push_back ({ ratio, semitones });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatiosAndTransposes, KVSignalStretchHitDip, ::testing::ValuesIn (ratiosByTransposes()));
