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
    at `first` and every `hitSpacing` seconds after; the noise comes from a generator seeded `seed`. */
std::vector<float> tonesUnderHits (int length, int first, const std::vector<double>& partials = tones,
                                   uint32_t seed = 4242u)
{
    std::vector<float> x ((size_t)length);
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

struct Dips
{
    int dips = 0, measured = 0, hits = 0;
    double worst = 0.0;
};

/** Each partial's lowest level in `window`-second windows starting `after` seconds past each hit,
    against its level in the window starting 25 ms ahead of the hit (clear of the cut windows' guards).
    A level is the power mean over `renders`, which differ only in their bursts' noise. */
Dips dipsAfterHits (const std::vector<std::vector<float>>& renders, double ratio, double transpose, int first,
                    int length, const std::vector<double>& partials, double window, const std::vector<double>& after)
{
    const int frames = (int)renders.front().size(), span = (int)(window * sampleRate);
    const auto level = [&] (int at, double f)
    {
        double power = 0.0;
        for (const auto& output : renders)
            power += std::pow (sineAmplitude (output, at, span, f), 2.0);
        return 10.0 * std::log10 (power / (double)renders.size() + 1e-18);
    };
    Dips d;
    for (int hit = first; hit < length; hit += (int)(hitSpacing * sampleRate))
    {
        const int at = (int)std::lround (hit * ratio);
        if (at + (int)(0.05 * sampleRate) > frames - (int)(0.1 * sampleRate))
            break;
        ++d.hits;
        for (double f : partials)
        {
            const double before = level (at - (int)(0.025 * sampleRate), f * transpose);
            double lowest = 0.0;
            for (double a : after)
                lowest = std::min (lowest, level (at + (int)(a * sampleRate), f * transpose) - before);
            d.worst = std::min (d.worst, lowest);
            d.dips += lowest < -6.0 ? 1 : 0;
            ++d.measured;
            EXPECT_GE (lowest, -6.0) << f << " Hz after the hit at " << hit;
        }
    }
    return d;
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
    const auto input = tonesUnderHits (length, first);
    const auto output = renderMono (input, c.ratio, (int)(length * c.ratio), (float)t, 1.0f);
    const auto d = dipsAfterHits ({ output }, c.ratio, t, first, length, tones, 0.02, { 0.01 });
    std::printf ("ratio %.2f, %+d st: %d of %d partials dip more than 6 dB, worst %.2f dB\n", c.ratio, c.semitones,
                 d.dips, d.measured, d.worst);
    EXPECT_GT (d.measured, 30);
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
// In 5 ms a burst's noise is as loud as a partial in its bin, and in one render it cancels the
// partial as often as the stretcher might: the unstretched input alone dips in 12 of 170 partials,
// by up to 13.4 dB. So each case is rendered from 16 inputs whose bursts differ only in their
// noise, and a partial's level is the mean of its power over them. The noise then only adds power,
// and what stays is the stretcher's: the input's worst dip measures -1.55 dB (-1.75 dB from 8,
// -0.67 dB from 32), while a tone notched for 7 ms at 15 ms after each hit reads -12.9 dB, and
// notched by 12 dB reads -10.9 dB.
TEST_P (KVSignalStretchShortDip, NoShortNotchAfterTheHits)
{
    const auto c = GetParam();
    const double t = std::exp2 (c.semitones / 12.0);
    const int step = (int)(hitSpacing * sampleRate), first = (int)(0.4 * sampleRate);
    const int length = first + 34 * step;
    std::vector<std::vector<float>> renders;
    for (uint32_t k = 0; k < 16; ++k)
        renders.push_back (renderMono (tonesUnderHits (length, first, spreadTones, 4242u + 7919u * k), c.ratio,
                                       (int)(length * c.ratio), (float)t, 1.0f));
    std::vector<double> after;
    for (double a = 0.010; a < 0.0301 - 0.005; a += 0.0025)
        after.push_back (a);
    const auto d = dipsAfterHits (renders, c.ratio, t, first, length, spreadTones, 0.005, after);
    std::printf ("ratio %.2f, %+d st: %d of %d partials dip more than 6 dB in 5 ms, worst %.2f dB\n", c.ratio,
                 c.semitones, d.dips, d.measured, d.worst);
    EXPECT_GE (d.hits, 32);
}

INSTANTIATE_TEST_SUITE_P (RatiosAndTransposes, KVSignalStretchShortDip, ::testing::ValuesIn (ratiosByTransposes()));
