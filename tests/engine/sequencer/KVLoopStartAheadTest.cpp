// A loop that plays part of its file jumps back in its input at every wrap (trimmed to its first
// loop, or moving on to its file's next segment), which the staging a priming span before it seats
// anew. In plain playback that wrap is known long before it comes: the seat is made over the spans
// before the staging, one track after another, and only hands over at the wrap. It must render
// what the seat made in the staging renders, sample for sample.
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/SequencerTestAccess.h"

#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using KVTest::Recording;
using KVTest::SequencerRenderTest;

namespace
{
constexpr double rate = 44100.0;

/** An 8 s stereo chord with a short noise burst every 0.37 s, so that seats meet hits too. */
juce::File writeHitChord (const juce::File& folder, const juce::String& name, int seed)
{
    juce::AudioBuffer<float> audio (2, (int)(8.0 * rate));
    juce::Random r (seed);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = (double)i / rate;
        const auto sinceHit = std::fmod (t, 0.37);
        auto v = 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 20.0 * seed) * t);
        if (sinceHit < 0.03)
            v += 0.6 * std::exp (-sinceHit / 0.005) * (r.nextFloat() * 2.0f - 1.0f);
        audio.setSample (0, i, (float)v);
        audio.setSample (1, i, (float)(0.8 * v));
    }
    return KVTest::writeWav (folder.getChildFile (name + ".wav"), audio, rate);
}

float maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float diff = a.size() == b.size() ? 0.0f : 1.0e9f;
    for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
        diff = juce::jmax (diff, std::abs (a[i] - b[i]));
    return diff;
}

struct AheadCase
{
    const char* name;
    bool trimmed; // else a loop half its file: the segment advances at every loop end
    bool edit;    // track 2's slices change inside the window: its seat made ahead is dropped
    bool prepare; // the host prepares again inside the window: every seat made ahead is dropped
    bool levels;  // the slices play at levels of their own: each read leaves a ramp to the next
};
} // namespace

class LoopStartAheadTest : public SequencerRenderTest, public ::testing::WithParamInterface<AheadCase>
{
protected:
    static constexpr int loop = 16 * stepLength;
    static constexpr int tracks = 2;

    /** Two tracks of 8 s files, playing half of them on every step, with seats made ahead or not. */
    std::unique_ptr<KVRenderHarness> pairOfTracks (bool trimmed, bool levels, bool ahead)
    {
        auto h = makeHarness ({});
        h->getSequencer().setPolyMode (true, false);
        for (int t = 0; t < tracks; ++t)
        {
            EXPECT_TRUE (h->loadSample (t, writeHitChord (temp.get(), "hits" + juce::String (t), t)));
            for (auto& row : KVSequencerModelTestAccess::pattern (h->getSequencer()))
                (*row)[(size_t)t] = true;
            h->track (t).setTrackFactor (kvCode<KVTrackFactor> (2));
            h->track (t).setTrimmed (trimmed);
            for (int i = 0; levels && i < h->getPlayhead().getMap (t).usedSlices(); ++i)
                h->track (t).getVolumeUnit().setSlice ((uint8_t)i, (unsigned char)(40 + (i * 37 + t * 11) % 61));
        }
        KVSequencerTestAccess::setSeatsAhead (h->getSequencer(), ahead);
        return h;
    }
};

