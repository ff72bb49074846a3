#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>

using namespace KVStretchTest;

namespace
{
/** Seeks `s` at input frame `start` of `input` and plays `frames` output frames from there, in calls
    of `cut` frames fed what the time map asks. */
Channels playFrom (KVSignalStretch& s, const Channels& input, int start, int frames, int cut = 128)
{
    const float* seekFrom[2] = { input[0].data() + start, input[1].data() + start };
    s.seek (seekFrom, s.inputLatency(), 1.0);
    int64_t read = start + s.inputLatency();
    Channels output (2, std::vector<float> ((size_t)frames));
    for (int done = 0; done < frames;)
    {
        const int m = std::min (cut, frames - done);
        const int need = s.inputFor (m);
        const float* in[2] = { input[0].data() + read, input[1].data() + read };
        float* out[2] = { output[0].data() + done, output[1].data() + done };
        s.process (in, need, out, m);
        read += need;
        done += m;
    }
    return output;
}

uint64_t referenceHash()
{
    const auto input = stereoMaterial ((int)(3.0 * sampleRate));
    std::mt19937 random (11);
    std::uniform_real_distribution<float> semitones (-7.0f, 7.0f);
    return hash (render (input, 1.37, (int)(3.0 * sampleRate), 1.33f, 1.0f,
                         [&] (KVSignalStretch& s, int chunk)
                         {
                             if (chunk % 40 == 0)
                                 s.setTransposeFactor (std::exp2 (semitones (random) / 12.0f));
                         }));
}
} // namespace

// Over 60 s of random chunk sizes every call consumes exactly its input and writes exactly its
// output: nothing outside [0, m) is touched, and impulses still land on time at the end.
TEST (KVSignalStretchContract, ExactCountsOverRandomChunks)
{
    const double ratio = 1.37;
    const int outputFrames = (int)(60.0 * sampleRate);
    const int inputFrames = (int)(outputFrames / ratio) + 1;
    std::vector<float> input ((size_t)inputFrames);
    for (int at = 22050; at < inputFrames; at += 22050)
        input[(size_t)at] = 1.0f;

    KVSignalStretch stretch;
    stretch.configure (1, 4410, 1764);
    stretch.reset();
    stretch.seek (std::vector<const float*>{ input.data() }.data(), stretch.inputLatency(), 1.0 / ratio);
    int64_t read = stretch.inputLatency();

    std::vector<float> output;
    output.reserve ((size_t)outputFrames + (size_t)stretch.outputLatency());
    std::mt19937 random (5);
    std::uniform_int_distribution<int> sizes (1, 128);
    const float sentinel = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> buffer (200);
    double fraction = 0.0;
    bool writesInside = true, keepsOutside = true;
    while ((int)output.size() < outputFrames + stretch.outputLatency())
    {
        const int m = sizes (random);
        const double x = m / ratio + fraction;
        const int need = (int)std::floor (x);
        fraction = x - need;
        std::fill (buffer.begin(), buffer.end(), sentinel);
        const float* in[1] = { input.data() + std::min<int64_t> (read, inputFrames - 200) };
        float* out[1] = { buffer.data() };
        stretch.process (in, need, out, m);
        read += need;
        for (int i = 0; i < 200; ++i)
        {
            writesInside = writesInside && (i >= m || std::isfinite (buffer[(size_t)i]));
            keepsOutside = keepsOutside && (i < m || std::isnan (buffer[(size_t)i]));
        }
        output.insert (output.end(), buffer.begin(), buffer.begin() + m);
    }
    EXPECT_TRUE (writesInside);
    EXPECT_TRUE (keepsOutside);
    output.erase (output.begin(), output.begin() + stretch.outputLatency());

    // The last impulses, a minute in, still land within 1 ms of their ratio-predicted time.
    double worst = 0.0;
    for (int at = inputFrames - 5 * 22050; at < inputFrames - 22050; at += 22050)
    {
        const int pulse = (at / 22050) * 22050;
        const double expected = pulse * ratio;
        worst =
            std::max (worst, std::abs (peakPosition (output, (int)expected - 5000, (int)expected + 5000) - expected));
    }
    std::printf ("timing after 60 s: %.3f ms\n", 1000.0 * worst / sampleRate);
    EXPECT_LE (worst, 0.001 * sampleRate);
}

