// Tones hold through noise hits: a chord of pure tones under snare-like noise bursts, spaced or a
// close triad, at every ratio and transposition with formants kept, keeps each partial's level in
// the 10-30 ms after each hit within 6 dB of its level just before the hit.
#include "tests/engine/stretch/StretchQuality.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace KVStretchTest;

namespace
{
void expectNoDips (const Dips& d)
{
    for (const auto& p : d.partials)
        EXPECT_GE (p.lowest, -6.0) << p.frequency << " Hz after the hit at " << p.hit;
}

class KVSignalStretchHitDip : public ::testing::TestWithParam<DipCase>
{
};
} // namespace

TEST_P (KVSignalStretchHitDip, PartialsHoldThroughTheHits)
{
    const auto c = GetParam();
    const auto d = hitDips (thisTree(), c);
    expectNoDips (d);
    std::printf ("ratio %.2f, %+d st: %d of %zu partials dip more than 6 dB, worst %.2f dB\n", c.ratio, c.semitones,
                 d.below (-6.0), d.partials.size(), d.worst());
    EXPECT_GT (d.partials.size(), 30u);
}

INSTANTIATE_TEST_SUITE_P (RatiosAndTransposes, KVSignalStretchHitDip, ::testing::ValuesIn (ratiosByTransposes()));

namespace
{
class KVSignalStretchShortDip : public ::testing::TestWithParam<std::tuple<HitChord, DipCase>>
{
};
} // namespace

// The same in 5 ms windows over the 10-30 ms after each of 32 hits and more: a notch shorter than
// the 20 ms window above averages away in it, and a few hits need not meet one. Each level is a
// power mean over renders whose noise differs (`shortDips` says why). The chords are spaced
// partials and a close triad, whose notes share the bins a hit's reset frame splits; the input
// itself, moved to the same pitch, is measured alike and must not dip either, or the measure
// would read the noise rather than the stretcher.
TEST_P (KVSignalStretchShortDip, NoShortNotchAfterTheHits)
{
    const auto [chord, c] = GetParam();
    const auto input = inputShortDips (c, chord);
    for (const auto& p : input.partials)
        EXPECT_GE (p.lowest, -6.0) << "input: " << p.frequency << " Hz after the hit at " << p.hit;
    const auto d = shortDips (thisTree(), c, chord);
    expectNoDips (d);
    std::printf ("ratio %.2f, %+d st: %d of %zu partials dip more than 6 dB in 5 ms, worst %.2f dB (input %.2f dB)\n",
                 c.ratio, c.semitones, d.below (-6.0), d.partials.size(), d.worst(), input.worst());
    EXPECT_GE (d.hits, 32);
}

INSTANTIATE_TEST_SUITE_P (RatiosAndTransposes, KVSignalStretchShortDip,
                          ::testing::Combine (::testing::Values (HitChord::spaced),
                                              ::testing::ValuesIn (ratiosByTransposes())));

INSTANTIATE_TEST_SUITE_P (CloseTriad, KVSignalStretchShortDip,
                          ::testing::Combine (::testing::Values (HitChord::closeTriad),
                                              ::testing::ValuesIn (ratiosByTransposes())));
