#include "tests/engine/stretch/StretchQuality.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace KVStretchTest;

namespace
{
class KVSignalStretchPitch : public ::testing::TestWithParam<RatioCase>
{
};
} // namespace

// A transposed sine keeps its exact frequency ratio at every stretch ratio.
TEST_P (KVSignalStretchPitch, SineIsTransposedExactly)
{
    const auto c = GetParam();
    const auto pitch = transposedSine (thisTree(), c);
    std::printf ("ratio %.2f transpose %.2f: %.4f cents\n", c.ratio, (double)c.transpose, pitch.cents);
    EXPECT_LE (std::abs (pitch.cents), 0.5);
    // The level stays that of the input (within 1.5 dB).
    EXPECT_NEAR (pitch.levelDb, 0.0, 1.5);
}

INSTANTIATE_TEST_SUITE_P (Ratios, KVSignalStretchPitch, ::testing::ValuesIn (pitchCases()));