// The output is bit-identical in another process (same plans, no uninitialised state).
TEST (KVSignalStretchContract, BitIdenticalAcrossProcesses)
{
    const uint64_t mine = referenceHash();
    if (std::getenv ("TAVORIN_STRETCH_HASH_CHILD") != nullptr)
    {
        std::printf ("STRETCH_HASH=%llu\n", (unsigned long long)mine);
        return;
    }
    EXPECT_EQ (mine, referenceHash()) << "not even repeatable in one process";

    char self[4096] = {};
    ASSERT_GT (readlink ("/proc/self/exe", self, sizeof (self) - 1), 0);
    const std::string command = std::string ("TAVORIN_STRETCH_HASH_CHILD=1 '") + self
                                + "' --gtest_filter=KVSignalStretchContract.BitIdenticalAcrossProcesses 2>/dev/null";
    FILE* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);
    char line[512];
    unsigned long long theirs = 0;
    bool found = false;
    while (std::fgets (line, sizeof (line), pipe) != nullptr)
        if (std::sscanf (line, "STRETCH_HASH=%llu", &theirs) == 1)
            found = true;
    pclose (pipe);
    ASSERT_TRUE (found);
    EXPECT_EQ ((uint64_t)theirs, mine);
}

// Anti-phase stereo stays anti-phase and keeps its level, also while transposing.
TEST (KVSignalStretchContract, AntiPhaseStereoIsKept)
{
    const int length = (int)(2.0 * sampleRate);
    std::vector<int> onsets;
    auto left = vowel (length, 130.0);
    const auto drums = drumLoop (length, onsets);
    for (int i = 0; i < length; ++i)
        left[(size_t)i] = 0.6f * left[(size_t)i] + 0.4f * drums[(size_t)i];
    auto right = left;
    for (float& v : right)
        v = -v;
    for (float transpose : { 1.0f, 1.33f })
    {
        const double ratio = 1.37;
        const auto output = render ({ left, right }, ratio, (int)(length * ratio), transpose, transpose);
        double ll = 0, rr = 0, lr = 0;
        for (size_t i = (size_t)(0.2 * sampleRate); i < output[0].size(); ++i)
        {
            ll += (double)output[0][i] * output[0][i];
            rr += (double)output[1][i] * output[1][i];
            lr += (double)output[0][i] * output[1][i];
        }
        const double correlation = lr / std::sqrt (ll * rr);
        const double inputLevel =
            energy (left, (int)(0.2 * sampleRate / ratio), length) / (length - 0.2 * sampleRate / ratio);
        const double outputLevel = ll / ((double)output[0].size() - 0.2 * sampleRate);
        const double levelDb = 10.0 * std::log10 (outputLevel / inputLevel);
        std::printf ("transpose %.2f: correlation %.4f, level %.2f dB, L/R %.2f dB\n", transpose, correlation, levelDb,
                     10.0 * std::log10 (ll / rr));
        EXPECT_LE (correlation, -0.99);
        EXPECT_LE (std::abs (levelDb), 1.0);
        EXPECT_LE (std::abs (10.0 * std::log10 (ll / rr)), 1.0);
    }
}

// Both latencies are half the frame (the hop a frame's work is spread over is the first hop of its
// synthesis window, which adds nothing): 2048 at 44.1 kHz (block 4410), 4096 at 96 kHz (block 9600).
TEST (KVSignalStretchContract, LatenciesFollowTheFrame)
{
    const struct
    {
        int channels, block, interval, input, output;
    } cases[] = { { 2, 4410, 1764, 2048, 2048 },
                  { 1, 4800, 1920, 2048, 2048 },
                  { 2, 9600, 3840, 4096, 4096 },
                  // The frame stops at 65536 however long the block (each bin's peak index fits 16 bits).
                  { 1, 1 << 20, 1 << 18, 32768, 32768 } };
    for (const auto& c : cases)
    {
        KVSignalStretch stretch;
        stretch.configure (c.channels, c.block, c.interval);
        EXPECT_EQ (stretch.inputLatency(), c.input);
        EXPECT_EQ (stretch.outputLatency(), c.output);
        EXPECT_EQ (stretch.getChannelCount(), c.channels);
    }
}

// The longest frame, on noise (the most peaks a frame can hold) moved down a fifth: the output
// keeps the input's level and stays finite.
TEST (KVSignalStretchContract, TheLongestFramePlaysNoiseAtItsLevel)
{
    const int length = (int)(3.0 * sampleRate);
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    std::vector<float> input ((size_t)length);
    for (auto& x : input)
        x = noise (random);
    KVSignalStretch stretch;
    stretch.configure (1, 1 << 20, 1 << 18);
    stretch.setTransposeFactor (std::exp2 (-7.0f / 12.0f));
    stretch.reset();
    const float* from[1] = { input.data() };
    stretch.seek (from, stretch.inputLatency(), 1.0);
    int64_t read = stretch.inputLatency();
    std::vector<float> output;
    std::vector<float> block (512);
    while (read + 600 < length)
    {
        const int need = stretch.inputFor (512);
        const float* in[1] = { input.data() + read };
        float* out[1] = { block.data() };
        stretch.process (in, need, out, 512);
        read += need;
        output.insert (output.end(), block.begin(), block.end());
    }
    const int start = stretch.outputLatency() + 16384;
    ASSERT_GT ((int)output.size(), start + 44100);
    bool finite = true;
    for (const float x : output)
        finite = finite && std::isfinite (x);
    EXPECT_TRUE (finite);
    const double levelDb = 10.0 * std::log10 (energy (output, start, start + 44100) / energy (input, 0, 44100));
    std::printf ("longest frame, noise a fifth down: level %.2f dB\n", levelDb);
    EXPECT_NEAR (levelDb, 0.0, 1.5);
}

