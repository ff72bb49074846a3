/*
 * Checks the global table of MIDI commands row by row: its ids, names, kinds and the lookup from
 * id to row. The expected ids are rebuilt as runs and the expected kinds as sets of ids, so a row
 * that is moved, added or renumbered shows up as a mismatch at its index. A parameterised suite
 * spells out selected rows in full, while other tests cover the name patterns, distinct names and
 * ids that have no row. The tests only read the shared table, so they do not depend on the order
 * they run in.
 */
#include "shared/KVGlobal.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
// Copied while this translation unit's own globals are being initialised, before main runs. If the
// table were filled by a dynamic initialiser in another unit, it could still be empty here, since
// the order between units is not fixed. Row 126 is the last one, so the whole table has to be in
// place.
const juce::String commandReadAtStart = KVGlobal::midiCommands[126].name;

TEST (KVMidiCommands, TableIsReadyDuringStaticInitialisation)
{
    EXPECT_EQ (commandReadAtStart, "Performance: Quant On/Off");
}

using Kind = KVMidiCommand::Kind;

// Ids by row, written as the groups the command families occupy.
std::vector<int> expectedIdsByRow()
{
    std::vector<int> ids;
    const auto addRange = [&ids] (int first, int last)
    {
        for (int id = first; id <= last; ++id)
            ids.push_back (id);
    };
    // Ids 0 to 12 fill rows 0 to 12, the one stretch where id and row are equal. Id 20 then sits
    // at row 13.
    addRange (0, 12);
    addRange (20, 31);
    for (int base : { 40, 60, 80, 100, 120 })
        addRange (base, base + 6);
    // The offset counts the rows ahead of it: 13 + 12 + three blocks of 7 = 46. It must be
    // inserted after the five blocks exist, and it pushes the blocks of 100 and 120 down to rows
    // 47 and 54.
    ids.insert (ids.begin() + 13 + 12 + 3 * 7, 87); // Density: Slice Amount after its block
    addRange (127, 129);
    for (int id : { 500, 510, 511, 512, 520, 530, 531, 540, 550, 560, 570, 571 })
        ids.push_back (id);
    // Each track takes 7 ids out of a span of 10, so track index 2 covers 1020 to 1026 and 1027 to
    // 1029 stay unused. The six tracks fill rows 76 to 117.
    for (int track = 0; track < 6; ++track)
        addRange (1000 + 10 * track, 1006 + 10 * track);
    for (int id : { 1100, 1101, 2000, 2001, 2010, 2020, 2021, 2022, 2030 })
        ids.push_back (id);
    return ids;
}

// Kinds by id, written as the sets of each kind.
Kind expectedKind (int id)
{
    // 33 listed ids plus two for each of six tracks give the 45 values that the count test
    // expects. The set is built once, on the first call.
    static const std::set<int> values = []
    {
        std::set<int> s{ 4,  6,  11,  12,  23,  24,  26,  27,  31,  44,  45,  46,  64,  65,  66,  84,  85,
                         86, 87, 104, 105, 106, 124, 125, 126, 127, 128, 500, 520, 550, 560, 571, 1100 };
        for (int track = 0; track < 6; ++track)
            s.insert ({ 1002 + 10 * track, 1005 + 10 * track });
        return s;
    }();
    // 27 listed ids plus three for each of six tracks give 45 toggles.
    static const std::set<int> toggles = []
    {
        std::set<int> s{ 1,   3,   5,   8,   10,  22,  25,   30,   42,   43,   62,   63,   82,  83,
                         102, 103, 122, 123, 540, 570, 2000, 2001, 2010, 2020, 2021, 2022, 2030 };
        for (int track = 0; track < 6; ++track)
            s.insert ({ 1000 + 10 * track, 1001 + 10 * track, 1003 + 10 * track });
        return s;
    }();
    if (values.count (id))
        return Kind::value;
    if (toggles.count (id))
        return Kind::toggle;
    // An id in neither set falls through to trigger, so a new command that is not listed above is
    // expected to be a trigger.
    return Kind::trigger;
}

