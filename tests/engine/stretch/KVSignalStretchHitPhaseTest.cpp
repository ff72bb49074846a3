// A tone that sounds on through a drum hit goes on where it was: stretched, each partial of a chord
// under noise hits leaves a hit on the phase path it had before it, as in the source, instead of
// restarting from the hit; also a close triad under hits far louder than it.
#include "tests/engine/stretch/StretchQuality.h"

#include <gtest/gtest.h>

using namespace KVStretchTest;

namespace
{
class KVSignalStretchHitPhase : public ::testing::TestWithParam<HitPhaseCase>
{
};

std::vector<HitPhaseCase> casesWith (HitChord chord)
{
    std::vector<HitPhaseCase> cases;
    for (const auto& c : hitPhaseCases())
        if (c.chord == chord)
            cases.push_back (c);
    return cases;
}
} // namespace

// At most a tenth of the partials leave a hit turned by more than a quarter cycle from the phase
// their pitch carries them to.
TEST_P (KVSignalStretchHitPhase, PartialsKeepTheirPhaseThroughAHit)
{
    const auto c = GetParam();
    const auto t = phaseThroughHits (thisTree(), c);
    const double burst = burstOverChord (c.chord);
    std::printf ("ratio %.2f, transpose %.3f, bursts %+.1f dB over the chord: %d of %d partials turned more than 90 "
                 "degrees, mean turn %.0f degrees\n",
                 c.rate.ratio, (double)c.rate.transpose, burst, t.turned, t.measured, t.meanDegrees);
    // The triad's case is the hits that carry far more than the tones under them.
    if (c.chord == HitChord::closeTriad)
        EXPECT_GE (burst, 5.0);
    EXPECT_GE (t.measured, 80);
    EXPECT_LE (t.turned, t.measured / 10);
}

INSTANTIATE_TEST_SUITE_P (Ratios, KVSignalStretchHitPhase, ::testing::ValuesIn (casesWith (HitChord::spaced)));

// A close triad under hits 6.4 dB over it: the bursts' noise lifts a tone's bins past the rise
// that marks them as the hit's and moves its level across the onset, and its neighbours lie a few
// bins away, within reach of what the hit starts; each tone still goes on on its own path.
INSTANTIATE_TEST_SUITE_P (CloseTriad, KVSignalStretchHitPhase, ::testing::ValuesIn (casesWith (HitChord::closeTriad)));
