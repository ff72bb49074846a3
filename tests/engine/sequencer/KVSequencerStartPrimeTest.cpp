// While the transport is stopped the tracks prime for where play will start, a share per block:
// the start then plays exactly what a start seated at once plays, without re-seating, and the
// stopped blocks allocate nothing.
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <numeric>

using namespace KVTest;

namespace
{
struct StartCase
{
    const char* label;
    double rate;
    int block;
    bool synced;
    int64_t hostPosition; // where a synced host starts
};

class SequencerStartPrime : public SequencerRenderTest, public ::testing::WithParamInterface<StartCase>
{
protected:
    struct Render
    {
        Recording rec;
        uint32_t resetsAtStart = 0; // stretcher re-seats made by the start and the blocks after it
    };

    /** Six tracks with slice pitches; stopped for `stoppedSeconds` (the host standing at its
        position), then playing for half a loop. */
    Render render (const StartCase& c, double stoppedSeconds)
    {
        KVRenderHarness::Format format;
        format.sampleRate = c.rate;
        auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 }, format);
        for (int t = 0; t < 6; ++t)
            for (uint8_t i = 0; i < 64; ++i)
                h->track (t).getPitchUnit().setSlice (i, (unsigned char)(int8_t)((i * 7 + t) % 13 - 6));
        h->getPlayhead().setSyncToHost (c.synced);

        Recording stopped;
        stopped.main.resize (2);
        for (auto& t : stopped.tracks)
            t.resize (2);
        for (auto& channel : stopped.main)
            channel.reserve ((size_t)(stoppedSeconds * c.rate) + (size_t)c.block);
        for (auto& t : stopped.tracks)
            for (auto& channel : t)
                channel.reserve ((size_t)(stoppedSeconds * c.rate) + (size_t)c.block);
        stopped.meters.reserve ((size_t)(stoppedSeconds * c.rate / c.block) + 2);
        {
            AllocationCounter counter;
            for (int done = 0; done < (int)(stoppedSeconds * c.rate); done += c.block)
            {
                h->getPlayhead().setHostPosition (c.hostPosition); // a stopped host stands still
                record (*h, stopped, c.block, c.block);
            }
            EXPECT_EQ (counter.count(), 0u) << "allocations while priming";
        }

        h->getPlayhead().setHostPosition (c.hostPosition);
        h->setPlaying (true);
        Render r;
        uint32_t before = 0;
        for (int t = 0; t < 6; ++t)
            before += h->track (t).getStretcherResets();
        record (*h, r.rec, (int)(2.0 * c.rate), c.block);
        for (int t = 0; t < 6; ++t)
            r.resetsAtStart += h->track (t).getStretcherResets();
        r.resetsAtStart -= before;
        return r;
    }
};
} // namespace

TEST_P (SequencerStartPrime, APrimedStartPlaysWhatAStartSeatedAtOncePlays)
{
    const auto c = GetParam();
    const auto atOnce = render (c, 0.0);
    const auto primed = render (c, 0.4);

    EXPECT_EQ (atOnce.resetsAtStart, 6u);
    EXPECT_EQ (primed.resetsAtStart, 0u) << "the primed start re-seated";

    for (int t = -1; t < 6; ++t)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& a = t < 0 ? primed.rec.main[(size_t)ch] : primed.rec.bus (t, ch);
            const auto& b = t < 0 ? atOnce.rec.main[(size_t)ch] : atOnce.rec.bus (t, ch);
            ASSERT_EQ (a.size(), b.size());
            const auto differs = std::mismatch (a.begin(), a.end(), b.begin());
            EXPECT_TRUE (differs.first == a.end())
                << "bus " << t << " channel " << ch << ", first differs at " << (differs.first - a.begin());
        }
}

