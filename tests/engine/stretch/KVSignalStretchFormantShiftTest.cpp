// Formants stay where the user puts them: kept while the pitch moves up to an octave either way,
// or moved by their own factor, on a vowel (f0 150 Hz, formants 700/1220/2600 Hz) whose spectrum
// keeps some energy up high, as a voice does, so that moving down finds something to move.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

using namespace KVStretchTest;

namespace
{
/** Three resonances over a floor 34 dB down, their centres and widths scaled by `scale`. */
double voiceEnvelope (double f, double scale = 1.0)
{
    double g = 0.02;
    for (auto [centre, width] : { std::pair{ 700.0, 110.0 }, std::pair{ 1220.0, 130.0 }, std::pair{ 2600.0, 220.0 } })
        g += 1.0 / (1.0 + std::pow ((f - centre * scale) / (width * scale), 2.0));
    return g;
}

std::vector<float> voice (int length, double f0)
{
    std::vector<float> x ((size_t)length);
    for (int h = 1; h * f0 < 9000.0; ++h)
        for (int i = 0; i < length; ++i)
            x[(size_t)i] +=
                (float)(0.08 * voiceEnvelope (h * f0) * std::sin (2.0 * M_PI * h * f0 * i / sampleRate + 0.7 * h * h));
    return x;
}

struct ShiftCase
{
    int semitones;  // pitch
    double formant; // formant factor (1: kept)
    friend void PrintTo (const ShiftCase& c, std::ostream* os)
    {
        *os << c.semitones << " semitones, formant " << c.formant;
    }
};

class KVSignalStretchFormantShift : public ::testing::TestWithParam<ShiftCase>
{
};
} // namespace

TEST_P (KVSignalStretchFormantShift, EnvelopeFollowsTheFormantFactor)
{
    const auto c = GetParam();
    const double f0 = 150.0, t = std::exp2 (c.semitones / 12.0);
    const int length = (int)(1.5 * sampleRate);
    const auto input = voice (length, f0);
    const auto output = renderMono (input, 1.0, length, (float)t, (float)c.formant);

    // Each output harmonic against the source's envelope scaled by the formant factor, in dB over
    // 200 Hz - 5 kHz, after taking out the mean (the level is another test's business); harmonics
    // more than 40 dB below the envelope's peak sit in the leakage of their neighbours and count
    // for the centroid only.
    const int start = (int)(0.4 * sampleRate), window = 16384;
    std::vector<double> errors, frequencies, measured, ideal;
    // Moving down an octave leaves nothing above half the source's top (9 kHz) to hear.
    const double top = std::min (5000.0, 0.95 * 9000.0 * t);
    for (int h = 1; h * f0 * t < top; ++h)
    {
        const double f = h * f0 * t;
        if (f < 200.0)
            continue;
        frequencies.push_back (f);
        measured.push_back (sineAmplitude (output, start, window, f));
        ideal.push_back (voiceEnvelope (f, c.formant));
    }
    const double loudest = *std::max_element (ideal.begin(), ideal.end());
    const auto counts = [&] (size_t i) { return ideal[i] >= 0.01 * loudest; };
    double offset = 0.0;
    int count = 0;
    for (size_t i = 0; i < measured.size(); ++i)
        if (counts (i))
        {
            offset += 20.0 * std::log10 (measured[i] / ideal[i]);
            ++count;
        }
    offset /= count;
    double error = 0.0, centroid = 0.0, idealCentroid = 0.0, sum = 0.0, idealSum = 0.0;
    for (size_t i = 0; i < measured.size(); ++i)
    {
        if (counts (i))
            error += std::abs (20.0 * std::log10 (measured[i] / ideal[i]) - offset);
        centroid += frequencies[i] * measured[i] * measured[i];
        sum += measured[i] * measured[i];
        idealCentroid += frequencies[i] * ideal[i] * ideal[i];
        idealSum += ideal[i] * ideal[i];
    }
    error /= count;

    const double centroidRatio = (centroid / sum) / (idealCentroid / idealSum);
    std::printf ("%+d semitones, formant %.2f: mean envelope error %.2f dB, centroid %.3f of the ideal\n", c.semitones,
                 c.formant, error, centroidRatio);
    EXPECT_LE (error, 2.5);
    EXPECT_NEAR (centroidRatio, 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Shifts, KVSignalStretchFormantShift,
                          ::testing::Values (ShiftCase{ -12, 1.0 }, ShiftCase{ -7, 1.0 }, ShiftCase{ -3, 1.0 },
                                             ShiftCase{ 3, 1.0 }, ShiftCase{ 7, 1.0 }, ShiftCase{ 12, 1.0 },
                                             ShiftCase{ 0, 1.26 }, ShiftCase{ 0, 0.79 }, ShiftCase{ 7, 1.5 },
                                             ShiftCase{ -7, 0.67 }, ShiftCase{ 5, 0.8 }));
