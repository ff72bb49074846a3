// The frames that sound just before a hit keep what they smear of the sound before it (a tail
// decaying into the hit, a transposed hit's slower course, the hit itself spread back over its
// fade) near the source's level: the drum loop's 15 ms before each hit hold at most 2 dB more
// than the loop's own, transposed or not (they held 12-14 dB more transposed a fourth).
// Untransposed, a sound a hit cuts off (the kick's tail under the next hat) fades out before the
// hit as overlapping frames faded it, rather than ringing at full level into it: the loop's
// pre-echo stays at or under what those frames left (it read 1.3-2.1 dB over that with the reset
// frame alone carrying the sound up to the hit).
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

namespace
{
struct UntransposedCase
{
    double ratio, bound; // dB
    friend void PrintTo (const UntransposedCase& c, std::ostream* os) { *os << "ratio " << c.ratio; }
};

class KVSignalStretchPreEchoUntransposed : public ::testing::TestWithParam<UntransposedCase>
{
};
} // namespace

TEST_P (KVSignalStretchPreEchoUntransposed, TheSoundAHitCutsOffFadesBeforeIt)
{
    const auto c = GetParam();
    const double out = drumPreEcho (thisTree(), { c.ratio, 1.0f });
    std::printf ("ratio %.2f: pre-echo %.2f dB (overlapping frames %.2f dB)\n", c.ratio, out, c.bound);
    EXPECT_LE (out, c.bound);
}

INSTANTIATE_TEST_SUITE_P (Rates, KVSignalStretchPreEchoUntransposed,
                          ::testing::Values (UntransposedCase{ 0.75, -43.05 }, UntransposedCase{ 1.37, -42.14 },
                                             UntransposedCase{ 2.0, -42.02 }));

// A drum hit over a held vowel peaks no higher over its source than overlapping frames left it:
// the reset frame's loudest millisecond, held only once it rose past the headroom, kept the
// untransposed hit at 0.75 0.49 dB over its source (overlapping frames 0.22 dB).
namespace
{
class KVSignalStretchVowelHitPeaks : public ::testing::TestWithParam<FigureLeft>
{
};
} // namespace

TEST_P (KVSignalStretchVowelHitPeaks, NoHigherThanOverlappingFramesLeftThem)
{
    const auto c = GetParam();
    const auto levels =
        drumHitLevels (thisTree(), { c.rate, (float)std::exp2 (c.semitones / 12.0) }, /*overVowel*/ true);
    std::printf ("ratio %.2f, %+d st: loudest hit over the vowel %+.2f dB over its source (overlapping frames %+.2f "
                 "dB)\n",
                 c.rate, c.semitones, levels.highest, c.left);
    EXPECT_LE (levels.highest, c.left + 0.05);
}

INSTANTIATE_TEST_SUITE_P (RatesAndTransposes, KVSignalStretchVowelHitPeaks,
                          ::testing::Values (FigureLeft{ 0.75, -5, 0.71 }, FigureLeft{ 0.75, 0, 0.22 },
                                             FigureLeft{ 0.75, 5, 0.09 }, FigureLeft{ 1.37, -5, 0.53 },
                                             FigureLeft{ 1.37, 0, 0.45 }, FigureLeft{ 1.37, 5, 0.46 },
                                             FigureLeft{ 2.0, -5, 0.51 }, FigureLeft{ 2.0, 0, 0.54 },
                                             FigureLeft{ 2.0, 5, 0.56 }));
