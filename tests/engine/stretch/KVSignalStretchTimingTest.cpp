#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchQuality.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace KVStretchTest;

namespace
{
constexpr double toleranceFrames = 0.001 * sampleRate;

/** The shared impulse measurement, through this tree's stretcher with `hook` called before each call. */
Timing measureImpulses (double ratio, double spacing, float transpose, const ChunkHook& hook = {}, double first = 0.05)
{
    const RenderFunction stretch = [&hook] (const Channels& input, double r, int outputFrames, float t, float formant)
    { return render (input, r, outputFrames, t, formant, hook); };
    return impulseTiming (stretch, ratio, spacing, transpose, first);
}

class KVSignalStretchTiming : public ::testing::TestWithParam<RatioCase>
{
};
} // namespace

// Impulses 100 ms apart come out at the ratio-predicted time after the latency.
TEST_P (KVSignalStretchTiming, ImpulsesLandOnTime)
{
    const auto [ratio, transpose] = GetParam();
    const auto result = measureImpulses (ratio, 0.1, transpose);
    std::printf ("ratio %.2f transpose %.2f: worst %.3f ms\n", ratio, transpose,
                 1000.0 * result.worstError / sampleRate);
    EXPECT_LE (result.worstError, toleranceFrames);
}

INSTANTIATE_TEST_SUITE_P (RatiosAndTransposes, KVSignalStretchTiming, ::testing::ValuesIn (timingCases()));

// Changing the transpose while playing does not move the hits: steps 1 -> 2 -> 0.5 -> 1, and a
// random transpose every chunk.
TEST (KVSignalStretchTimingChanges, TransposeStepsAndRandomTransposeKeepTiming)
{
    for (double ratio : { 0.5, 1.0, 1.37, 2.0 })
    {
        const auto stepped = measureImpulses (ratio, 0.1, 1.0f,
                                              [] (KVSignalStretch& s, int chunk)
                                              {
                                                  static const float steps[] = { 1.0f, 2.0f, 0.5f, 1.0f };
                                                  s.setTransposeFactor (steps[(chunk / 100) % 4]);
                                              });
        std::mt19937 random (7);
        std::uniform_real_distribution<float> semitones (-12.0f, 12.0f);
        const auto randomised = measureImpulses (ratio, 0.1, 1.0f,
                                                 [&] (KVSignalStretch& s, int)
                                                 {
                                                     const float t = std::exp2 (semitones (random) / 12.0f);
                                                     s.setTransposeFactor (t);
                                                     s.setFormantFactor (t);
                                                 });
        std::printf ("ratio %.2f: steps %.3f ms, random %.3f ms\n", ratio, 1000.0 * stepped.worstError / sampleRate,
                     1000.0 * randomised.worstError / sampleRate);
        EXPECT_LE (stepped.worstError, toleranceFrames) << "ratio " << ratio;
        EXPECT_LE (randomised.worstError, toleranceFrames) << "ratio " << ratio;
    }
}

// Impulses 50 ms apart: on time and with at least 0.9 of the input's peak.
TEST (KVSignalStretchTimingChanges, DenseImpulsesKeepTimingAndPeak)
{
    for (double ratio : { 0.75, 1.37, 2.0 })
    {
        const auto result = measureImpulses (ratio, 0.05, 1.0f);
        std::printf ("ratio %.2f: worst %.3f ms, weakest peak %.3f\n", ratio, 1000.0 * result.worstError / sampleRate,
                     result.weakestPeak);
        EXPECT_LE (result.worstError, toleranceFrames) << "ratio " << ratio;
        EXPECT_GE (result.weakestPeak, 0.9f) << "ratio " << ratio;
    }
}

// When the input runs twice as fast, frames lie half a frame apart in the input: a hit just past
// one frame's centre is placed by the next (moved back), at any phase of the hits against the grid.
TEST (KVSignalStretchTimingChanges, HitsAtEveryGridPhaseSurviveDoubleSpeed)
{
    Timing worst;
    for (int phase = 0; phase < 2048; phase += 64)
    {
        const auto result = measureImpulses (0.5, 0.1, 1.0f, {}, 0.05 + phase / sampleRate);
        worst.worstError = std::max (worst.worstError, result.worstError);
        worst.weakestPeak = std::min (worst.weakestPeak, result.weakestPeak);
    }
    std::printf ("worst %.3f ms, weakest peak %.3f\n", 1000.0 * worst.worstError / sampleRate, worst.weakestPeak);
    EXPECT_LE (worst.worstError, toleranceFrames);
    EXPECT_GE (worst.weakestPeak, 0.5f);
}

namespace
{
class KVSignalStretchGridOffset : public ::testing::TestWithParam<double>
{
};
} // namespace

// A shifted frame grid changes neither the latencies nor the timing, and the output has its full
// level from the first frame that is heard.
TEST_P (KVSignalStretchGridOffset, KeepsTimingAndStartLevel)
{
    const double offset = GetParam();
    const ChunkHook shift = [offset] (KVSignalStretch& s, int chunk)
    {
        if (chunk == 0)
            s.setGridOffset (offset);
    };
    for (double ratio : { 0.5, 1.37, 2.0 })
    {
        const auto result = measureImpulses (ratio, 0.1, 1.0f, shift);
        std::printf ("offset %.3f ratio %.2f: worst %.3f ms\n", offset, ratio, 1000.0 * result.worstError / sampleRate);
        EXPECT_LE (result.worstError, toleranceFrames);
        EXPECT_GE (result.weakestPeak, 0.5f);
    }

    const int length = (int)sampleRate;
    std::vector<float> sine ((size_t)length);
    for (int i = 0; i < length; ++i)
        sine[(size_t)i] = 0.5f * (float)std::sin (2.0 * M_PI * 440.0 * i / sampleRate);
    const auto output = renderMono (sine, 1.37, (int)(length * 1.37), 1.0f, 1.0f, shift);
    const auto start = sineAmplitude (output, 0, 1024, 440.0);
    const auto later = sineAmplitude (output, (int)(0.5 * sampleRate), 1024, 440.0);
    std::printf ("offset %.3f: start %.4f, later %.4f\n", offset, start, later);
    EXPECT_NEAR (20.0 * std::log10 (start / later), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Offsets, KVSignalStretchGridOffset, ::testing::Values (0.0, 1.0 / 6.0, 0.5, 5.0 / 6.0));
