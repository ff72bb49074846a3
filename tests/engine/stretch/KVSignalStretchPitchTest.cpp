#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace KVStretchTest;

namespace
{
std::vector<float> sine (double frequency, int length, float level = 0.5f)
{
    std::vector<float> x ((size_t)length);
    for (int i = 0; i < length; ++i)
        x[(size_t)i] = level * (float)std::sin (2.0 * M_PI * frequency * i / sampleRate);
    return x;
}

class KVSignalStretchPitch : public ::testing::TestWithParam<RatioCase>
{
};
} // namespace

// A transposed sine keeps its exact frequency ratio at every stretch ratio.
TEST_P (KVSignalStretchPitch, SineIsTransposedExactly)
{
    const auto [ratio, transpose] = GetParam();
    const int outputFrames = (int)(1.5 * sampleRate);
    const auto input = sine (440.0, (int)(outputFrames / ratio) + 8192);
    const auto output = renderMono (input, ratio, outputFrames, transpose, transpose);
    const double expected = 440.0 * transpose;
    const double measured = measureFrequency (output, 8192, outputFrames - 16384, expected);
    const double error = cents (measured, expected);
    std::printf ("ratio %.2f transpose %.2f: %.4f cents\n", ratio, transpose, error);
    EXPECT_LE (std::abs (error), 0.5);
    // The level stays that of the input (within 1.5 dB).
    EXPECT_NEAR (20.0 * std::log10 (sineAmplitude (output, 8192, 16384, expected) / 0.5), 0.0, 1.5);
}

INSTANTIATE_TEST_SUITE_P (Ratios, KVSignalStretchPitch,
                          ::testing::Values (RatioCase{ 0.5, 2.0f }, RatioCase{ 1.0, 2.0f }, RatioCase{ 1.37, 2.0f },
                                             RatioCase{ 2.0, 2.0f }, RatioCase{ 0.5, 0.5f }, RatioCase{ 1.0, 0.5f },
                                             RatioCase{ 1.37, 0.5f }, RatioCase{ 2.0, 0.5f }));
