/*
 * Sends a generated drum loop and a chord under clicks through the stretcher and limits how far
 * hits smear and partials waver. The drum test scales the generated onsets by the ratio, averages
 * attack and pre-echo over the hits, and measures the input with the same routine for comparison.
 * The chord test slides a short window along the output and compares each partial's highest and
 * lowest level.
 */
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace KVStretchTest;

namespace
{
struct DrumFigures
{
    double attack = 0.0;  // mean 10-90 % rise, frames
    double preEcho = 0.0; // mean energy 15 ms before vs after each hit, dB
};

// Looks for each hit at its input onset times the ratio: onset 10000 is measured at 13700 for
// ratio 1.37. At least one hit must lie clear of the ends, as the sums are divided by the number
// measured.
DrumFigures measureDrums (const std::vector<float>& x, const std::vector<int>& onsets, double ratio)
{
    const int span = (int)(0.015 * sampleRate);
    DrumFigures figures;
    int count = 0;
    for (int onset : onsets)
    {
        const int at = (int)std::lround (onset * ratio);
        if (at < span || at + (int)(0.05 * sampleRate) > (int)x.size())
            continue;
        figures.attack += attackTime (x, at);
        // The tiny terms keep the logarithm finite in digital silence. Equal energy on both sides
        // reads 0 dB, a tenth of it before the hit -10 dB.
        figures.preEcho +=
            10.0 * std::log10 ((energy (x, at - span, at) + 1e-20) / (energy (x, at, at + span) + 1e-20));
        ++count;
    }
    figures.attack /= count;
    figures.preEcho /= count;
    return figures;
}

class KVSignalStretchDrums : public ::testing::TestWithParam<RatioCase>
{
};
} // namespace

// Hits stay sharp: attack at most twice the input's, pre-echo at most -8 dB.
TEST_P (KVSignalStretchDrums, HitsStaySharp)
{
    const auto [ratio, transpose] = GetParam();
    std::vector<int> onsets;
    const auto input = drumLoop ((int)(2.0 * sampleRate), onsets);
    const auto output = renderMono (input, ratio, (int)(input.size() * ratio), transpose, 1.0f);
    const auto in = measureDrums (input, onsets, 1.0);
    const auto out = measureDrums (output, onsets, ratio);
    std::printf ("ratio %.2f transpose %.2f: attack %.2f ms (input %.2f ms), pre-echo %.1f dB (input %.1f dB)\n", ratio,
                 transpose, 1000.0 * out.attack / sampleRate, 1000.0 * in.attack / sampleRate, out.preEcho, in.preEcho);
    EXPECT_LE (out.attack, 2.0 * in.attack);
    EXPECT_LE (out.preEcho, -8.0);
}

INSTANTIATE_TEST_SUITE_P (Ratios, KVSignalStretchDrums,
                          ::testing::Values (RatioCase{ 0.75, 1.0f }, RatioCase{ 1.37, 1.0f }, RatioCase{ 2.0, 1.0f },
                                             RatioCase{ 1.37, 0.75f }, RatioCase{ 1.37, 1.33f }));

// A chord sustained under clicks keeps its level: partial ripple at most 9 dB.
TEST (KVSignalStretchSustain, PartialsUnderHitsKeepTheirLevel)
{
    const std::vector<double> chord{ 220.0, 370.0, 550.0 };
    const auto input = chordWithClicks ((int)(2.0 * sampleRate), chord, 0.2f, 0.25);
    for (double ratio : { 0.75, 1.37, 2.0 })
    {
        const int length = (int)(input.size() * ratio);
        const auto output = renderMono (input, ratio, length);
        double worst = 0.0;
        for (double f : chord)
        {
            double low = 1e9, high = -1e9;
            const int window = 1024;
            // Neighbouring windows overlap by 960 of their 1024 frames, so a brief dip is not
            // stepped over.
            for (int s = (int)(0.3 * sampleRate); s + window < length - (int)(0.3 * sampleRate); s += 64)
            {
                const double level = 20.0 * std::log10 (sineAmplitude (output, s, window, f) + 1e-12);
                low = std::min (low, level);
                high = std::max (high, level);
            }
            // The worst partial counts, since an average could hide one that drops out.
            worst = std::max (worst, high - low);
        }
        std::printf ("ratio %.2f: partial ripple %.2f dB\n", ratio, worst);
        EXPECT_LE (worst, 9.0) << "ratio " << ratio;
    }
}
