/*
 * Runs a KVWaveform's summary job on the test thread and compares the peaks it delivers with peaks
 * taken straight from the signal. The fixture writes a signal to a WAV, gives the waveform a
 * factory that opens it, runs the job and then pumps the message loop, because the job only posts
 * its result and the waveform turns ready on delivery. Tests of a missing reader, a cancelled job
 * or an early reset build the job themselves, since readiness is what must not follow there.
 */
#include "engine/loading/KVWaveform.h"
#include "tests/engine/loading/SampleFiles.h"
#include "tests/support/DeliverQueued.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** Peak of |x| over frames [from, to) of every channel: the summary's meaning, taken from the signal. */
float peakOf (const juce::AudioBuffer<float>& x, juce::int64 from, juce::int64 to)
{
    // An empty stretch, or one wholly past the end of the buffer, gives 0.
    float p = 0.0f;
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (auto i = from; i < to && i < x.getNumSamples(); ++i)
            p = std::max (p, std::abs (x.getSample (c, (int)i)));
    return p;
}

/** The frames that point `index` of a pass of `points` points covers. */
std::pair<juce::int64, juce::int64> stretchOf (int length, int points, int index)
{
    // With 100003 frames and 12288 points the step is about 8.138, so each point covers 8 frames.
    // Point 7 covers 56 to 63 and point 8 starts at 65, which leaves frame 64 in no stretch.
    const double step = (double)length / points;
    // The minimum of one matters when there are fewer frames than points: 1000 / 12288 floors to
    // 0, which would make every stretch empty. Neighbouring points then share a frame.
    const auto count = std::max<juce::int64> (1, (juce::int64)std::floor (step));
    const auto start = (juce::int64)std::floor (index * step);
    return { start, start + count };
}

struct WaveformFixture : ::testing::Test
{
    /** Writes `signal` as a float WAV and points the waveform's factory at it. */
    void useSignal (const juce::AudioBuffer<float>& signal)
    {
        file = KVTest::writeSample (KVTest::SampleFormat::wavFloat, temp.get(), "w", signal);
        waveform.setCreateReader (
            [this]
            {
                // The file is looked up when the factory is called, not when it is set. The
                // released stream belongs to the reader, and the `true` has JUCE delete it if no
                // reader can be made.
                juce::WavAudioFormat wav;
                return wav.createReaderFor (file.createInputStream().release(), true);
            });
        waveform.setOnUpdated ([this] { ++updates; });
    }

    // Calls the job directly, without a thread pool. The null reader makes the job use the
    // waveform's factory, and the 2 shows up in the job's name. Returns false if the waveform is
    // not ready before the wait gives up.
    bool runJob()
    {
        KVWaveform::CreateWaveformJob job (&waveform, nullptr, 2);
        EXPECT_EQ (job.getJobName(), "CreateWaveformJob2");
        EXPECT_EQ (job.runJob(), juce::ThreadPoolJob::jobHasFinished);
        return KVTest::runMessageLoopUntil ([this] { return waveform.isReady(); });
    }

    // Declared first so that it is destroyed last, after the waveform whose factory opens a file
    // inside it.
    KVTest::TempFolder temp;
    juce::File file;
    KVWaveform waveform;
    int updates = 0;
};

TEST_F (WaveformFixture, ArraysHaveTheirFixedSizes)
{
    // Two series are interleaved, each doubling every second entry: even indices run from 384 to
    // 12288, odd ones from 576 to 9216.
    const int sizes[] = { 384, 576, 768, 1152, 1536, 2304, 3072, 4608, 6144, 9216, 12288 };
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ (waveform.getLevels()[(size_t)k].size(), (size_t)sizes[k]);
}

TEST_F (WaveformFixture, EveryLevelHoldsThePeaksOfAKnownSignal)
{
    // Stereo, 100003 frames (no whole step), a different peak almost everywhere.
    constexpr int length = 100003;
    const auto signal = KVTest::makeSignal (2, length,
                                            [] (int c, int i)
                                            {
                                                // 7919 shares no factor with 1000, so the envelope
                                                // takes 1000 different values before it repeats, and
                                                // a stretch that is off by a frame tends to show.
                                                // The largest product, 100002 * 7919, still fits an
                                                // int.
                                                const float env = 0.9f * (float)((i * 7919) % 1000) / 1000.0f;
                                                const float s = (i % 2 == 0 ? 1.0f : -1.0f) * env;
                                                // The right channel is half the left, so the left
                                                // one decides each peak.
                                                return c == 0 ? s : s * 0.5f;
                                            });
    useSignal (signal);
    ASSERT_TRUE (runJob());
    EXPECT_EQ (updates, 1);

    // Finest levels: one read per point; coarser: the largest of 2, 4, ... 32 finest points.
    const int finest[2] = { 12288, 9216 };
    // Index of the finest level of each series; the coarser ones of that series lie two apart.
    const int levelOfPass[2] = { 10, 9 };
    for (int pass = 0; pass < 2; ++pass)
    {
        // In the first pass, level 10 has groups of 1, level 8 of 2, and so on down to level 0,
        // where 384 points each gather 32 of the finest.
        for (int k = levelOfPass[pass], group = 1; k >= 0; k -= 2, group *= 2)
        {
            const auto& level = waveform.getLevels()[(size_t)k];
            for (int j = 0; j < (int)level.size(); ++j)
            {
                const auto first = stretchOf (length, finest[pass], j * group);
                const auto last = stretchOf (length, finest[pass], j * group + group - 1);
                // The stretches of one coarse point may leave gaps between them; check against each.
                float expected = 0.0f;
                for (int i = j * group; i < j * group + group; ++i)
                {
                    const auto [a, b] = stretchOf (length, finest[pass], i);
                    expected = std::max (expected, peakOf (signal, a, b));
                }
                ASSERT_NEAR (level[(size_t)j], expected, 1e-6) << "level " << k << " point " << j;
                // The span from the first stretch to the last includes the gaps, so its peak is an
                // upper bound for the point.
                ASSERT_LE (level[(size_t)j], peakOf (signal, first.first, last.second) + 1e-6);
            }
        }
    }
}