TEST_P (SequencerStartPrime, AnEditWhileStoppedPrimesAgain)
{
    // A slice edit after the prime: the start must play the edit, seated at once or primed again.
    const auto c = GetParam();
    KVRenderHarness::Format format;
    format.sampleRate = c.rate;
    auto play = [&] (bool stopFirst)
    {
        auto h = makeHarness ({ 0 }, format);
        h->getPlayhead().setSyncToHost (c.synced);
        Recording rec;
        if (stopFirst)
            for (int done = 0; done < (int)(0.2 * c.rate); done += c.block)
            {
                h->getPlayhead().setHostPosition (c.hostPosition);
                record (*h, rec, c.block, c.block);
            }
        for (uint8_t i = 0; i < 64; ++i)
            h->track (0).getPitchUnit().setSlice (i, (unsigned char)(int8_t)5);
        h->getPlayhead().setHostPosition (c.hostPosition);
        h->setPlaying (true);
        Recording played;
        record (*h, played, (int)(0.5 * c.rate), c.block);
        return played;
    };

    const auto edited = play (true), reference = play (false);
    EXPECT_TRUE (edited.bus (0) == reference.bus (0));
}

INSTANTIATE_TEST_SUITE_P (Starts, SequencerStartPrime,
                          ::testing::Values (StartCase{ "free44k512", 44100.0, 512, false, 0 },
                                             StartCase{ "synced44k64", 44100.0, 64, true, 123457 },
                                             StartCase{ "synced96k256", 96000.0, 256, true, 500001 }),
                          [] (const auto& info) { return std::string (info.param.label); });

namespace
{
struct SmallBlockCase
{
    const char* label;
    double rate;
    int block;
    // The frame captured at the start owes its work over a hop of output (1024 samples at 44.1 and
    // 48 kHz, 2048 at 96 kHz): where a unit of it comes due within the block, its first analysis
    // (12 units, one channel's transform) may run; nothing else may.
    int mostUnits;
};

void PrintTo (const SmallBlockCase& c, std::ostream* os)
{
    *os << c.rate << " Hz / " << c.block;
}

class SequencerPrimedStartBlock : public SequencerRenderTest, public ::testing::WithParamInterface<SmallBlockCase>
{
};
} // namespace

TEST_P (SequencerPrimedStartBlock, RunsNoFrameStage)
{
    // At small host blocks the start's first block carries the start itself (the primes taken, a
    // frame captured) after stopped blocks that left the caches cold: what the prime's frames still
    // owe runs ahead while stopped, and the frame captured at the start owes nothing as it falls.
    const auto c = GetParam();
    KVRenderHarness::Format format;
    format.sampleRate = c.rate;
    auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 }, format);
    const auto work = [&]
    {
        int64_t sum = 0;
        for (int t = 0; t < 6; ++t)
            sum += h->track (t).stageWork();
        return sum;
    };

    Recording rec;
    for (int done = 0; done < (int)(0.5 * c.rate); done += c.block)
        record (*h, rec, c.block, c.block);
    h->setPlaying (true);
    const auto before = work();
    record (*h, rec, c.block, c.block);
    EXPECT_LE (work() - before, c.mostUnits) << "stage units in the start's first block";

    // The work is moved, not dropped: the tracks sound from the start on.
    record (*h, rec, (int)(0.2 * c.rate), c.block);
    EXPECT_GT (work(), before);
    for (int t = 0; t < 6; ++t)
    {
        const auto& bus = rec.bus (t, 0);
        const auto from = bus.end() - (long)(0.1 * c.rate);
        EXPECT_GT (std::sqrt (std::inner_product (from, bus.end(), from, 0.0) / (0.1 * c.rate)), 0.01)
            << "track " << t + 1;
    }
}

INSTANTIATE_TEST_SUITE_P (SmallBlocks, SequencerPrimedStartBlock,
                          ::testing::Values (SmallBlockCase{ "r44k32", 44100.0, 32, 12 },
                                             SmallBlockCase{ "r48k64", 48000.0, 64, 12 },
                                             SmallBlockCase{ "r96k32", 96000.0, 32, 0 },
                                             SmallBlockCase{ "r96k64", 96000.0, 64, 12 }),
                          [] (const auto& info) { return std::string (info.param.label); });