TEST (KVMidiCommands, IdsByRowAndUnique)
{
    const auto expected = expectedIdsByRow();
    // Both sizes must hold before the loop, which uses one row number to index both lists.
    ASSERT_EQ (expected.size(), 127u);
    ASSERT_EQ (KVGlobal::midiCommands.size(), 127u);

    std::set<int> seen;
    for (size_t row = 0; row < KVGlobal::midiCommands.size(); ++row)
    {
        EXPECT_EQ (KVGlobal::midiCommands[row].id, expected[row]) << "row " << row;
        // insert reports false in second when the id is already there, which catches a duplicate
        // at the row that repeats it.
        EXPECT_TRUE (seen.insert (KVGlobal::midiCommands[row].id).second) << "row " << row;
    }
    EXPECT_EQ (KVGlobal::midiCommands.back().id, 2030);
    EXPECT_EQ (*seen.rbegin(), 2030);
}

TEST (KVMidiCommands, KindsByIdAndCounts)
{
    int counts[3]{};
    for (const auto& command : KVGlobal::midiCommands)
    {
        // Kind is used as an index into counts, so a value above 2 has to stop the test before the
        // increment writes past the array.
        ASSERT_LE ((int)command.kind, 2) << command.name;
        EXPECT_EQ (command.kind, expectedKind (command.id)) << command.name;
        ++counts[(int)command.kind];
    }
    // The three counts add up to the 127 rows. Changing a command's kind moves two of them, and
    // the sets in expectedKind must change with it.
    EXPECT_EQ (counts[(int)Kind::value], 45);
    EXPECT_EQ (counts[(int)Kind::toggle], 45);
    EXPECT_EQ (counts[(int)Kind::trigger], 37);
}

TEST (KVMidiCommands, OnlyTogglesAndTriggersTakeNotes)
{
    for (const auto& command : KVGlobal::midiCommands)
        EXPECT_EQ (command.acceptsNote(), command.kind != Kind::value) << command.name;

    const auto byName = [] (const juce::String& name) -> const KVMidiCommand&
    {
        for (const auto& command : KVGlobal::midiCommands)
            if (command.name == name)
                return command;
        // A missing name is recorded as a failure, but a reference still has to be returned, so
        // the first row stands in and the test carries on.
        ADD_FAILURE() << "no command " << name;
        return KVGlobal::midiCommands.front();
    };
    EXPECT_FALSE (byName ("Active Unit").acceptsNote());
    EXPECT_TRUE (byName ("Global Dice").acceptsNote());
    EXPECT_TRUE (byName ("Lock Mode").acceptsNote());
    EXPECT_FALSE (byName ("Master Volume").acceptsNote());
    EXPECT_TRUE (byName ("Performance: Remixes Generate").acceptsNote());
}