TEST_F (WaveformFixture, ShortFileReadsOneSamplePerPoint)
{
    // Each frame's value is its index / 1000, so a point's value tells which frame it read: point
    // 13 falls at 1.06 and reads frame 1 (0.001), point 12287 falls at 999.9 and reads frame 999
    // (0.999).
    const auto signal = KVTest::makeSignal (1, 1000, [] (int, int i) { return (float)i / 1000.0f; });
    useSignal (signal);
    ASSERT_TRUE (runJob());
    for (int i : { 0, 1, 13, 5000, 12287 })
        EXPECT_NEAR (waveform.getLevels()[10][(size_t)i], std::floor (i * 1000.0 / 12288.0) / 1000.0, 1e-6) << i;
}

TEST_F (WaveformFixture, StereoTakesTheLouderChannel)
{
    // The louder channel is the negative one, so the result needs both the absolute value and the
    // maximum over channels. One level of each series is checked.
    useSignal (KVTest::makeSignal (2, 5000, [] (int c, int) { return c == 0 ? 0.5f : -0.8f; }));
    ASSERT_TRUE (runJob());
    EXPECT_NEAR (waveform.getLevels()[0][100], 0.8f, 1e-6);
    EXPECT_NEAR (waveform.getLevels()[9][9000], 0.8f, 1e-6);
}

TEST_F (WaveformFixture, SilentFileEndsReadyWithAllZeros)
{
    // Readiness must not be judged from the peaks, since here they look the same as those of a
    // waveform that was reset.
    useSignal (KVTest::makeSignal (1, 3000, [] (int, int) { return 0.0f; }));
    ASSERT_TRUE (runJob());
    EXPECT_EQ (updates, 1);
    for (auto& level : waveform.getLevels())
        for (float p : level)
            ASSERT_EQ (p, 0.0f);
}

TEST_F (WaveformFixture, NoReaderChangesNothing)
{
    waveform.setCreateReader ([]() -> juce::AudioFormatReader* { return nullptr; });
    waveform.setOnUpdated ([this] { ++updates; });
    // The fixture's runJob() is not used because it would wait for a readiness that must never
    // come.
    KVWaveform::CreateWaveformJob job (&waveform, nullptr, 0);
    job.runJob();
    KVTest::deliverQueued(); // what the job posted
    EXPECT_FALSE (waveform.isReady());
    EXPECT_EQ (updates, 0);
}

/** A reader of constant level that asks its job to stop after a number of reads. */
struct StoppingReader : juce::AudioFormatReader
{
    // There is no stream behind this reader, so the properties that a format would fill in are set
    // by hand.
    StoppingReader() : juce::AudioFormatReader (nullptr, "stopping")
    {
        sampleRate = 44100;
        lengthInSamples = 100000;
        numChannels = 1;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int num) override
    {
        // The test for equality signals the job once; later reads still count and still succeed,
        // so it is up to the job to notice the signal.
        if (++reads == 5000 && job != nullptr)
            job->signalJobShouldExit();
        // An entry of `dest` may be null for a channel the caller does not want. The int pointers
        // hold floats because usesFloatingPointData is set.
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                juce::FloatVectorOperations::fill (reinterpret_cast<float*> (dest[c]) + offset, 0.5f, num);
        return true;
    }
    juce::ThreadPoolJob* job = nullptr;
    int reads = 0;
};

TEST_F (WaveformFixture, CancelledJobLeavesNothingAndResetNotifiesOnce)
{
    waveform.setOnUpdated ([this] { ++updates; });
    StoppingReader reader;
    KVWaveform::CreateWaveformJob job (&waveform, &reader, 0);
    // Job and reader need each other, so the reader learns of its job only after the job is built.
    reader.job = &job;
    job.runJob();
    KVTest::deliverQueued(); // what the job posted
    // The finest pass takes one read per point, so fewer than 12288 reads means the job stopped
    // inside its first pass.
    EXPECT_GE (reader.reads, 5000);
    EXPECT_LT (reader.reads, 12288);
    EXPECT_FALSE (waveform.isReady());
    EXPECT_EQ (updates, 0);

    // The message loop is not pumped here: reset() must notify before it returns.
    waveform.reset();
    EXPECT_EQ (updates, 1);
    for (auto& level : waveform.getLevels())
        for (float p : level)
            ASSERT_EQ (p, 0.0f);
}

TEST_F (WaveformFixture, AResetDropsASummaryStillOnItsWay)
{
    // The level is not zero, so a summary delivered after the reset would show in the first point.
    useSignal (KVTest::makeSignal (1, 3000, [] (int, int) { return 0.5f; }));
    KVWaveform::CreateWaveformJob job (&waveform, nullptr, 0);
    job.runJob(); // the result is posted, not yet delivered
    waveform.reset();
    KVTest::deliverQueued(); // what the job posted
    EXPECT_FALSE (waveform.isReady());
    EXPECT_EQ (waveform.getLevels()[0][0], 0.0f);
}
} // namespace
