// A tone that sounds on through a drum hit goes on where it was: stretched, each partial of a chord
// under noise hits leaves a hit on the phase path it had before it, as in the source, instead of
// restarting from the hit.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>

using namespace KVStretchTest;

namespace
{
constexpr double hitSpacing = 0.5; // seconds

/** Ten partials from 250 Hz, each 1.36 times the last (each at 0.08), under a burst of white noise
    (peak 0.6, 1 ms rise, 25 ms decay) at `first` and every `hitSpacing` seconds after. */
std::vector<double> chord()
{
    std::vector<double> f;
    for (int i = 0; i < 10; ++i)
        f.push_back (250.0 * std::pow (1.36, i));
    return f;
}

std::vector<float> chordUnderHits (int length, int first)
{
    std::vector<float> x ((size_t)length);
    uint32_t seed = 977u;
    const int step = (int)(hitSpacing * sampleRate);
    const auto partials = chord();
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (size_t p = 0; p < partials.size(); ++p)
            v += 0.08 * std::sin (2.0 * M_PI * partials[p] * i / sampleRate + 0.9 * (double)(p * p));
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0;
        if (i >= first)
        {
            const double t = (double)((i - first) % step) / sampleRate;
            v += 0.6 * std::min (1.0, t / 0.001) * std::exp (-t / 0.025) * noise;
        }
        x[(size_t)i] = (float)v;
    }
    return x;
}

/** The phase of the sine of `frequency` Hz over a Hann-windowed span, referred to its centre. */
double phaseAt (const std::vector<float>& x, int start, int length, double frequency)
{
    std::complex<double> sum;
    const double w = 2.0 * M_PI * frequency / sampleRate;
    for (int i = 0; i < length; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / length);
        sum += hann * (double)x[(size_t)(start + i)] * std::polar (1.0, -w * (i - 0.5 * length));
    }
    return std::arg (sum);
}

class KVSignalStretchHitPhase : public ::testing::TestWithParam<RatioCase>
{
};
} // namespace

// At most a tenth of the partials leave a hit turned by more than a quarter cycle from the phase
// their pitch carries them to.
TEST_P (KVSignalStretchHitPhase, PartialsKeepTheirPhaseThroughAHit)
{
    const auto [ratio, transpose] = GetParam();
    const int step = (int)(hitSpacing * sampleRate), first = (int)(0.6 * sampleRate);
    const int length = first + 9 * step;
    const auto input = chordUnderHits (length, first);
    const int frames = (int)(length * ratio);
    const auto output = renderMono (input, ratio, frames, transpose, 1.0f);

    const int window = (int)(0.06 * sampleRate);
    int turned = 0, measured = 0;
    double turns = 0.0;
    for (int hit = first; hit < length; hit += step)
    {
        const int at = (int)std::lround (hit * ratio);
        // Before: the 60 ms ending 50 ms ahead of the hit, where no frame reaches it yet; after:
        // from 60 ms on, past the frames cut around it.
        const int before = at - (int)(0.11 * sampleRate), after = at + (int)(0.06 * sampleRate);
        if (after + window > frames - (int)(0.1 * sampleRate))
            break;
        for (double f : chord())
        {
            const double out = f * transpose;
            const double w = 2.0 * M_PI * out / sampleRate;
            const double expected = phaseAt (output, before, window, out) + w * (after - before);
            const double turn = std::abs (std::remainder (phaseAt (output, after, window, out) - expected, 2.0 * M_PI));
            turned += turn > 0.5 * M_PI ? 1 : 0;
            turns += turn;
            ++measured;
        }
    }
    std::printf ("ratio %.2f, transpose %.3f: %d of %d partials turned more than 90 degrees, mean turn %.0f degrees\n",
                 ratio, (double)transpose, turned, measured, turns / std::max (1, measured) * 180.0 / M_PI);
    EXPECT_GE (measured, 80);
    EXPECT_LE (turned, measured / 10);
}

INSTANTIATE_TEST_SUITE_P (Ratios, KVSignalStretchHitPhase,
                          ::testing::Values (RatioCase{ 1.37, 1.0f }, RatioCase{ 1.37, 1.3348399f },
                                             RatioCase{ 1.37, 0.66741993f }, RatioCase{ 0.75, 1.0f }));
