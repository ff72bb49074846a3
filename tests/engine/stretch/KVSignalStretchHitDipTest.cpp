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

/** `partials` (each at 0.08) under a burst of white noise (peak 0.6, 1 ms rise, exponential decay)
    at `first` and every `hitSpacing` seconds after, from a fixed generator. */
std::vector<float> tonesUnderHits (int length, int first, const std::vector<double>& partials = tones)
{
    std::vector<float> x ((size_t)length);
    uint32_t seed = 4242u;
    const int step = (int)(hitSpacing * sampleRate);
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (double f : partials)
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

namespace
{
// Far enough apart that a 5 ms window tells them apart even a fifth down.
const std::vector<double> spreadTones{ 500.0, 1400.0, 2500.0, 3700.0, 5000.0 };

class KVSignalStretchShortDip : public ::testing::TestWithParam<DipCase>
{
};
} // namespace

// The same in 5 ms windows over the 10-30 ms after each of 32 hits and more: a notch shorter than
// the 20 ms window above averages away in it, and a few hits need not meet one.
// Disabled: it cannot pass as it measures. In 5 ms a burst's noise is as loud as a partial in its
// bin and, in one render, cancels it as often as the source itself does: the unstretched input
// dips in 12 of 170 partials by up to 13.4 dB, and the tones made exactly with each burst resampled
// as a sampler would fail 14 of the 16 cases (up to 32 dB at -7 st, where the bursts last longer).
// The stretcher's own notches have to be told from the noise's (summing several renders whose
// bursts differ only in their noise brings the input to 2.5 dB) before this gates anything.
TEST_P (KVSignalStretchShortDip, DISABLED_NoShortNotchAfterTheHits)
{
    const auto c = GetParam();
    const double t = std::exp2 (c.semitones / 12.0);
    const int step = (int)(hitSpacing * sampleRate), first = (int)(0.4 * sampleRate);
    const int length = first + 34 * step;
    const auto input = tonesUnderHits (length, first, spreadTones);
    const int frames = (int)(length * c.ratio);
    const auto output = renderMono (input, c.ratio, frames, (float)t, 1.0f);

    const int window = (int)(0.005 * sampleRate);
    const auto level = [&] (int at, double f)
    { return 20.0 * std::log10 (sineAmplitude (output, at, window, f) + 1e-9); };
    double worst = 0.0;
    int dips = 0, measured = 0, hits = 0;
    for (int hit = first; hit < length; hit += step)
    {
        const int at = (int)std::lround (hit * c.ratio);
        if (at + (int)(0.05 * sampleRate) > frames - (int)(0.1 * sampleRate))
            break;
        ++hits;
        for (double f : spreadTones)
        {
            const double before = level (at - (int)(0.025 * sampleRate), f * t);
            double lowest = 0.0;
            for (double after = 0.010; after < 0.0301 - 0.005; after += 0.0025)
                lowest = std::min (lowest, level (at + (int)(after * sampleRate), f * t) - before);
            worst = std::min (worst, lowest);
            dips += lowest < -6.0 ? 1 : 0;
            ++measured;
            EXPECT_GE (lowest, -6.0) << f << " Hz after the hit at " << hit;
        }
    }
    std::printf ("ratio %.2f, %+d st: %d of %d partials dip more than 6 dB in 5 ms, worst %.2f dB\n", c.ratio,
                 c.semitones, dips, measured, worst);
    EXPECT_GE (hits, 32);
}

INSTANTIATE_TEST_SUITE_P (RatiosAndTransposes, KVSignalStretchShortDip, ::testing::ValuesIn (ratiosByTransposes()));
