// A host allows its prepare to take time, and the block after it has only its budget: the prepare
// seats the tracks as that block would have. The audio must be what a seat in the first block
// gives, and the first block must make no seat of its own.
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace KVTest;

namespace
{
struct PrepareCase
{
    const char* label;
    double rate;
    int block;
    bool synced;
    int64_t hostPosition; // where a synced host stands, stopped
};

class SequencerPrepareSeat : public SequencerRenderTest, public ::testing::WithParamInterface<PrepareCase>
{
protected:
    std::unique_ptr<KVRenderHarness> sixTracks (const PrepareCase& c)
    {
        KVRenderHarness::Format format;
        format.sampleRate = c.rate;
        auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 }, format);
        for (int t = 0; t < 6; ++t)
            for (uint8_t i = 0; i < 64; ++i)
                h->track (t).getPitchUnit().setSlice (i, (unsigned char)(int8_t)((i * 5 + t) % 11 - 5));
        h->getPlayhead().setSyncToHost (c.synced);
        return h;
    }

    static uint32_t seats (KVRenderHarness& h)
    {
        uint32_t n = 0;
        for (int t = 0; t < 6; ++t)
            n += h.track (t).getStretcherResets();
        return n;
    }

    static void releaseAndPrepare (KVRenderHarness& h)
    {
        h.release();
        h.prepare (120.0, KVQuantization::eighth);
    }

    static void expectSame (const Recording& a, const Recording& b)
    {
        for (int t = -1; t < 6; ++t)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& x = t < 0 ? a.main[(size_t)ch] : a.bus (t, ch);
                const auto& y = t < 0 ? b.main[(size_t)ch] : b.bus (t, ch);
                ASSERT_EQ (x.size(), y.size());
                const auto differs = std::mismatch (x.begin(), x.end(), y.begin());
                EXPECT_TRUE (differs.first == x.end())
                    << "bus " << t << " channel " << ch << ", first differs at " << (differs.first - x.begin());
            }
    }

    /** Room for `samples` more on every bus and `blocks` more meter rows: recording them allocates nothing. */
    static void reserve (Recording& r, int samples, int blocks)
    {
        r.main.resize (2);
        for (auto& t : r.tracks)
            t.resize (2);
        for (auto* list :
             { &r.main, &r.tracks[0], &r.tracks[1], &r.tracks[2], &r.tracks[3], &r.tracks[4], &r.tracks[5] })
            for (auto& channel : *list)
                channel.reserve (channel.size() + (size_t)samples);
        r.meters.reserve (r.meters.size() + (size_t)blocks);
    }

    struct Played
    {
        Recording rec;
        uint32_t seats = 0; // stretcher seats the blocks after the prepare made
    };

    /** The render whose prepare seated the tracks made no seat in its blocks, and plays from its
        first block what the reference, which seated in its blocks, plays. */
    static void expectSeatedInPrepare (const PrepareCase& c, const Played& seated, const Played& reference)
    {
        EXPECT_EQ (seated.seats, 0u) << "a block after the prepare seated a track";
        EXPECT_GT (reference.seats, 0u);
        expectSame (seated.rec, reference.rec);
        EXPECT_GT (peakOf (seated.rec, 0, (size_t)c.block), 0.01f) << "the first block sounds";
    }

    static float peakOf (const Recording& r, size_t from, size_t to)
    {
        float p = 0.0f;
        for (const auto& channel : r.main)
            for (auto i = from; i < juce::jmin (to, channel.size()); ++i)
                p = juce::jmax (p, std::abs (channel[i]));
        return p;
    }
};
} // namespace

TEST_P (SequencerPrepareSeat, APrepareWhileStoppedPrimesTheStart)
{
    // Stopped where the host stands, prepared again, one more stopped block, then play: the start
    // takes the prime the prepare made, and plays what a start seated at once plays.
    const auto c = GetParam();
    const auto play = [&] (bool prepareFirst)
    {
        auto h = sixTracks (c);
        Recording stopped;
        h->getPlayhead().setHostPosition (c.hostPosition);
        record (*h, stopped, c.block, c.block);
        reserve (stopped, 2 * c.block, 2);
        if (prepareFirst)
            releaseAndPrepare (*h);
        const auto before = seats (*h);
        {
            AllocationCounter counter;
            h->getPlayhead().setHostPosition (c.hostPosition);
            record (*h, stopped, c.block, c.block);
            EXPECT_EQ (counter.count(), 0u) << "allocations in the first block after prepare";
        }
        h->getPlayhead().setHostPosition (c.hostPosition);
        h->setPlaying (true);
        Recording played;
        record (*h, played, (int)(1.5 * c.rate), c.block);
        return Played{ played, seats (*h) - before };
    };

    // Without the prepare, a stopped block and its neighbour prime only the first tracks' shares:
    // the start seats the others at once.
    expectSeatedInPrepare (c, play (true), play (false));
}

TEST_P (SequencerPrepareSeat, APrepareWhilePlayingSeatsWhereTheLoopGoesOn)
{
    // Playing, prepared again, playing on: the prepare seats every track for the loop position the
    // next block plays, and that block plays what a seat made in it gives.
    const auto c = GetParam();
    const auto play = [&] (bool seatInBlock)
    {
        auto h = sixTracks (c);
        h->getPlayhead().setHostPosition (c.hostPosition);
        h->setPlaying (true);
        Recording before;
        record (*h, before, (int)(0.3 * c.rate) / c.block * c.block, c.block);
        const auto beforePrepare = seats (*h);
        releaseAndPrepare (*h);
        EXPECT_EQ (seats (*h) - beforePrepare, 6u) << "the prepare seats every track";
        if (seatInBlock)
            for (int t = 0; t < 6; ++t)
                h->track (t).resetEngine (false, false); // as before the prepare seated: in the block
        const auto afterPrepare = seats (*h);
        Recording played;
        reserve (played, (int)c.rate + c.block, (int)c.rate / c.block + 2);
        {
            AllocationCounter counter;
            record (*h, played, c.block, c.block);
            EXPECT_EQ (counter.count(), 0u) << "allocations in the first block after prepare";
        }
        record (*h, played, (int)c.rate - c.block, c.block);
        return Played{ played, seats (*h) - afterPrepare };
    };

    expectSeatedInPrepare (c, play (false), play (true));
}

INSTANTIATE_TEST_SUITE_P (Prepares, SequencerPrepareSeat,
                          ::testing::Values (PrepareCase{ "free44k512", 44100.0, 512, false, 0 },
                                             PrepareCase{ "synced48k32", 48000.0, 32, true, 123457 },
                                             PrepareCase{ "synced96k64", 96000.0, 64, true, 500001 }),
                          [] (const auto& info) { return std::string (info.param.label); });
