// A frame's work runs in stages, and a block carries whole stages: no stage may carry much more
// than its share. A reset frame's go-on tests (a sound under the hit read over the 17 bins around
// it and their median) come for peaks that lie together (the harmonics of a voice under a drum
// hit): with the peak loop's parts cut by count of peaks, they piled into one part. No stage may
// run more than 3/8 of its frame's tests.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

using namespace KVStretchTest;

namespace
{
struct WorkCase
{
    const char* label;
    double ratio;
    float transpose;
};

class KVSignalStretchStageWork : public ::testing::TestWithParam<WorkCase>
{
};

constexpr int eighths = 8;
} // namespace

TEST_P (KVSignalStretchStageWork, AResetFramesGoOnTestsSpreadOverItsStages)
{
    const auto c = GetParam();
    // Every stage runs ahead, one at a time, so each stage's count stands alone; what a call runs
    // itself counts as one more entry.
    int64_t tests = 0, counted = 0;
    std::vector<int64_t> perStage;
    const auto take = [&]
    {
        perStage.push_back (tests - counted);
        counted = tests;
    };
    const auto input = stereoMaterial ((int)(2.5 * sampleRate));
    render (input, c.ratio, (int)(2.0 * sampleRate), c.transpose, 1.0f,
            [&] (KVSignalStretch& s, int chunk)
            {
                if (chunk == 0)
                    s.setGoOnTally (&tests);
                take();
                while (s.nextStageCost() > 0)
                {
                    s.runStageAhead();
                    take();
                }
            });
    // A reset frame's tests come in one run of stages: the stages between two reset frames' peak
    // loops (the frames' other stages, and the regular frames between hits) run none.
    constexpr int gap = 12;
    int frames = 0;
    for (size_t i = 0; i < perStage.size();)
    {
        if (perStage[i] == 0)
        {
            ++i;
            continue;
        }
        size_t end = i, zeros = 0;
        for (size_t j = i; j < perStage.size() && zeros < gap; ++j)
        {
            zeros = perStage[j] == 0 ? zeros + 1 : 0;
            if (perStage[j] != 0)
                end = j + 1;
        }
        const auto total = std::accumulate (perStage.begin() + (long)i, perStage.begin() + (long)end, int64_t{ 0 });
        const auto heaviest = *std::max_element (perStage.begin() + (long)i, perStage.begin() + (long)end);
        if (total >= 4 * eighths)
        {
            ++frames;
            EXPECT_LE (heaviest * eighths, 3 * total)
                << "a stage ran " << heaviest << " of its frame's " << total << " go-on tests";
        }
        i = end;
    }
    EXPECT_GE (frames, 3) << "reset frames with a voice under their hit";
}

INSTANTIATE_TEST_SUITE_P (Cases, KVSignalStretchStageWork,
                          ::testing::Values (WorkCase{ "plain", 1.0, 1.0f }, WorkCase{ "slowerUp", 1.37, 1.33f },
                                             WorkCase{ "fasterDown", 0.71, 0.75f }),
                          [] (const auto& info) { return std::string (info.param.label); });
