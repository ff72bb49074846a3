// Tracks an install emptied while the transport plays (a preset change) and that then adopt their
// new samples: the old sample's sound never comes back, and six tracks whose loads end together
// begin their staged seats in separate slots, allocating nothing.
#include "engine/track/KVTrack.h"
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using KVTest::Recording;
using KVTest::SequencerRenderTest;

namespace
{
constexpr double rate = 44100.0;

juce::File writeSine (const juce::File& folder, const juce::String& name, double hz, double seconds = 4.0)
{
    const auto frames = (int)std::round (seconds * rate);
    const auto cycles = std::round (hz * seconds);
    juce::AudioBuffer<float> audio (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i,
                             (float)(0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * cycles * i / frames)));
    return KVTest::writeWav (folder.getChildFile (name + ".wav"), audio, rate, 32);
}

/** Amplitude of a sine of `hz` within [from, from + length), Hann-windowed. */
double sineAmplitude (const std::vector<float>& v, size_t from, int length, double hz)
{
    std::complex<double> sum;
    const auto pi = juce::MathConstants<double>::pi;
    for (int i = 0; i < length; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / length);
        sum += w * (double)v[from + (size_t)i] * std::polar (1.0, -2.0 * pi * hz * (double)(from + (size_t)i) / rate);
    }
    return 4.0 * std::abs (sum) / length;
}

int64_t firstAbove (const std::vector<float>& v, size_t from, float threshold)
{
    for (auto i = from; i < v.size(); ++i)
        if (std::abs (v[i]) > threshold)
            return (int64_t)i;
    return -1;
}
} // namespace

class SequencerEmptiedTracks : public SequencerRenderTest
{
protected:
    /** Six tracks play their 110 Hz takes as whole loops; then, as an install does, each renders its
        tail and lets go of its sample, and the 165 Hz takes are loaded in their place. */
    std::unique_ptr<KVRenderHarness> emptiedWhilePlaying (Recording& rec, size_t& emptiedAt, int block)
    {
        auto h = makeHarness ({});
        for (int t = 0; t < 6; ++t)
        {
            if (!h->loadSample (t, writeSine (temp.get(), "old" + juce::String (t), 110.0)))
                return nullptr;
            playWholeFile (*h, t);
            newTakes[(size_t)t] = writeSine (temp.get(), "new" + juce::String (t), 165.0);
        }

        h->setPlaying (true);
        record (*h, rec, 22016, block);
        emptiedAt = rec.bus (0, 0).size();
        for (int t = 0; t < 6; ++t)
        {
            h->track (t).renderCrossfadeTail();
            h->track (t).audioFile.detach();
        }
        record (*h, rec, 2048, block); // silent while the loads run
        for (int t = 0; t < 6; ++t)
            h->track (t).audioFile.loadFromFile (vek::File (newTakes[(size_t)t]), false);
        const auto loaded = [&]
        {
            for (int t = 0; t < 6; ++t)
                if (h->track (t).audioFile.isLoading())
                    return false;
            return true;
        };
        if (!KVTest::runMessageLoopUntil (loaded, 10000))
            return nullptr;
        return h;
    }

    std::array<juce::File, 6> newTakes;
};

TEST_F (SequencerEmptiedTracks, TheOldSampleNeverSoundsAgainAndTheNewOneFadesIn)
{
    Recording rec;
    size_t emptiedAt = 0;
    auto h = emptiedWhilePlaying (rec, emptiedAt, 64);
    ASSERT_TRUE (h != nullptr);
    record (*h, rec, 22050, 64);

    for (int t = 0; t < 6; ++t)
    {
        SCOPED_TRACE (t);
        const auto& out = rec.bus (t, 0);
        const auto tailEnd = emptiedAt + (size_t)KVTrack::crossfadeLength;
        EXPECT_LT (peak (out, tailEnd, tailEnd + 2048), 1.0e-6f) << "silent after the install's tail";

        // The first sound after the tail is the new take, faded in from silence.
        const auto first = firstAbove (out, tailEnd, 1.0e-6f);
        ASSERT_GT (first, 0);
        const auto from = (size_t)first;
        // Drained after the silence, the old pair would play about a priming span of the old take
        // here (0.07 at this window); 2048 samples keep the new take's leakage at 110 Hz below 0.01.
        EXPECT_LT (sineAmplitude (out, from, 2048, 110.0), 0.02) << "no sound of the old take";
        EXPECT_LT (largestStep (out, from - 1, from + (size_t)KVTrack::crossfadeLength), 0.02f);
        EXPECT_GT (sineAmplitude (out, from + 2048, 4096, 165.0), 0.2);
    }
}

TEST_F (SequencerEmptiedTracks, SixLoadsEndingTogetherBeginTheirSeatsInSlotsOfTheirOwn)
{
    // A preset's six loads end together; adopted in one block, six seats would read their input
    // in the same blocks. Each waits for its own slot of half a priming span instead.
    constexpr int block = 32; // the slots (480 samples at 44.1 kHz) fall on block edges
    Recording rec;
    size_t emptiedAt = 0;
    auto h = emptiedWhilePlaying (rec, emptiedAt, block);
    ASSERT_TRUE (h != nullptr);

    std::array<uint32_t, 6> resets{};
    for (int t = 0; t < 6; ++t)
        resets[(size_t)t] = h->track (t).stretcherResets;

    const auto slot = (h->track (0).loopEndLead()) / 2;
    ASSERT_GT (slot, 0);
    std::array<int64_t, 6> seatedIn{ -1, -1, -1, -1, -1, -1 };
    KVTest::AllocationCounter allocations;
    for (int b = 0; b < 8 * slot / block; ++b)
    {
        const auto at = h->playhead.loopPosition;
        h->renderBlock (block);
        for (int t = 0; t < 6; ++t)
            if (seatedIn[(size_t)t] < 0 && h->track (t).stretcherResets > resets[(size_t)t])
                seatedIn[(size_t)t] = at / slot;
    }
    EXPECT_EQ (allocations.count(), 0u);

    std::set<int64_t> slots;
    for (int t = 0; t < 6; ++t)
    {
        EXPECT_GE (seatedIn[(size_t)t], 0) << "track " << t << " took over within a round";
        EXPECT_EQ (h->track (t).stretcherResets, resets[(size_t)t] + 1) << "one staged seat, no seat at once";
        slots.insert (seatedIn[(size_t)t]);
    }
    EXPECT_EQ (slots.size(), 6u) << "no two seats begin in one slot";
}
