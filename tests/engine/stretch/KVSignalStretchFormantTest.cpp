/*
 * Measures formant placement and click-free parameter changes by rendering synthetic mono signals
 * through the stretcher and examining the spectrum of the result. The parameterised vowel test
 * samples the output at its expected harmonics and compares both their centre of gravity and their
 * envelope shape with a computed ideal. The click test instead changes the settings from the
 * render's per-chunk hook and looks for energy far above the sine. Both leave out the beginning of
 * the output, and both print their figures before checking them.
 */
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <random>

using namespace KVStretchTest;

namespace
{
struct FormantCase
{
    float formant;
    // Upper limit for the RMS difference left after the mean level difference is taken out, so
    // overall gain doesn't count against it.
    double maxEnvelopeError; // dB
    // Found by GoogleTest through argument-dependent lookup, so a failing case prints its factor
    // instead of raw bytes.
    friend void PrintTo (const FormantCase& c, std::ostream* os) { *os << "formant " << c.formant; }
};

class KVSignalStretchFormants : public ::testing::TestWithParam<FormantCase>
{
};
} // namespace

// A vowel transposed by 1.5 matches the ideal re-synthesis: the same source-filter model at f0 x 1.5
// with its resonances scaled by the formant factor.
TEST_P (KVSignalStretchFormants, VowelMatchesIdealResynthesis)
{
    const auto [formant, maxError] = GetParam();
    const double f0 = 140.0, transpose = 1.5, top = 4000.0;
    const int length = (int)(1.5 * sampleRate);
    const auto input = vowel (length, f0);
    const auto output = renderMono (input, 1.0, length, (float)transpose, formant);

    const double shifted = f0 * transpose;
    const int start = (int)(0.4 * sampleRate), window = 16384;
    std::vector<double> measured, ideal, frequencies;
    // With f0 at 140 Hz and a transpose of 1.5 the harmonics lie 210 Hz apart, so h runs from 1 to
    // 19 (3990 Hz).
    for (int h = 1; h * shifted < top; ++h)
    {
        frequencies.push_back (h * shifted);
        measured.push_back (sineAmplitude (output, start, window, h * shifted));
        ideal.push_back (vowelEnvelope (h * shifted, formant));
    }
    // The ideal is scaled to the output's loudest harmonic level; the measured set is compared in dB
    // on the harmonics within 40 dB of the ideal's strongest.
    const double idealPeak = *std::max_element (ideal.begin(), ideal.end());
    // The centroids are weighted by amplitude and divided by their own sums, so a level difference
    // between output and ideal cancels out.
    double centroidMeasured = 0, centroidIdeal = 0, sumMeasured = 0, sumIdeal = 0;
    for (size_t i = 0; i < measured.size(); ++i)
    {
        centroidMeasured += frequencies[i] * measured[i];
        sumMeasured += measured[i];
        centroidIdeal += frequencies[i] * ideal[i];
        sumIdeal += ideal[i];
    }
    centroidMeasured /= sumMeasured;
    centroidIdeal /= sumIdeal;

    std::vector<double> differences;
    double offset = 0.0;
    for (size_t i = 0; i < measured.size(); ++i)
        if (ideal[i] > idealPeak * 0.01)
        {
            differences.push_back (20.0 * std::log10 (measured[i] / ideal[i]));
            offset += differences.back();
        }
    // The mean dB difference is the gain between the two sets; subtracting it below leaves only
    // the error in shape.
    offset /= (double)differences.size();
    double rms = 0.0;
    for (double d : differences)
        rms += (d - offset) * (d - offset);
    rms = std::sqrt (rms / (double)differences.size());

    const double centroidError = std::abs (centroidMeasured / centroidIdeal - 1.0);
    std::printf ("formant %.2f: centroid %.0f Hz (ideal %.0f, %.1f %%), envelope RMS error %.2f dB\n", formant,
                 centroidMeasured, centroidIdeal, 100.0 * centroidError, rms);
    EXPECT_LE (centroidError, 0.05);
    EXPECT_LE (rms, maxError);
}

INSTANTIATE_TEST_SUITE_P (Factors, KVSignalStretchFormants,
                          ::testing::Values (FormantCase{ 1.0f, 3.0 }, FormantCase{ 1.5f, 1.5 }));

// Settings changing every chunk leave no clicks: energy above 6 kHz stays 60 dB below the total in
// every 256-frame frame of a transposed sine.
TEST (KVSignalStretchClicks, RandomSettingsEveryChunkStayClean)
{
    const int length = (int)(2.0 * sampleRate);
    std::vector<float> input ((size_t)length);
    for (int i = 0; i < length; ++i)
        input[(size_t)i] = 0.5f * (float)std::sin (2.0 * M_PI * 440.0 * i / sampleRate);

    for (double ratio : { 1.0, 1.37 })
    {
        // Seeded afresh for each ratio, so both renders draw from the start of the same sequence
        // and a failure can be repeated.
        std::mt19937 random (3);
        std::uniform_real_distribution<float> semitones (-12.0f, 12.0f);
        const int outputFrames = (int)(length * ratio);
        const auto output = renderMono (input, ratio, outputFrames, 1.0f, 1.0f,
                                        [&] (KVSignalStretch& s, int)
                                        {
                                            // Draws of -12 to 12 semitones give factors from 0.5
                                            // to 2, so the 440 Hz sine stays between 220 and 880
                                            // Hz, far below the 6 kHz limit.
                                            s.setTransposeFactor (std::exp2 (semitones (random) / 12.0f));
                                            s.setFormantFactor (std::exp2 (semitones (random) / 12.0f));
                                        });
        double worst = -300.0;
        const int n = 256;
        const int firstHigh = (int)std::ceil (6000.0 * n / sampleRate);
        for (int s = (int)(0.2 * sampleRate); s + n < outputFrames - (int)(0.2 * sampleRate); s += n)
        {
            const auto p = powerSpectrum (output, s, n);
            double total = 0, high = 0;
            for (size_t k = 0; k < p.size(); ++k)
            {
                total += p[k];
                if ((int)k >= firstHigh)
                    high += p[k];
            }
            // The small terms avoid a division by zero and the logarithm of zero. A wholly silent
            // frame gives 0 dB, so it fails the limit instead of passing as clean.
            worst = std::max (worst, 10.0 * std::log10 ((high + 1e-30) / (total + 1e-30)));
        }
        std::printf ("ratio %.2f: worst energy above 6 kHz %.1f dB\n", ratio, worst);
        EXPECT_LE (worst, -60.0) << "ratio " << ratio;
    }
}
