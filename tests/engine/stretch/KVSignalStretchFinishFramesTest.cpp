// A caller with time to spare (a host's prepare) may run the captured frames' stages at once: the
// output must be what the stages' own schedule gives, sample for sample, hits, transposes and
// formant moves included.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace KVStretchTest;

namespace
{
struct FinishCase
{
    const char* label;
    double ratio;
    float transpose, formant;
    int every; // finishes the captured frames before every so many calls
};

class KVSignalStretchFinishFrames : public ::testing::TestWithParam<FinishCase>
{
};

/** Every channel of `early` equals `scheduled`'s sample for sample; else says where it first differs. */
void expectSameSamples (const Channels& scheduled, const Channels& early)
{
    ASSERT_EQ (scheduled.size(), early.size());
    for (size_t ch = 0; ch < scheduled.size(); ++ch)
    {
        const auto differs = std::mismatch (scheduled[ch].begin(), scheduled[ch].end(), early[ch].begin());
        EXPECT_TRUE (differs.first == scheduled[ch].end())
            << "channel " << ch << ", first differs at " << (differs.first - scheduled[ch].begin());
    }
}

/** Renders the case on its schedule and again with `early` work between calls; the two must match
    sample for sample. Returns the scheduled render. */
Channels expectEarlyWorkLeavesTheOutput (const FinishCase& c, const ChunkHook& early)
{
    const auto input = stereoMaterial ((int)(2.5 * sampleRate));
    const auto frames = (int)(2.0 * sampleRate);
    const auto scheduled = render (input, c.ratio, frames, c.transpose, c.formant);
    expectSameSamples (scheduled, render (input, c.ratio, frames, c.transpose, c.formant, early));
    return scheduled;
}
} // namespace

TEST_P (KVSignalStretchFinishFrames, TheOutputDoesNotChange)
{
    const auto c = GetParam();
    int finished = 0;
    const auto scheduled = expectEarlyWorkLeavesTheOutput (c,
                                                           [&] (KVSignalStretch& s, int chunk)
                                                           {
                                                               if (chunk % c.every == 0)
                                                               {
                                                                   s.finishCapturedFrames();
                                                                   ++finished;
                                                               }
                                                           });
    EXPECT_GT (finished, 10);
    const auto frames = (int)scheduled[0].size();
    EXPECT_GT (energy (scheduled[0], frames / 2, frames), 1.0) << "the material sounds";
}

TEST_P (KVSignalStretchFinishFrames, StagesRunAheadOneByOneLeaveTheOutput)
{
    // A block with time to spare runs a few stages ahead of the schedule, as many as fit.
    const auto c = GetParam();
    int ahead = 0;
    expectEarlyWorkLeavesTheOutput (c,
                                    [&] (KVSignalStretch& s, int chunk)
                                    {
                                        for (int i = 0; i < chunk % (c.every + 2); ++i)
                                            if (s.nextStageCost() > 0)
                                                ahead += s.runStageAhead() > 0 ? 1 : 0;
                                    });
    EXPECT_GT (ahead, 100);
}

INSTANTIATE_TEST_SUITE_P (Cases, KVSignalStretchFinishFrames,
                          ::testing::Values (FinishCase{ "plain", 1.0, 1.0f, 1.0f, 7 },
                                             FinishCase{ "slowerUp", 1.37, 1.33f, 1.0f, 3 },
                                             FinishCase{ "fasterDown", 0.71, 0.75f, 1.0f, 5 },
                                             FinishCase{ "formantsMoved", 1.0, 1.2f, 0.85f, 11 },
                                             FinishCase{ "everyCall", 1.12, 0.89f, 0.89f, 1 }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (KVSignalStretchFinishFrames, AHitScaledDownReadsItsNarrowedInputBeforeTheRingOverwritesIt)
{
    // Played 512 times faster, a hop of output consumes more input than the ring holds: a reset
    // frame scaled down reads its narrowed input in its stages, and an append that would overwrite
    // that input first reads what is left. Finishing the frames before every call reads it before
    // any append; the output must be the same.
    std::vector<int> onsets;
    const auto loop = drumLoop ((int)(2.0 * sampleRate), onsets);
    std::vector<float> tiled;
    for (int i = 0; i < 40; ++i)
        tiled.insert (tiled.end(), loop.begin(), loop.end());
    const Channels input{ tiled, tiled };
    const double ratio = 1.0 / 512.0;
    const auto frames = (int)((double)tiled.size() * ratio) - 1024;
    const auto scheduled = render (input, ratio, frames, 0.5f);
    const auto early =
        render (input, ratio, frames, 0.5f, 1.0f, [] (KVSignalStretch& s, int) { s.finishCapturedFrames(); });
    expectSameSamples (scheduled, early);
    // One stage ahead now and then: an append may read a later frame's narrowed input while an
    // earlier frame's narrowed window is made only in part.
    const auto ahead = render (input, ratio, frames, 0.5f, 1.0f,
                               [] (KVSignalStretch& s, int chunk)
                               {
                                   if (chunk % 3 == 0)
                                       s.runStageAhead();
                               });
    expectSameSamples (scheduled, ahead);
    EXPECT_GT (energy (scheduled[0], frames / 2, frames), 1.0) << "the material sounds";
}