// The latency after a reset is silence (its frames may still be running), and the first output
// after it carries the material at full level, however the latency run is cut.
TEST (KVSignalStretchContract, TheLatencyAfterAResetIsSilent)
{
    const auto input = stereoMaterial ((int)(1.0 * sampleRate));
    for (const int cut : { 1, 128, 5000 })
    {
        KVSignalStretch stretch;
        stretch.configure (2, 4410, 1764);
        stretch.reset();
        const int total = stretch.outputLatency() + 1024;
        const auto output = playFrom (stretch, input, 0, total, cut);
        float latencyPeak = 0.0f;
        for (const auto& channel : output)
            for (int i = 0; i < stretch.outputLatency(); ++i)
                latencyPeak = std::max (latencyPeak, std::abs (channel[(size_t)i]));
        EXPECT_EQ (latencyPeak, 0.0f) << "calls of " << cut;
        const double level = std::sqrt (energy (output[0], stretch.outputLatency(), total) / 1024.0);
        const double source = std::sqrt (energy (input[0], 0, 1024) / 1024.0);
        EXPECT_NEAR (20.0 * std::log10 (level / source), 0.0, 3.0) << "calls of " << cut;
    }
}

// A track clears a stretcher it no longer plays from a share per block; however small the shares,
// what plays after that reset is what plays after a whole one.
TEST (KVSignalStretchContract, AResetInPartsLeavesWhatAWholeResetLeaves)
{
    const auto input = stereoMaterial ((int)(2.0 * sampleRate));
    const auto playAfterReset = [&] (int share, int& calls)
    {
        KVSignalStretch stretch;
        stretch.configure (2, 4410, 1764);
        stretch.setTransposeFactor (1.3f);
        stretch.reset();
        playFrom (stretch, input, 0, (int)sampleRate); // leaves rings, stamps and frames behind
        calls = 1;
        if (share == 0)
            stretch.reset();
        else
        {
            stretch.startReset();
            while (!stretch.continueReset (share))
                ++calls;
            EXPECT_TRUE (stretch.continueReset (share)) << "done stays done";
        }
        return playFrom (stretch, input, 20000, (int)(0.8 * sampleRate));
    };

    int calls = 0;
    const auto whole = playAfterReset (0, calls);
    for (const int share : { 1, 1000, 4096, std::numeric_limits<int>::max() })
    {
        const auto inParts = playAfterReset (share, calls);
        EXPECT_TRUE (inParts == whole) << "shares of " << share;
        if (share <= 4096)
            EXPECT_GT (calls, 8) << "shares of " << share << " really cut the reset";
    }
}

// After configure nothing allocates, also while transpose and formant change every chunk over
// +-24 semitones, through resets and seeks.
TEST (KVSignalStretchContract, NoAllocationAfterConfigure)
{
    const int length = (int)(3.0 * sampleRate);
    const auto input = stereoMaterial (length);
    KVSignalStretch stretch;
    stretch.configure (2, 4410, 1764);
    stretch.setFormantBase (200.0f / 44100.0f);
    std::vector<float> left (128), right (128);
    std::mt19937 random (9);
    std::uniform_real_distribution<float> semitones (-24.0f, 24.0f);
    std::uniform_real_distribution<double> ratios (0.5, 2.0);

    KVTest::AllocationCounter counter;
    int64_t read = 0;
    stretch.reset();
    const float* seekFrom[2] = { input[0].data(), input[1].data() };
    stretch.seek (seekFrom, stretch.inputLatency(), 1.0);
    read += stretch.inputLatency();
    double ratio = 1.0;
    for (int chunk = 0; read + 400 < length; ++chunk)
    {
        if (chunk % 500 == 499)
        {
            stretch.reset();
            stretch.seek (seekFrom, stretch.inputLatency(), 1.0);
        }
        if (chunk % 50 == 0)
            ratio = ratios (random);
        stretch.setTransposeFactor (std::exp2 (semitones (random) / 12.0f));
        stretch.setFormantFactor (std::exp2 (semitones (random) / 12.0f));
        const int need = (int)(128 / ratio);
        const float* in[2] = { input[0].data() + read, input[1].data() + read };
        float* out[2] = { left.data(), right.data() };
        stretch.process (in, need, out, 128);
        read += need;
    }
    EXPECT_EQ (counter.count(), 0u);
}
