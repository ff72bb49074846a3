// After a stopped stretch the start's first block meets its tracks' state cold: the stopped blocks
// run little of it, and other work on the machine evicts it meanwhile. Once a prime is made, the
// stopped blocks read the whole of what that block reads every few blocks (any stopped block may
// be the last), a share each, so that no stopped block carries all of it. Reading changes nothing
// and allocates nothing.
#include "tests/engine/sequencer/SequencerRenderFixture.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numeric>

using namespace KVTest;

namespace
{
struct FetchCase
{
    const char* label;
    double rate;
    int block;
};

void PrintTo (const FetchCase& c, std::ostream* os)
{
    *os << c.rate << " Hz / " << c.block;
}

class SequencerStartFetch : public SequencerRenderTest, public ::testing::WithParamInterface<FetchCase>
{
};

/** The lines of `bytes` from `address`, as a fetch counts them. */
int64_t linesOf (const void* address, size_t bytes)
{
    if (bytes == 0)
        return 0;
    const auto begin = reinterpret_cast<std::uintptr_t> (address) / 64;
    const auto end = (reinterpret_cast<std::uintptr_t> (address) + bytes + 63) / 64;
    return (int64_t)(end - begin);
}
} // namespace

TEST_P (SequencerStartFetch, TheLastStoppedBlocksReadWhatTheStartsFirstBlockReads)
{
    const auto c = GetParam();
    KVRenderHarness::Format format;
    format.sampleRate = c.rate;
    auto h = makeHarness ({ 0, 1, 2, 3, 4, 5 }, format);
    constexpr auto steps = KVTrack::startWarmSteps;

    // A stopped second, then the start.
    Recording rec;
    const auto stoppedBlocks = (int)(1.0 * c.rate) / c.block;
    for (int b = 0; b < stoppedBlocks - steps; ++b)
        record (*h, rec, c.block, c.block);

    std::array<int64_t, 6> before{}, previous{};
    for (int t = 0; t < 6; ++t)
        before[t] = previous[t] = h->track (t).getStartLinesFetched();
    for (int b = 0; b < steps; ++b) // the last stopped blocks
    {
        AllocationCounter counter;
        record (*h, rec, c.block, c.block);
        EXPECT_EQ (counter.count(), 0u) << "allocations in a stopped block";
        for (int t = 0; t < 6; ++t)
        {
            // A share of the set in each block, not the whole of it.
            const auto& track = h->track (t);
            const auto share = (track.getStartLinesInSet() + steps - 1) / steps;
            EXPECT_LE (track.getStartLinesFetched() - previous[t], share) << "track " << t + 1;
            previous[t] = track.getStartLinesFetched();
        }
    }

    for (int t = 0; t < 6; ++t)
    {
        auto& track = h->track (t);
        // What the set holds: the track's state, the live stretcher and its rings where the first
        // call reads and writes (six regions at least: state, shared part, rest, stretcher, rings).
        int64_t lines = 0, regions = 0;
        track.forStartRegions (c.block,
                               [&] (const void* address, size_t bytes)
                               {
                                   lines += linesOf (address, bytes);
                                   regions += bytes > 0 ? 1 : 0;
                               });
        EXPECT_GE (regions, 6) << "track " << t + 1;
        EXPECT_GE (lines, (int64_t)(sizeof (KVSignalStretch) / 64)) << "track " << t + 1;
        EXPECT_EQ (track.getStartLinesInSet(), lines) << "track " << t + 1;
        // The whole set over the last stopped blocks, each line once.
        EXPECT_EQ (track.getStartLinesFetched() - before[t], lines) << "track " << t + 1;
        before[t] = track.getStartLinesFetched();
    }

    h->setPlaying (true);
    {
        AllocationCounter counter;
        record (*h, rec, c.block, c.block); // the start's first block
        EXPECT_EQ (counter.count(), 0u) << "allocations in the start's first block";
    }

    // The start and the playing blocks read nothing more.
    record (*h, rec, (int)(0.2 * c.rate), c.block);
    for (int t = 0; t < 6; ++t)
    {
        EXPECT_EQ (h->track (t).getStartLinesFetched(), before[t]) << "track " << t + 1;
        const auto& bus = rec.bus (t, 0);
        const auto from = bus.end() - (long)(0.1 * c.rate);
        EXPECT_GT (std::sqrt (std::inner_product (from, bus.end(), from, 0.0) / (0.1 * c.rate)), 0.01)
            << "track " << t + 1 << " sounds";
    }
}

INSTANTIATE_TEST_SUITE_P (SmallBlocks, SequencerStartFetch,
                          ::testing::Values (FetchCase{ "r96k32", 96000.0, 32 }, FetchCase{ "r44k32", 44100.0, 32 },
                                             FetchCase{ "r48k32", 48000.0, 32 }),
                          [] (const auto& info) { return std::string (info.param.label); });
