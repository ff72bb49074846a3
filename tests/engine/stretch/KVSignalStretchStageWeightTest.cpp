// The schedule owes each stage by what it costs: a frame's work in schedule units grows with the
// frame (its transforms as N log N, its passes as N) and with the peaks the frame holds, so that
// levelling by units levels the instructions too.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace KVStretchTest;

namespace
{
/** Schedule units tallied per frame while a mono stretcher with analysis block `block` plays
    `input` at its own pace. */
double unitsPerFrame (const std::vector<float>& input, int block)
{
    KVSignalStretch s;
    s.configure (1, block, block / 4);
    int64_t tally = 0;
    s.setWorkTally (&tally);
    constexpr int chunk = 256;
    std::vector<float> out (chunk);
    const float* in[1] = { input.data() };
    float* outs[1] = { out.data() };
    s.seek (in, s.inputLatency(), 1.0);
    auto used = (size_t)s.inputLatency();
    int64_t made = 0;
    for (int need = s.inputFor (chunk); used + (size_t)need <= input.size(); need = s.inputFor (chunk))
    {
        in[0] = input.data() + used;
        s.process (in, need, outs, chunk);
        used += (size_t)need;
        made += chunk;
    }
    s.finishCapturedFrames();
    const auto hop = block / 4;
    return (double)tally / ((double)made / hop);
}

std::vector<float> tone (int length)
{
    std::vector<float> x ((size_t)length);
    for (int i = 0; i < length; ++i)
        x[(size_t)i] = 0.5f * (float)std::sin (2.0 * M_PI * 440.0 * i / sampleRate);
    return x;
}

std::vector<float> noise (int length)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> x ((size_t)length);
    for (auto& v : x)
        v = uniform (random);
    return x;
}
} // namespace

TEST (KVSignalStretchStageWeight, AFramesWorkFollowsItsSizeAndItsPeaks)
{
    const auto length = (int)(3.0 * sampleRate);
    const auto toneSmall = unitsPerFrame (tone (length), 4096), toneLarge = unitsPerFrame (tone (length), 8192);
    const auto noiseSmall = unitsPerFrame (noise (length), 4096);
    // Mostly transforms and passes: twice the frame, a little over twice the work.
    EXPECT_GT (toneLarge, 1.8 * toneSmall) << "N = 4096: " << toneSmall << ", 8192: " << toneLarge;
    EXPECT_LT (toneLarge, 2.4 * toneSmall) << "N = 4096: " << toneSmall << ", 8192: " << toneLarge;
    // Noise has a peak every few bins, a tone a few dozen in all: its synthesis weighs more.
    EXPECT_GT (noiseSmall, 1.5 * toneSmall) << "tone: " << toneSmall << ", noise: " << noiseSmall;
}