struct CommandRow
{
    int row, id;
    const char* name;
    Kind kind;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter; without it a failure would show the struct as raw bytes.
void PrintTo (const CommandRow& c, std::ostream* os)
{
    *os << "row " << c.row << " id " << c.id << " \"" << c.name << "\"";
}

class KVMidiCommandRows : public ::testing::TestWithParam<CommandRow>
{
};

TEST_P (KVMidiCommandRows, RowHoldsCommand)
{
    const auto& p = GetParam();
    const auto& command = KVGlobal::midiCommands[static_cast<size_t> (p.row)];
    EXPECT_EQ (command.id, p.id);
    EXPECT_EQ (command.name, p.name);
    EXPECT_EQ (command.kind, p.kind);
    // The lookup must lead back to the same row, which differs from the id from row 13 on: id 1022
    // gives row 92.
    EXPECT_EQ (KVGlobal::getMidiCommandIndex (static_cast<std::uint16_t> (p.id)), p.row);
}

// Many of these rows sit at the edge of a block, where an inserted or dropped command shows first.
// Track 3: Volume is row 76 + 7 * 2 + 2 = 92 with id 1000 + 10 * 2 + 2 = 1022.
INSTANTIATE_TEST_SUITE_P (Representative, KVMidiCommandRows,
                          ::testing::Values (CommandRow{ 0, 0, "Global Dice", Kind::trigger },
                                             CommandRow{ 3, 3, "Playback Mode: Performance/Normal", Kind::toggle },
                                             CommandRow{ 4, 4, "Active Unit", Kind::value },
                                             CommandRow{ 7, 7, "Reset Pattern & Dice Parameters", Kind::trigger },
                                             CommandRow{ 11, 11, "Playback Range Left", Kind::value },
                                             CommandRow{ 12, 12, "Playback Range Right", Kind::value },
                                             CommandRow{ 13, 20, "Sequencer: Dice", Kind::trigger },
                                             CommandRow{ 18, 25, "Sequencer: Infinity Toggle", Kind::toggle },
                                             CommandRow{ 19, 26, "Sequencer: Infinty Counter", Kind::value },
                                             CommandRow{ 24, 31, "Sequencer: Smooth Factor", Kind::value },
                                             CommandRow{ 25, 40, "Re-arrange: Dice", Kind::trigger },
                                             CommandRow{ 35, 63, "Reverse: Dice Mode Fixed/Range", Kind::toggle },
                                             CommandRow{ 46, 87, "Density: Slice Amount", Kind::value },
                                             CommandRow{ 47, 100, "Volume: Dice", Kind::trigger },
                                             CommandRow{ 60, 126, "Pitch: Dice Max Slices", Kind::value },
                                             CommandRow{ 61, 127, "Pitch: Style", Kind::value },
                                             CommandRow{ 63, 129, "Pitch: Fit To Scale", Kind::trigger },
                                             CommandRow{ 64, 500, "Track Selector [ALL/1-6]", Kind::value },
                                             CommandRow{ 74, 570, "Active Track: Infinity Toggle", Kind::toggle },
                                             CommandRow{ 75, 571, "Active Track: Infinty Counter", Kind::value },
                                             CommandRow{ 76, 1000, "Track 1: Solo", Kind::toggle },
                                             CommandRow{ 92, 1022, "Track 3: Volume", Kind::value },
                                             CommandRow{ 117, 1056, "Track 6: Dice", Kind::trigger },
                                             CommandRow{ 118, 1100, "Master Volume", Kind::value },
                                             CommandRow{ 119, 1101, "Mixer Reset", Kind::trigger },
                                             CommandRow{ 124, 2021, "Performance: Remixes Clear All", Kind::toggle },
                                             CommandRow{ 126, 2030, "Performance: Quant On/Off", Kind::toggle }));

TEST (KVMidiCommands, UnitAndTrackRowsFollowTheirNamePattern)
{
    const char* units[]{ "Re-arrange", "Reverse", "Density", "Volume", "Pitch" };
    // The starts are 7 apart except from Density to Volume, 39 to 47, because row 46 holds the
    // extra Density: Slice Amount.
    const int unitRows[]{ 25, 32, 39, 47, 54 };
    const char* unitSuffixes[]{ "Dice",
                                "Reset",
                                "Global Dice Active",
                                "Dice Mode Fixed/Range",
                                "Dice Fixed Slices",
                                "Dice Min Slices",
                                "Dice Max Slices" };
    for (int u = 0; u < 5; ++u)
        for (int offset = 0; offset < 7; ++offset)
            EXPECT_EQ (KVGlobal::midiCommands[static_cast<size_t> (unitRows[u] + offset)].name,
                       juce::String (units[u]) + ": " + unitSuffixes[offset]);

    const char* trackSuffixes[]{ "Solo", "Mute", "Volume", "Lock", "Clear", "Pan", "Dice" };
    // Tracks count from 1 in the names but from 0 in the row sum, hence track - 1.
    for (int track = 1; track <= 6; ++track)
        for (int offset = 0; offset < 7; ++offset)
            EXPECT_EQ (KVGlobal::midiCommands[static_cast<size_t> (76 + 7 * (track - 1) + offset)].name,
                       "Track " + juce::String (track) + ": " + trackSuffixes[offset]);
}

TEST (KVMidiCommands, NamesAreDistinctAndNonEmpty)
{
    std::set<juce::String> names;
    for (const auto& command : KVGlobal::midiCommands)
    {
        EXPECT_TRUE (command.name.isNotEmpty()) << command.id;
        EXPECT_TRUE (names.insert (command.name).second) << command.name;
    }
}

TEST (KVMidiCommands, UnknownIdsHaveNoRow)
{
    // The ids lie just outside the runs or in gaps between them, such as 1007 after the first
    // track's 1006; 65535 is the largest that the 16-bit parameter can carry.
    for (int id : { 13, 19, 32, 39, 47, 130, 499, 513, 1007, 1057, 1102, 2031, 65535 })
        EXPECT_EQ (KVGlobal::getMidiCommandIndex (static_cast<std::uint16_t> (id)), -1) << id;
    EXPECT_EQ (KVGlobal::getMidiCommandIndex (11), 11);
    EXPECT_EQ (KVGlobal::getMidiCommandIndex (12), 12);

    // Every id in the table must map back to its own row, so the lookup cannot miss a command or
    // return another one's index.
    for (size_t row = 0; row < KVGlobal::midiCommands.size(); ++row)
        EXPECT_EQ (KVGlobal::getMidiCommandIndex (KVGlobal::midiCommands[row].id), static_cast<int> (row));
}
} // namespace