TEST_P (LoopStartAheadTest, ASeatMadeAheadRendersWhatTheStagedSeatRenders)
{
    const auto& c = GetParam();
    for (const auto block : { 17, 512 })
    {
        SCOPED_TRACE (block);
        std::array<Recording, 2> recs; // made ahead, staged
        for (size_t run = 0; run < 2; ++run)
        {
            const auto ahead = run == 0;
            auto h = pairOfTracks (c.trimmed, c.levels, ahead);
            const auto lead = h->track (0).loopEndLead();
            ASSERT_GT (lead, 0);
            h->setPlaying (true);

            // Eleven spans before the staging the first track's seat is under way; two spans before
            // it every track's is made, and the pair that plays is still the first.
            record (*h, recs[run], loop - 12 * lead, block);
            EXPECT_EQ (h->track (0).getStretch().ahead && h->track (0).getStretch().seat.seeded > 0, ahead);
            record (*h, recs[run], 9 * lead, block);
            for (int t = 0; t < tracks; ++t)
            {
                const auto& st = h->track (t).getStretch();
                EXPECT_EQ (st.ahead && st.seat.done, ahead) << "track " << t + 1;
                EXPECT_EQ (st.primingLeft, 0);
            }
            if (c.edit)
                h->track (1).getRearrangeUnit().setSlice (1, (unsigned char)3);
            if (c.prepare)
            {
                h->getSequencer().release();
                h->prepare (120.0, KVQuantization::eighth);
            }
            std::array<uint32_t, tracks> resets{};
            std::array<int, tracks> pairs{};
            for (int t = 0; t < tracks; ++t)
            {
                resets[(size_t)t] = h->track (t).getStretcherResets();
                pairs[(size_t)t] = h->track (t).getStretch().current;
            }

            // Over the staging and the wrap, without allocating: one seat per track, handed over;
            // the one made ahead only waited for the wrap (an edited track's was dropped).
            std::array<bool, tracks> waited{};
            {
                KVTest::AllocationCounter counter;
                for (int done = 0; done < 3 * lead + 8192; done += block)
                {
                    record (*h, recs[run], block, block);
                    for (int t = 0; t < tracks; ++t)
                        waited[(size_t)t] = waited[(size_t)t] || h->track (t).getStretch().seatedAhead;
                }
                EXPECT_EQ (counter.count(), 0u);
            }
            for (int t = 0; t < tracks; ++t)
            {
                const auto& st = h->track (t).getStretch();
                EXPECT_EQ (waited[(size_t)t], ahead && !c.prepare && !(c.edit && t == 1)) << "track " << t + 1;
                EXPECT_EQ (h->track (t).getStretcherResets(), resets[(size_t)t] + 1) << "track " << t + 1;
                EXPECT_NE (st.current, pairs[(size_t)t]) << "track " << t + 1;
                EXPECT_FALSE (st.handingOver());
                EXPECT_EQ (h->getPlayhead().getMap (t).segment, c.trimmed ? 0 : 1);
            }

            // And the next loop end, made ahead again.
            record (*h, recs[run], loop, block);
        }

        for (int t = 0; t < tracks; ++t)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (maxDifference (recs[0].bus (t, ch), recs[1].bus (t, ch)), 0.0f)
                    << "track " << t + 1 << ", channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (Wraps, LoopStartAheadTest,
                          ::testing::Values (AheadCase{ "Trimmed", true, false, false, false },
                                             AheadCase{ "Segments", false, false, false, false },
                                             AheadCase{ "SliceLevels", true, false, false, true },
                                             AheadCase{ "SegmentsAndSliceLevels", false, false, false, true },
                                             AheadCase{ "EditInTheWindow", true, true, false, false },
                                             AheadCase{ "PrepareInTheWindow", true, false, true, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (LoopStartAheadTest, ASeatMadeAheadRunsItsFramesStagesOverItsWindowNotInBursts)
{
    // The frames a seat made ahead captures in its latency run owe their stages over the run's
    // last hop. Run in pieces, those stages landed a piece's worth in one block every few blocks;
    // run by what is owed, they spread over the blocks of the window. Counted in the stretcher's
    // own schedule units, block by block at 32 samples, for the first track's seat.
    constexpr int block = 32;
    auto h = pairOfTracks (true, false, true);
    const auto lead = h->track (0).loopEndLead();
    ASSERT_GT (lead, 0);
    h->setPlaying (true);
    Recording rec;
    record (*h, rec, loop - 17 * lead - 4 * block, block);

    int64_t units = 0;
    auto& spare = h->track (0).getStretch().spare();
    spare.mono.setWorkTally (&units);
    spare.stereo.setWorkTally (&units);
    std::vector<int64_t> perBlock;
    for (int done = 0; done < 15 * lead; done += block)
    {
        const auto before = units;
        record (*h, rec, block, block);
        perBlock.push_back (units - before);
    }
    spare.mono.setWorkTally (nullptr);
    spare.stereo.setWorkTally (nullptr);
    EXPECT_TRUE (h->track (0).getStretch().seat.done);

    // Over the blocks from the seat's first stage to its last: the worst block against the whole
    // (in pieces, 61 of 443 units in one block, over 52 blocks; by what is owed, 15 over 136).
    const auto first = std::find_if (perBlock.begin(), perBlock.end(), [] (auto u) { return u > 0; });
    const auto last = std::find_if (perBlock.rbegin(), perBlock.rend(), [] (auto u) { return u > 0; }).base();
    ASSERT_LT (first, last);
    const auto total = std::accumulate (first, last, (int64_t)0);
    const auto worst = *std::max_element (first, last);
    EXPECT_LE (worst * 12, total) << worst << " of " << total << " units in one block, over " << (last - first)
                                  << " blocks";
}
