// Transposed tones come out clean: a transposed sine carries nothing but itself (no sidebands at
// the hop rate, where a pitch wobble of the frames would put them), and a transposed vowel nothing
// between its harmonics.
#include "tests/engine/stretch/StretchQuality.h"

#include <gtest/gtest.h>

using namespace KVStretchTest;

namespace
{
class KVSignalStretchCleanTone : public ::testing::TestWithParam<ToneCase>
{
};
} // namespace

// The spur bound is one a hop-rate pitch wobble of 0.5 Hz rms breaks.
TEST_P (KVSignalStretchCleanTone, TransposedSineHasNoSpurs)
{
    const auto c = GetParam();
    const auto spurs = toneSpurs (thisTree(), c);
    std::printf ("ratio %.2f, %+3d st, formants %s: largest spur %.1f dBc, residual %.1f dB\n", c.ratio, c.semitones,
                 c.keepFormants ? "kept " : "moved", spurs.largest, spurs.residual);
    EXPECT_LE (spurs.largest, -48.0);
    EXPECT_LE (spurs.residual, -44.0);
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
    const auto c = GetParam();
    const double level = vowelBetweenHarmonics (thisTree(), c);
    std::printf ("ratio %.2f, transpose %.3f: between the harmonics %.1f dB\n", c.ratio, (double)c.transpose, level);
    EXPECT_LE (level, -48.0);
}

INSTANTIATE_TEST_SUITE_P (Fifths, KVSignalStretchCleanVowel, ::testing::ValuesIn (vowelFifths()));
