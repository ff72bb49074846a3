// A host's tempo automation reaches the sequencer as a new tempo every block. Each track must stay
// in time with the transport as it speeds up and slows down, without drifting and without
// re-seating (and so re-priming) its stretcher, and without allocating.
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KVTest;

namespace
{
constexpr double fileRate = 44100.0;
constexpr int clicksPerLoop = 16;

/** File frame of click k: one per step, a little off the grid so that no two gaps are equal. */
double clickFrame (int k, int frames)
{
    return (double)frames * (k + 0.05 + 0.03 * (k % 5)) / clicksPerLoop;
}

/** A loop of short clicks over silence, `seconds` long at 44.1 kHz. */
juce::File writeClickLoop (const juce::File& folder, double seconds)
{
    const auto file = folder.getChildFile ("clicks" + juce::String (seconds) + ".wav");
    const auto frames = (int)(seconds * fileRate);
    juce::AudioBuffer<float> audio (2, frames);
    audio.clear();
    for (int k = 0; k < clicksPerLoop; ++k)
        for (int i = 0; i < 48; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, (int)clickFrame (k, frames) + i, 0.8f * (1.0f - (float)i / 48.0f));

    return writeWav (file, audio, fileRate, 24, frames);
}

/** 120 bpm rising to 150 over six seconds, then falling to 110 over six. */
double rampedTempo (double seconds)
{
    return seconds < 6.0 ? 120.0 + 5.0 * seconds : 150.0 - 40.0 * (seconds - 6.0) / 6.0;
}

struct RampCase
{
    double rate;
    int block;
    double fileSeconds;  // 4 s plays at ratio 1 at 120 bpm, 2 s at ratio 2, 8 s at ratio 0.5
    bool synced = false; // following the host's position, which runs on in samples
};

void PrintTo (const RampCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, blocks of " << c.block << ", a " << c.fileSeconds << " s loop"
        << (c.synced ? ", synced" : "");
}

class SequencerTempoRamp : public SequencerRenderTest, public ::testing::WithParamInterface<RampCase>
{
};
} // namespace

TEST_P (SequencerTempoRamp, TracksStayInTimeWithTheRampedTransport)
{
    const auto c = GetParam();
    KVRenderHarness::Format format;
    format.sampleRate = c.rate;
    auto h = makeHarness ({}, format);
    ASSERT_TRUE (h->loadSample (0, writeClickLoop (temp.get(), c.fileSeconds)));
    auto& track = h->track (0);
    playWholeFile (*h, 0);
    h->getPlayhead().setSyncToHost (c.synced);

    h->setPlaying (true);
    Recording rec;
    record (*h, rec, c.block, c.block);
    const auto resets = track.getStretcherResets();
    const auto fileFrames = (double)track.getMap().fileLoopLength;

    // Where the transport says the file plays at every output sample: its loop position over the
    // ratio of the block's tempo.
    std::vector<double> played;
    const auto blocks = (int)(12.0 * c.rate / c.block);
    const auto total = (size_t)(blocks + 1) * (size_t)c.block;
    played.reserve (total);
    for (auto* channels :
         { &rec.main, &rec.tracks[0], &rec.tracks[1], &rec.tracks[2], &rec.tracks[3], &rec.tracks[4], &rec.tracks[5] })
        for (auto& channel : *channels)
            channel.reserve (total);
    rec.meters.reserve ((size_t)blocks + 1);
    {
        AllocationCounter counter;
        for (int b = 0; b < blocks; ++b)
        {
            h->getPlayhead().setTempo (rampedTempo ((double)b * c.block / c.rate), true);
            // Synced, the block moves the loop with the bar as it starts; free, the tempo did.
            auto position = (int64_t)std::floor ((double)h->getPlayhead().getLoopPosition()
                                                 * h->getPlayhead().getSyncedTempoRatio());
            const auto rangeStart = h->getPlayhead().getRangeStart(), rangeEnd = h->getPlayhead().getRangeEnd();
            record (*h, rec, c.block, c.block);
            for (int i = 0; i < c.block; ++i, ++position)
            {
                if (position >= rangeEnd)
                    position = rangeStart + (position - rangeEnd);
                played.push_back ((double)position / track.getStretchRatio());
            }
        }
        EXPECT_EQ (counter.count(), 0u) << "allocations in the ramp";
    }
    EXPECT_EQ (track.getStretcherResets(), resets) << "re-seats in the ramp";

    // Each click's output onset against the time the transport reaches it.
    const auto& out = rec.bus (0);
    const auto offset = (size_t)c.block; // the block before the ramp
    const auto quiet = (int)(0.02 * c.rate);
    std::vector<double> errors, times;
    for (size_t i = 1; i < played.size(); ++i)
        for (int k = 0; k < clicksPerLoop; ++k)
        {
            const auto click = clickFrame (k, (int)fileFrames);
            if (!(played[i - 1] < click && played[i] >= click))
                continue;
            const auto expected = (double)(i - 1) + (click - played[i - 1]) / (played[i] - played[i - 1]);
            const auto from = offset + (size_t)std::max (0.0, expected - quiet);
            const auto to = std::min (out.size(), offset + (size_t)(expected + quiet));
            auto at = from;
            while (at < to && std::abs (out[at]) < 0.2f)
                ++at;
            ASSERT_LT (at, to) << "no onset near " << expected;
            errors.push_back ((double)(at - offset) - expected);
            times.push_back (expected / c.rate);
        }

    ASSERT_GT (errors.size(), (size_t)(2 * clicksPerLoop)) << "clicks heard";
    const auto ms = c.rate / 1000.0;
    double early = 0.0, late = 0.0;
    const auto half = errors.size() / 2;
    for (size_t i = 0; i < errors.size(); ++i)
    {
        EXPECT_LT (std::abs (errors[i]), 1.0 * ms) << "click at " << times[i] << " s";
        (i < half ? early : late) += errors[i];
    }
    // Drift would grow with the tempo change accumulated so far.
    EXPECT_LT (std::abs (late / (double)(errors.size() - half) - early / (double)half), 0.5 * ms)
        << "mean error, second half against first";
}

INSTANTIATE_TEST_SUITE_P (RatesBlocksAndRatios, SequencerTempoRamp,
                          ::testing::Values (RampCase{ 44100.0, 64, 4.0 }, RampCase{ 44100.0, 512, 2.0 },
                                             RampCase{ 48000.0, 128, 8.0 }, RampCase{ 96000.0, 32, 2.0 },
                                             RampCase{ 96000.0, 256, 4.0 }, RampCase{ 44100.0, 1024, 8.0 }));

// A host's tempo automation while following the host: its sample position runs on, the loop keeps
// its place in the bar.
INSTANTIATE_TEST_SUITE_P (Synced, SequencerTempoRamp,
                          ::testing::Values (RampCase{ 44100.0, 512, 4.0, true }, RampCase{ 96000.0, 64, 2.0, true }));
