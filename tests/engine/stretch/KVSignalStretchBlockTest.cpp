// The same input renders the same output however the calls are cut: frame positions, the ratio a
// frame uses and the onsets it sees follow the output frame count and the time map alone.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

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
                                             BlockCase{ 2.0, 1.26f, 1.26f }, BlockCase{ 0.6, 1.33f, 1.0f }));

namespace
{
/** Output of a stretcher fed at `rate` input frames per output frame in calls of `cuts` (repeated),
    the input made from its position alone: a fast sweep under a pseudo-random hiss, so that any
    frame read from the wrong input frames differs. */
Channels renderFast (double rate, int outputFrames, const std::vector<int>& cuts)
{
    KVSignalStretch stretch;
    stretch.configure (2, (int)(0.1 * sampleRate), (int)(0.04 * sampleRate));
    stretch.setTransposeFactor (1.2f);
    stretch.reset();
    Channels scratch (2, std::vector<float> (65536));
    int64_t position = 0;
    const auto read = [&] (int count)
    {
        for (int i = 0; i < count; ++i, ++position)
        {
            const auto hiss = (float)((uint32_t)(position * 2654435761u) >> 8) / 16777216.0f - 0.5f;
            scratch[0][(size_t)i] = 0.5f * std::sin (0.001f * (float)(position % 100000)) + 0.1f * hiss;
            scratch[1][(size_t)i] = 0.3f * hiss;
        }
    };
    const float* inputs[2] = { scratch[0].data(), scratch[1].data() };
    read (stretch.inputLatency());
    stretch.seek (inputs, stretch.inputLatency(), rate);
    Channels output (2, std::vector<float> ((size_t)outputFrames));
    for (int e = 0, i = 0; e < outputFrames; ++i)
    {
        const int m = std::min (cuts[(size_t)i % cuts.size()], outputFrames - e);
        const int need = stretch.inputFor (m);
        read (need);
        float* outs[2] = { output[0].data() + e, output[1].data() + e };
        stretch.process (inputs, need, outs, m);
        e += m;
    }
    return output;
}
} // namespace

TEST (KVSignalStretchBlocksFast, InputFedFasterThanFramesRunRendersTheSameSamples)
{
    // At 3000 input frames per output frame the input ring turns over while a frame's stages are
    // still due, so a frame must not depend on reading its input late.
    const int frames = 4096;
    const auto reference = renderFast (3000.0, frames, { 1 });
    for (const auto& cut : std::vector<std::vector<int>>{ { 20 }, { 7, 20, 1 } })
    {
        const auto output = renderFast (3000.0, frames, cut);
        float worst = 0.0f;
        for (size_t ch = 0; ch < output.size(); ++ch)
            for (int i = 0; i < frames; ++i)
                worst = std::max (worst, std::abs (output[ch][(size_t)i] - reference[ch][(size_t)i]));
        EXPECT_EQ (worst, 0.0f) << "calls of " << cut[0] << (cut.size() > 1 ? " and more" : "");
    }
    float loudest = 0.0f;
    for (const auto& c : reference)
        for (float v : c)
            loudest = std::max (loudest, std::abs (v));
    EXPECT_GT (loudest, 0.05f); // the frames sounded
}
