// A tone that sounds on through a drum hit goes on where it was: stretched, each partial of a chord
// under noise hits leaves a hit on the phase path it had before it, as in the source, instead of
// restarting from the hit.
#include "tests/engine/stretch/StretchQuality.h"

#include <gtest/gtest.h>

using namespace KVStretchTest;

namespace
{
class KVSignalStretchHitPhase : public ::testing::TestWithParam<RatioCase>
{
};
} // namespace

// At most a tenth of the partials leave a hit turned by more than a quarter cycle from the phase
// their pitch carries them to.
TEST_P (KVSignalStretchHitPhase, PartialsKeepTheirPhaseThroughAHit)
{
    const auto c = GetParam();
    const auto t = phaseThroughHits (thisTree(), c);
    std::printf ("ratio %.2f, transpose %.3f: %d of %d partials turned more than 90 degrees, mean turn %.0f degrees\n",
                 c.ratio, (double)c.transpose, t.turned, t.measured, t.meanDegrees);
    EXPECT_GE (t.measured, 80);
    EXPECT_LE (t.turned, t.measured / 10);
}

INSTANTIATE_TEST_SUITE_P (Ratios, KVSignalStretchHitPhase, ::testing::ValuesIn (hitPhaseCases()));
