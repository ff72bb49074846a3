// The stretchers' buffers come from KVResidentMemory: every block must be zeroed and aligned for
// the transforms, also when it reuses memory an earlier block of the same size dirtied.

#include "engine/base/KVResidentMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
bool isZeroedAndAligned (const void* data, std::size_t bytes)
{
    if (data == nullptr || reinterpret_cast<std::uintptr_t> (data) % 64 != 0)
        return false;
    const auto* p = static_cast<const unsigned char*> (data);
    for (std::size_t i = 0; i < bytes; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// From the heap, mappings, and one larger than an arena's region (a huge page).
const std::size_t sizes[] = { 1, 100, 4000, 70000, 300000, 1500000, 3000000 };
} // namespace

TEST (KVResidentMemory, EveryBlockIsZeroedAndAlignedAlsoWhenItReusesADirtiedOne)
{
    for (auto bytes : sizes)
    {
        for (int round = 0; round < 2; ++round) // the second may take the first's memory back
        {
            auto* block = KVResidentMemory::allocate (bytes);
            EXPECT_TRUE (isZeroedAndAligned (block, bytes)) << bytes << " bytes, round " << round;
            std::memset (block, 0xa5, bytes);
            KVResidentMemory::release (block);
        }
    }
    KVResidentMemory::release (nullptr);
}

TEST (KVResidentMemory, AnArenasBlocksAreDisjointZeroedAndGoWithIt)
{
    for (int round = 0; round < 2; ++round) // the second arena reuses the first's dirtied regions
    {
        KVResidentMemory::Arena arena;
        std::vector<std::pair<unsigned char*, std::size_t>> blocks;
        {
            const KVResidentMemory::Scope scope (arena);
            for (int i = 0; i < 40; ++i)
            {
                const auto bytes = sizes[(size_t)i % std::size (sizes)];
                blocks.emplace_back (static_cast<unsigned char*> (KVResidentMemory::allocate (bytes)), bytes);
            }
        }

        for (const auto& [data, bytes] : blocks)
            ASSERT_TRUE (isZeroedAndAligned (data, bytes)) << bytes << " bytes, round " << round;
        // Each block filled with its own value: none wrote over another.
        for (size_t i = 0; i < blocks.size(); ++i)
            std::memset (blocks[i].first, (int)i + 1, blocks[i].second);
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_EQ (blocks[i].first[0], i + 1);
            EXPECT_EQ (blocks[i].first[blocks[i].second - 1], i + 1);
        }

        for (const auto& [data, bytes] : blocks)
            KVResidentMemory::release (data); // nothing: the arena gives them back
        arena.release();
        EXPECT_GT (KVResidentMemory::keptBytes(), 0u);
    }
}

TEST (KVResidentMemory, AnArenasRegionsLieOnHugePageBoundaries)
{
    // The system may make them of huge pages only when they start and end on those boundaries.
    constexpr std::uintptr_t hugePage = 2 * 1024 * 1024;
    KVResidentMemory::Arena arena;
    const KVResidentMemory::Scope scope (arena);
    for (int region = 0; region < 2; ++region)
    {
        // A region's first block follows one alignment unit of header.
        auto* first = static_cast<unsigned char*> (KVResidentMemory::allocate (hugePage - 1024));
        ASSERT_NE (first, nullptr);
        EXPECT_EQ ((reinterpret_cast<std::uintptr_t> (first) - 64) % hugePage, 0u) << "region " << region;
    }
}

TEST (KVResidentMemory, AnArenaHoldsOnlyThePagesItsBlocksNeedAndALayoutTakesOneRegion)
{
    // Every page handed out is resident: a region's unused tail would be memory no block uses.
    KVResidentMemory::releaseKept();
    constexpr std::uint64_t layout = 0x7e57;
    const auto pages = [] (std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; };
    for (int round = 0; round < 3; ++round)
    {
        KVResidentMemory::Arena arena;
        {
            const KVResidentMemory::Scope scope (arena, layout);
            for (const auto bytes : { 100, 1500000, 70000, 1500000, 4000 })
                ASSERT_TRUE (isZeroedAndAligned (KVResidentMemory::allocate ((std::size_t)bytes), (std::size_t)bytes));
        }
        SCOPED_TRACE (round);
        EXPECT_LE (arena.mappedBytes(), arena.usedBytes() + 2 * 4096) << "each region ends at its last block's page";
        if (round > 0) // the layout is known: one region of what the last one used
            EXPECT_EQ (arena.mappedBytes(), pages (arena.usedBytes()));
    }
}

TEST (KVResidentMemory, ALayoutNearlyWholeHugePagesKeepsThemWhole)
{
    // 96 kHz stereo stretchers use 3.84 MB: on whole huge pages their frames miss the address
    // cache far less, for 4 % more memory. A layout far from whole huge pages is cut to its pages.
    KVResidentMemory::releaseKept();
    constexpr std::size_t hugePage = 2 * 1024 * 1024;
    const auto pages = [] (std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; };
    const struct
    {
        std::uint64_t layout;
        std::size_t block;
        std::size_t mapped; // 0: the blocks' pages
    } cases[] = { { 0x7e58, 1900000, 2 * hugePage }, { 0x7e59, 700000, 0 } };
    for (const auto& c : cases)
        for (int round = 0; round < 2; ++round)
        {
            KVResidentMemory::Arena arena;
            {
                const KVResidentMemory::Scope scope (arena, c.layout);
                for (int i = 0; i < 2; ++i)
                    ASSERT_NE (KVResidentMemory::allocate (c.block), nullptr);
            }
            SCOPED_TRACE (testing::Message() << "layout " << c.layout << " round " << round);
            if (c.mapped != 0)
                EXPECT_EQ (arena.mappedBytes(), c.mapped);
            else if (round > 0)
                EXPECT_EQ (arena.mappedBytes(), pages (arena.usedBytes()));
            else
                EXPECT_LE (arena.mappedBytes(), arena.usedBytes() + 2 * 4096);
        }
}

TEST (KVResidentMemory, AKeptMappingNoOneTakesMakesRoomForANewOne)
{
    // A host's earlier rate leaves mappings of sizes the next configuration never asks for.
    KVResidentMemory::releaseKept();
    KVResidentMemory::release (KVResidentMemory::allocate (300000));
    const auto oldSize = KVResidentMemory::keptBytes();
    EXPECT_GE (oldSize, 300000u);

    auto* other = KVResidentMemory::allocate (700000);
    EXPECT_EQ (KVResidentMemory::keptBytes(), 0u) << "the unused one went when the new one was mapped";
    KVResidentMemory::release (other);
    EXPECT_GE (KVResidentMemory::keptBytes(), 700000u);
    KVResidentMemory::releaseKept();
    EXPECT_EQ (KVResidentMemory::keptBytes(), 0u);
}
