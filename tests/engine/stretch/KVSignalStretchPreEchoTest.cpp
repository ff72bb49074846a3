// The frames that sound just before a hit keep what they smear of the sound before it (a tail
// decaying into the hit, a transposed hit's slower course, the hit itself spread back over its
// fade) near the source's level: the drum loop's 15 ms before each hit hold at most 2 dB more
// than the loop's own, transposed or not (they held 12-14 dB more transposed a fourth).
#include "tests/engine/stretch/StretchSideEffects.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace KVStretchTest;

namespace
{
class KVSignalStretchPreEcho : public ::testing::TestWithParam<RatioCase>
{
};
} // namespace

TEST_P (KVSignalStretchPreEcho, NoMoreBeforeAHitThanTheLoopHolds)
{
    const auto c = GetParam();
    const double own = inputPreEcho(), out = drumPreEcho (thisTree(), c);
    std::printf ("ratio %.2f, %+.0f st: pre-echo %.2f dB (the loop's own %.2f dB)\n", c.ratio,
                 12.0 * std::log2 (c.transpose), out, own);
    EXPECT_LE (out, own + 2.0);
}

INSTANTIATE_TEST_SUITE_P (RatesAndTransposes, KVSignalStretchPreEcho, ::testing::ValuesIn (preEchoCases()));
