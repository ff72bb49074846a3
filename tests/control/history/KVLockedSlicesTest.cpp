/*
 * Checks that KVLockedSlices::read rebuilds per-unit slice locks from the record that
 * KVTrackRecord::serializeLocks writes, and that short or malformed records leave the flags they
 * don't cover as they were.
 */
#include "control/history/KVLockedSlices.h"
#include "engine/track/KVTrackRecord.h"

#include <gtest/gtest.h>

namespace
{
// Packs small byte values into the size-prefixed Base64 text of juce::MemoryBlock, so a test can
// build a record by hand: the locked slice indices of one unit, then 255 to end its list.
juce::String recordOf (std::vector<int> bytes)
{
    juce::MemoryBlock b;
    for (auto v : bytes)
    {
        const auto byte = (uint8_t)v;
        b.append (&byte, 1);
    }
    return b.toBase64Encoding();
}
} // namespace

TEST (KVLockedSlices, ReadsWhatTheTrackRecordWrites)
{
    KVLockedSlices::Flags flags{};
    juce::Random random (3);
    for (auto& unit : flags)
        for (auto& f : unit)
            f = random.nextBool();

    KVLockedSlices::Flags back{};
    ASSERT_TRUE (KVLockedSlices::read (KVTrackRecord::serializeLocks (flags, 64), back, 64));
    EXPECT_EQ (back, flags);
}

TEST (KVLockedSlices, AShortRecordTouchesOnlyTheUnitsItReaches)
{
    KVLockedSlices::Flags flags{};
    for (auto& unit : flags)
        unit.fill (true);

    // Only Re-arrange's list: slice 3 locked.
    ASSERT_TRUE (KVLockedSlices::read (recordOf ({ 3, 255 }), flags, 16));

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (flags[0][(size_t)i], i == 3) << i;
    EXPECT_TRUE (flags[0][20]) << "slices beyond those in use keep their flags";
    for (int u = 1; u < 5; ++u)
        EXPECT_TRUE (flags[(size_t)u][0]) << "unit " << u;
}

TEST (KVLockedSlices, BadRecordsChangeNothingAndBadIndicesAreSkipped)
{
    KVLockedSlices::Flags flags{};
    flags[1][2] = true;
    const auto before = flags;

    for (auto bad : { "", "-1.AAAA", "5.", "nonsense", "0." })
    {
        EXPECT_FALSE (KVLockedSlices::read (bad, flags, 16)) << bad;
        EXPECT_EQ (flags, before) << bad;
    }

    // 64 and 200 lie past the last slice and are skipped, 5 locks slice 5, the first 255 ends unit
    // 0 and the second ends an empty list for unit 1, which clears flags[1][2].
    ASSERT_TRUE (KVLockedSlices::read (recordOf ({ 64, 200, 5, 255, 255 }), flags, 999));
    EXPECT_TRUE (flags[0][5]);
    EXPECT_FALSE (flags[1][2]);
    int locked = 0;
    for (auto& unit : flags)
        for (auto f : unit)
            locked += f ? 1 : 0;
    EXPECT_EQ (locked, 1);
}
