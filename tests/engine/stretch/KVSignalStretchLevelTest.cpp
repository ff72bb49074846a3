// Pitch and formant shifting keep the level of what they shift: lone sines, a sparse harmonic tone
// and broadband loops, for every transpose of +-24 semitones in the three ways the track combines
// the transpose and formant factors.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

using namespace KVStretchTest;

namespace
{
/** How a shift of `s` reaches the stretcher: the track's three pitch modes. */
enum class Mode
{
    pitchOnly,       // transpose s, formants kept
    pitchAndFormant, // transpose s, formants move along
    formantOnly      // formants moved by s, pitch kept
};

struct Factors
{
    float transpose, formant;
};

Factors factorsFor (Mode mode, float s)
{
    switch (mode)
    {
        case Mode::pitchOnly:
            return { s, 1.0f };
        case Mode::pitchAndFormant:
            return { s, s };
        case Mode::formantOnly:
            return { 1.0f, s };
    }
    return { 1.0f, 1.0f };
}

double rmsOf (const std::vector<float>& x, int from, int to)
{
    return std::sqrt (energy (x, from, to) / std::max (1, to - from));
}

double db (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-12));
}

constexpr int semitoneSteps[] = { -24, -19, -12, -7, -1, 1, 7, 12, 19, 24 };
constexpr double ratios[] = { 0.5, 1.0, 2.0 };
constexpr Mode modes[] = { Mode::pitchOnly, Mode::pitchAndFormant, Mode::formantOnly };

/** Worst level change (dB) of `input` over every transpose, ratio and mode, measured as the RMS over
    the settled output against the input's. Shifts that take `lowest` Hz below 20 Hz (out of hearing
    and below two bins of the frame) are left out. */
double worstLevelChange (const std::vector<float>& input, const char* name, double lowest, double seconds = 1.2)
{
    const double reference = rmsOf (input, (int)(0.2 * sampleRate), (int)input.size());
    double worst = 0.0;
    for (double ratio : ratios)
        for (Mode mode : modes)
            for (int semitones : semitoneSteps)
            {
                const auto [t, f] = factorsFor (mode, std::exp2 ((float)semitones / 12.0f));
                if (lowest * t < 20.0)
                    continue;
                const int frames = (int)(seconds * sampleRate);
                const auto output = renderMono (input, ratio, frames, t, f);
                const double change = db (rmsOf (output, (int)(0.25 * sampleRate), frames) / reference);
                if (std::abs (change) > std::abs (worst))
                    worst = change;
                if (std::abs (change) > 1.0)
                    ADD_FAILURE() << name << ": ratio " << ratio << ", mode " << (int)mode << ", " << semitones
                                  << " semitones: level " << change << " dB";
            }
    return worst;
}

class KVSignalStretchSineLevel : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (KVSignalStretchSineLevel, TransposedSineKeepsItsLevel)
{
    const double frequency = GetParam();
    const int length = (int)(3.0 * sampleRate);
    std::vector<float> input ((size_t)length);
    for (int i = 0; i < length; ++i)
        input[(size_t)i] = 0.4f * (float)std::sin (2.0 * M_PI * frequency * i / sampleRate);
    const double worst = worstLevelChange (input, "sine", frequency);
    std::printf ("sine %.1f Hz: worst level change %.2f dB\n", frequency, worst);
}

INSTANTIATE_TEST_SUITE_P (Frequencies, KVSignalStretchSineLevel,
                          ::testing::Values (40.0, 110.0, 440.0, 1102.5, 4000.0));

// A few partials of equal level, far apart: nothing between them for an envelope to follow.
TEST (KVSignalStretchLevel, SparseHarmonicToneKeepsItsLevel)
{
    const int length = (int)(3.0 * sampleRate);
    std::vector<float> input ((size_t)length);
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (int h : { 1, 2, 3, 5 })
            v += 0.12 * std::sin (2.0 * M_PI * 220.0 * h * i / sampleRate + h);
        input[(size_t)i] = (float)v;
    }
    const double worst = worstLevelChange (input, "harmonic tone", 220.0);
    std::printf ("sparse harmonic tone: worst level change %.2f dB\n", worst);
}

// Broadband material keeps its loudness over the loop within 1.5 dB.
TEST (KVSignalStretchLevel, DrumLoopKeepsItsLoudness)
{
    std::vector<int> onsets;
    const auto input = drumLoop ((int)(2.0 * sampleRate), onsets);
    const double reference = rmsOf (input, 0, (int)input.size());
    double worst = 0.0;
    for (double ratio : ratios)
        for (Mode mode : modes)
            for (int semitones : { -12, -7, -3, 3, 7, 12 })
            {
                const auto [t, f] = factorsFor (mode, std::exp2 ((float)semitones / 12.0f));
                const int frames = (int)(input.size() * ratio);
                const auto output = renderMono (input, ratio, frames + 4096, t, f);
                const double change =
                    db (rmsOf (output, 0, frames + 4096) * std::sqrt ((frames + 4096.0) / frames) / reference);
                worst = std::abs (change) > std::abs (worst) ? change : worst;
                EXPECT_LE (std::abs (change), 1.5) << "ratio " << ratio << ", mode " << (int)mode << ", " << semitones
                                                   << " semitones: " << change << " dB";
            }
    std::printf ("drum loop: worst loudness change %.2f dB\n", worst);
}
