// Transposed tones come out clean: a transposed sine carries nothing but itself (no sidebands at
// the hop rate, where a pitch wobble of the frames would put them), and a transposed vowel nothing
// between its harmonics.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

using namespace KVStretchTest;

namespace
{
constexpr int spectrumLength = 32768; // 1.35 Hz bins: a hop-rate sideband (43 Hz) lies 32 bins out

double db (double powerRatio)
{
    return 10.0 * std::log10 (std::max (powerRatio, 1.0e-30));
}

/** What a spectrum of the output holds besides the tone at `frequency`: the largest other bin and
    the sum of all others, each against the tone's power (its main lobe, +-5 bins). */
struct Spurs
{
    double largest, residual; // dB
};

Spurs spursAround (const std::vector<double>& power, double frequency)
{
    const int centre = (int)std::lround (frequency * spectrumLength / sampleRate);
    double tone = 0.0, rest = 0.0, largest = 0.0;
    // Below 20 Hz lies only the spectrum of the window's edge.
    const int lowest = (int)(20.0 * spectrumLength / sampleRate);
    for (int k = lowest; k < (int)power.size(); ++k)
    {
        if (std::abs (k - centre) <= 5)
            tone += power[(size_t)k];
        else
        {
            rest += power[(size_t)k];
            largest = std::max (largest, power[(size_t)k]);
        }
    }
    // The tone's level as one bin would show it: its peak bin.
    double peak = 0.0;
    for (int k = centre - 5; k <= centre + 5; ++k)
        peak = std::max (peak, power[(size_t)k]);
    return { db (largest / peak), db (rest / tone) };
}

struct ToneCase
{
    double ratio;
    int semitones;
    bool keepFormants;
    friend void PrintTo (const ToneCase& c, std::ostream* os)
    {
        *os << "ratio " << c.ratio << ", " << c.semitones << " st, formants " << (c.keepFormants ? "kept" : "moved");
    }
};

class KVSignalStretchCleanTone : public ::testing::TestWithParam<ToneCase>
{
};
} // namespace

// The spur bound is one a hop-rate pitch wobble of 0.5 Hz rms breaks.
TEST_P (KVSignalStretchCleanTone, TransposedSineHasNoSpurs)
{
    const auto c = GetParam();
    const double t = std::exp2 (c.semitones / 12.0), frequency = 440.0;
    const int frames = (int)(0.4 * sampleRate) + spectrumLength;
    const int length = (int)(frames / c.ratio) + 8192;
    std::vector<float> input ((size_t)length);
    for (int i = 0; i < length; ++i)
        input[(size_t)i] = 0.5f * (float)std::sin (2.0 * M_PI * frequency * i / sampleRate);
    const auto output = renderMono (input, c.ratio, frames, (float)t, c.keepFormants ? 1.0f : (float)t);
    const auto spurs =
        spursAround (powerSpectrum (output, frames - spectrumLength, spectrumLength, true), frequency * t);
    std::printf ("ratio %.2f, %+3d st, formants %s: largest spur %.1f dBc, residual %.1f dB\n", c.ratio, c.semitones,
                 c.keepFormants ? "kept " : "moved", spurs.largest, spurs.residual);
    EXPECT_LE (spurs.largest, -48.0);
    EXPECT_LE (spurs.residual, -44.0);
}

static std::vector<ToneCase> transposedTones()
{
    std::vector<ToneCase> cases;
    for (double ratio : { 1.0, 0.75, 1.37, 2.0 })
        for (int semitones : { -12, -7, -5, -2, -1, 1, 2, 5, 7, 12 })
            for (bool keep : { true, false })
                cases.push_back ({ ratio, semitones, keep });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatiosAndTransposes, KVSignalStretchCleanTone, ::testing::ValuesIn (transposedTones()));

namespace
{
class KVSignalStretchCleanVowel : public ::testing::TestWithParam<RatioCase>
{
};
} // namespace

// A sung vowel a fifth up or down, formants kept: what lies between its harmonics (more than 10 Hz
// from each) stays 48 dB below what the harmonics carry.
TEST_P (KVSignalStretchCleanVowel, NothingBetweenTheHarmonics)
{
    const auto [ratio, transpose] = GetParam();
    const double f0 = 160.0, shifted = f0 * transpose;
    const int frames = (int)(0.4 * sampleRate) + spectrumLength;
    const auto input = vowel ((int)(frames / ratio) + 8192, f0, 1.0, 5000.0);
    const auto output = renderMono (input, ratio, frames, transpose, 1.0f);
    const auto power = powerSpectrum (output, frames - spectrumLength, spectrumLength, true);

    double harmonics = 0.0, between = 0.0;
    const double binHz = sampleRate / spectrumLength;
    for (int k = (int)(0.5 * shifted / binHz); k < (int)power.size(); ++k)
    {
        const double f = k * binHz;
        const double offset = std::abs (f - shifted * std::round (f / shifted));
        (offset <= 10.0 ? harmonics : between) += power[(size_t)k];
    }
    const double level = db (between / harmonics);
    std::printf ("ratio %.2f, transpose %.3f: between the harmonics %.1f dB\n", ratio, (double)transpose, level);
    EXPECT_LE (level, -48.0);
}

INSTANTIATE_TEST_SUITE_P (Fifths, KVSignalStretchCleanVowel,
                          ::testing::Values (RatioCase{ 1.0, 1.4983071f }, RatioCase{ 1.0, 0.66741993f },
                                             RatioCase{ 1.37, 1.4983071f }, RatioCase{ 1.37, 0.66741993f }));
