// The same input renders the same output however the calls are cut: frame positions, the ratio a
// frame uses and the onsets it sees follow the output frame count and the time map alone.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

using namespace KVStretchTest;

namespace
{
struct BlockCase
{
    double ratio;
    float transpose, formant;
    friend void PrintTo (const BlockCase& c, std::ostream* os)
    {
        *os << "ratio " << c.ratio << ", transpose " << c.transpose << ", formant " << c.formant;
    }
};

class KVSignalStretchBlocks : public ::testing::TestWithParam<BlockCase>
{
};

/** A drum loop over a bass line and a chord: onsets, steady partials and repeating bass edges. */
Channels material (int length)
{
    std::vector<int> onsets;
    auto drums = drumLoop (length, onsets);
    Channels x (2, std::vector<float> ((size_t)length));
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double bass = 0.3 * std::sin (2.0 * M_PI * 55.0 * t) * (std::fmod (t, 0.0125 * 16) < 0.15 ? 1.0 : 0.3);
        const double chord = 0.1 * (std::sin (2.0 * M_PI * 330.0 * t) + std::sin (2.0 * M_PI * 415.3 * t));
        x[0][(size_t)i] = (float)(drums[(size_t)i] + bass + chord);
        x[1][(size_t)i] = (float)(0.8 * drums[(size_t)i] + bass - chord);
    }
    return x;
}
} // namespace

TEST_P (KVSignalStretchBlocks, AnyCutOfTheCallsRendersTheSameSamples)
{
    const auto c = GetParam();
    const auto input = material ((int)(2.0 * sampleRate));
    const int frames = (int)(1.5 * sampleRate);
    const auto reference = render (input, c.ratio, frames, c.transpose, c.formant, {}, { 512 });
    const std::vector<std::vector<int>> cuts{ { 1 }, { 17 }, { 64 }, { 4096 }, { 1, 300, 17, 1024, 5, 2048, 64 } };
    for (const auto& cut : cuts)
    {
        const auto output = render (input, c.ratio, frames, c.transpose, c.formant, {}, cut);
        float worst = 0.0f;
        for (size_t ch = 0; ch < output.size(); ++ch)
            for (int i = 0; i < frames; ++i)
                worst = std::max (worst, std::abs (output[ch][(size_t)i] - reference[ch][(size_t)i]));
        EXPECT_EQ (worst, 0.0f) << "calls of " << cut[0] << (cut.size() > 1 ? " and more" : "");
    }
}

INSTANTIATE_TEST_SUITE_P (Ratios, KVSignalStretchBlocks,
                          ::testing::Values (BlockCase{ 0.5, 1.0f, 1.0f }, BlockCase{ 0.75, 1.5f, 1.0f },
                                             BlockCase{ 1.0, 1.0f, 1.0f }, BlockCase{ 1.37, 0.7f, 1.2f },
                                             BlockCase{ 2.0, 1.26f, 1.26f }));
