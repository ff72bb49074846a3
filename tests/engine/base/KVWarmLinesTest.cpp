// A start after a stopped stretch meets its tracks' state cold unless the stopped blocks keep it
// read. They read a share of it per block: every line of every region must come round within a
// round of steps, and no step may read more than its share of the set.

#include "engine/base/KVWarmLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace
{
struct Layout
{
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> regions; // (offset into the arena, bytes)
    int stepsPerRound;
};

void PrintTo (const Layout& l, std::ostream* os)
{
    *os << l.name;
}

class WarmLines : public ::testing::TestWithParam<Layout>
{
};

std::set<std::uintptr_t> linesOf (const char* arena, const Layout& layout)
{
    std::set<std::uintptr_t> lines;
    for (auto [offset, bytes] : layout.regions)
        for (std::size_t i = 0; i < bytes; ++i)
            lines.insert (reinterpret_cast<std::uintptr_t> (arena + offset + i) & ~(std::uintptr_t)63);
    return lines;
}
} // namespace

TEST_P (WarmLines, EveryLineComesRoundAndNoStepTakesMoreThanItsShare)
{
    const auto& layout = GetParam();
    alignas (64) static char arena[1 << 16];
    const auto wanted = linesOf (arena, layout);
    const auto forRegions = [&] (auto&& region)
    {
        for (auto [offset, bytes] : layout.regions)
            region (arena + offset, bytes);
    };

    KVWarmLines warm (layout.stepsPerRound);
    const auto share = ((int)wanted.size() + layout.stepsPerRound - 1) / layout.stepsPerRound;
    // A set of fewer lines than steps comes round sooner, a line a step.
    const auto rounds = ((int)wanted.size() + share - 1) / share;
    ASSERT_LE (rounds, layout.stepsPerRound);
    for (int pass = 0; pass < 3; ++pass)
    {
        std::multiset<std::uintptr_t> fetched;
        for (int s = 0; s < rounds; ++s)
        {
            int thisStep = 0;
            warm.step (forRegions,
                       [&] (std::uintptr_t line)
                       {
                           fetched.insert (line);
                           ++thisStep;
                       });
            EXPECT_LE (thisStep, share);
        }
        // Each line of the set once per round of steps, and nothing outside it.
        EXPECT_EQ (std::set<std::uintptr_t> (fetched.begin(), fetched.end()), wanted) << "pass " << pass;
        EXPECT_EQ (fetched.size(), wanted.size()) << "pass " << pass;
    }
    EXPECT_EQ (warm.getLinesInSet(), (int64_t)wanted.size());
    EXPECT_EQ (warm.getLinesFetched(), 3 * (int64_t)wanted.size());
}

TEST (WarmLinesRead, ReadsWithoutChangingAByte)
{
    // The default reads each line of the share it takes; the memory is as before.
    std::vector<unsigned char> bytes (4096);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (unsigned char)(i * 7);
    const auto before = bytes;
    KVWarmLines warm (2);
    for (int s = 0; s < 4; ++s)
        warm.step ([&] (auto&& region) { region (bytes.data() + 5, bytes.size() - 5); });
    EXPECT_EQ (bytes, before);
    EXPECT_EQ (warm.getLinesFetched(), 2 * warm.getLinesInSet());
}

INSTANTIATE_TEST_SUITE_P (Layouts, WarmLines,
                          ::testing::Values (Layout{ "OneAlignedRegion", { { 0, 64 * 40 } }, 3 },
                                             Layout{ "UnalignedEnds", { { 3, 1000 }, { 2000, 7 }, { 4095, 2 } }, 5 },
                                             Layout{ "MoreStepsThanLines", { { 128, 300 } }, 16 },
                                             Layout{ "ATrackLikeSet",
                                                     { { 0, 8192 }, { 9000, 2100 }, { 12000, 38520 }, { 60000, 1024 } },
                                                     3 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (WarmLinesEmpty, ASetWithoutBytesFetchesNothing)
{
    KVWarmLines warm (8);
    int fetched = 0;
    warm.step ([] (auto&& region) { region (nullptr, 100); }, [&] (std::uintptr_t) { ++fetched; });
    char c = 0;
    warm.step ([&] (auto&& region) { region (&c, 0); }, [&] (std::uintptr_t) { ++fetched; });
    EXPECT_EQ (fetched, 0);
    EXPECT_EQ (warm.getLinesFetched(), 0);
}
