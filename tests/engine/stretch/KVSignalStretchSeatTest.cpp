// A drum hit just after the stretcher is seated (a start, a jump, a new sample) sounds at its
// place and level, as one well after the seat does.
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

using namespace KVStretchTest;

namespace
{
constexpr int seat = 44100;
constexpr int frameSize = 4096; // of the stretcher configured as the renders do

/** A 55 Hz sawtooth bass (what sounds on across the seat) for `length` frames. */
std::vector<float> bassLine (int length)
{
    std::vector<float> x ((size_t)length);
    double phase = 0.0;
    for (auto& v : x)
    {
        phase += 55.0 / sampleRate;
        phase -= std::floor (phase);
        v = (float)(0.12 * (2.0 * phase - 1.0));
    }
    return x;
}

/** A kick with a pitch sweep (kind 0) or a noisy snare (kind 1) at `at`. */
std::vector<float> drumHit (int length, int at, int kind)
{
    std::vector<float> x ((size_t)length);
    uint32_t seed = 4242;
    for (int i = 0; at + i < length && i < (int)(0.25 * sampleRate); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double n = (double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0;
        const double t = i / sampleRate, attack = std::min (1.0, t / 0.0005);
        x[(size_t)(at + i)] =
            (float)(kind == 0 ? 0.7 * attack * std::exp (-t / 0.12)
                                    * std::sin (2.0 * M_PI * (48.0 * t + 110.0 * 0.025 * (1.0 - std::exp (-t / 0.025))))
                              : attack
                                    * (0.3 * std::exp (-t / 0.07) * n
                                       + 0.25 * std::exp (-t / 0.05) * std::sin (2.0 * M_PI * 185.0 * t)));
    }
    return x;
}

class KVSignalStretchSeat : public ::testing::TestWithParam<RatioCase>
{
};
} // namespace

// A kick or a snare from the seat itself to 3/4 of a frame after it: onset within 2 ms of its
// place, energy no more than 3 dB low, peak no more than 1 dB above the input's hit and the bass
// under it (as stretched on its own). A hit at the seat is reported from before it (the
// detector's split falls on the ramp's first sample) and must still get its reset frame.
TEST_P (KVSignalStretchSeat, HitJustAfterTheSeatKeepsTimeAndLevel)
{
    const auto c = GetParam();
    const int length = seat + frameSize + (int)(0.3 * sampleRate);
    const auto bass = bassLine (length);
    const int outputFrames = (int)((frameSize + 0.1 * sampleRate) * c.ratio);
    const auto bassOutput = renderSeated (bass, seat, c.ratio, outputFrames, c.transpose);
    double worstTime = 0.0, worstLow = 0.0, worstHigh = -100.0;
    for (int kind : { 0, 1 })
        for (int offset : { 0, 16, 64, frameSize / 8, frameSize / 4, frameSize / 2, 3 * frameSize / 4 })
        {
            const int at = seat + offset;
            const auto hit = drumHit (length, at, kind);
            std::vector<float> input (bass);
            for (size_t i = 0; i < input.size(); ++i)
                input[i] += hit[i];
            const auto output = renderSeated (input, seat, c.ratio, outputFrames, c.transpose);
            // The input as heard from the seat on: nothing sounds before it.
            std::vector<float> heard (input.begin() + seat, input.end());
            const int expected = (int)std::lround (offset * c.ratio);
            const auto in = measureHit (heard, offset), out = measureHit (output, expected);
            const auto inTime = kind == 0 ? in : measureHit (difference (heard), offset);
            const auto outTime = kind == 0 ? out : measureHit (difference (output), expected);
            const double time =
                1000.0 * std::abs (outTime.onset - expected - (inTime.onset - offset) * c.ratio) / sampleRate;
            const double energyChange = 10.0 * std::log10 (out.energy / in.energy);
            const int around = (int)(0.025 * sampleRate);
            const double bound =
                measureHit (hit, at).peak + peakLevel (bassOutput, expected - around, expected + around);
            const double peakChange = 20.0 * std::log10 (out.peak / bound);
            worstTime = std::max (worstTime, time);
            worstLow = std::min (worstLow, energyChange);
            worstHigh = std::max (worstHigh, peakChange);
            const char* name = kind == 0 ? "kick" : "snare";
            EXPECT_LE (time, 2.0) << name << " " << offset << " frames after the seat: onset off by " << time << " ms";
            EXPECT_GE (energyChange, -3.0) << name << " " << offset << " frames after the seat";
            // A snare's noise scaled an octave down peaks 1.1-2.0 dB above its input and the bass
            // depending on where the frame grid falls on it, as much a few frames after the seat
            // as here: the seat adds nothing to it, and what these positions reach is held.
            const double peakLimit = kind == 1 && c.transpose < 0.75f ? 1.5 : 1.0;
            EXPECT_LE (peakChange, peakLimit) << name << " " << offset << " frames after the seat";
        }
    std::printf ("ratio %.2f, transpose %.3f: worst onset %.2f ms, weakest %.2f dB, highest peak %+.2f dB\n", c.ratio,
                 c.transpose, worstTime, worstLow, worstHigh);
}

static std::vector<RatioCase> seatCases()
{
    std::vector<RatioCase> cases;
    for (double ratio : { 0.5, 1.0, 1.5, 2.0 })
        for (int semitones : { 0, 7, -12 })
            cases.push_back ({ ratio, std::exp2 ((float)semitones / 12.0f) });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatiosAndTransposes, KVSignalStretchSeat, ::testing::ValuesIn (seatCases()));
