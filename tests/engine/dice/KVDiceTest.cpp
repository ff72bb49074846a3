/*
 * Checks the dice settings at three levels: one track's per-unit values and ranges, the global
 * dice that passes ranges on to its tracks, and the records that carry both as base64 text.
 * Setters are called with values inside and outside the limits, and the tests then compare the
 * stored state with what the listeners heard. Records come back in two steps: deserialize takes
 * any bytes of the right size, and restoreFrom then fits them into the limits. Counters that no
 * public setter writes are set through KVDiceTestAccess.
 */
#include "engine/dice/KVDice.h"
#include "tests/support/DiceTestAccess.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (auto v : values)
    {
        const auto byte = (uint8_t)v;
        b.append (&byte, 1);
    }
    return b;
}

// Decodes with JUCE's own base64 form, a byte count and a dot before the characters. The result of
// the decoding is not checked, because a failure shows up as a mismatch with the expected bytes.
juce::MemoryBlock decodeRaw (const juce::String& text)
{
    juce::MemoryBlock b;
    b.fromBase64Encoding (text);
    return b;
}

// Records what a track reports. The lock texts go into a list that the unlock hook can also write
// to, so one comparison shows which of the two ran first.
struct TrackEvents : KVDiceTrack::Listener
{
    void diceTrackValueChanged (uint8_t, KVUnitType, int v) override { values.push_back (v); }
    void diceTrackRangeChanged (uint8_t, KVUnitType, const juce::Range<int>& r) override { ranges.push_back (r); }
    void diceTrackLockedChanged (uint8_t, bool locked) override { order.push_back (locked ? "locked" : "unlocked"); }
    void diceTrackSampleLockedChanged (uint8_t, bool) override { ++sampleLocks; }
    std::vector<int> values;
    std::vector<juce::Range<int>> ranges;
    std::vector<std::string> order;
    int sampleLocks = 0;
};

// Keeps each range event with its unit index, so that a test can tell which entry was reported and
// in what order.
struct DiceEvents : KVDice::Listener
{
    void diceRangeUpdated (KVUnitType u, const juce::Range<int>& r) override { ranges.emplace_back (kvIndex (u), r); }
    void diceModeChanged (KVDiceMode) override { ++modes; }
    std::vector<std::pair<int, juce::Range<int>>> ranges;
    int modes = 0;
};

using R = juce::Range<int>;

/** The values of a row of per-unit settings, for comparing whole rows. */
template<typename T, size_t N>
std::array<T, N> values (const std::array<vek::RelaxedAtomic<T>, N>& row)
{
    // The row holds atomics, so each element is loaded into a plain array that can be compared
    // with ==.
    std::array<T, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = row[i];
    return out;
}
} // namespace

//==============================================================================
TEST (KVDiceTrack, StartsWithTheDefaults)
{
    KVDice dice;
    const auto& t = dice.track (3);
    EXPECT_EQ (t.getIndex(), 3);
    // The rows are indexed by unit: Re-arrange, Reverse, Density, Volume, Pitch.
    EXPECT_EQ (values (t.getRecord().active), (std::array<bool, 5>{ true, false, true, false, false }));
    EXPECT_EQ (values (t.getRecord().fixed), (std::array<bool, 5>{}));
    EXPECT_EQ (values (t.getRecord().value), (std::array<int32_t, 5>{ 8, 8, 1, 90, 0 }));
    EXPECT_EQ (values (t.getRecord().range),
               (std::array<R, 5>{ R (0, 1), R (0, 1), R (1, 3), R (80, 100), R (-12, 12) }));
    // The limits bound what a range may become and are mostly wider than the starting ranges:
    // Density starts at 1-3 but may go up to 5.
    EXPECT_EQ (t.getLimits(), (std::array<R, 5>{ R (0, 16), R (0, 16), R (1, 5), R (0, 100), R (-12, 12) }));
    EXPECT_EQ (t.getDensitySlices(), 1);
    EXPECT_FALSE (t.isInfinityActive());
    EXPECT_EQ (t.getInfinityFactor(), 1);
    EXPECT_FALSE (t.isLocked());
    EXPECT_FALSE (t.isSampleLocked());
}

TEST (KVDiceTrack, ValuesOutsideTheLimitsAreIgnored)
{
    KVDiceTrack t (0);
    TrackEvents events;
    t.getListeners().add (&events);
    t.setValue (KVUnitType::rearrange, 17);
    EXPECT_EQ (t.getValue (0), 8);
    // The upper limit itself is a valid value, although juce::Range treats its end as exclusive.
    t.setValue (KVUnitType::rearrange, 16);
    EXPECT_EQ (t.getValue (0), 16);
    // A unit code outside the five rows and the sequencer unit, which has no row in a track, must
    // both be dropped without an event. With the refused 17, that leaves 16 as the only value
    // heard.
    t.setValue (kvCode<KVUnitType> (7), 3);
    t.setValue (KVUnitType::sequencer, 3);
    EXPECT_EQ (events.values, std::vector<int>{ 16 });
    t.getListeners().remove (&events);
}

// Moving one end past the other drags the other along, so a range never turns inside out. An end
// beyond its own side's limit is clamped, but one beyond the opposite limit is ignored.
TEST (KVDiceTrack, RangeEndsPushAndClampEachOther)
{
    struct Case
    {
        const char* op;
        int v;
        R expected;
    };

    // Each case starts from 3-8 within limits of 0-16. Minimum 12 passes the maximum and gives
    // 12-12; minimum -5 is clamped to 0; minimum 17 lies above the upper limit and changes
    // nothing. The maximum mirrors this: 2 gives 2-2, 30 is clamped to 16, and -1 is ignored.
    const Case cases[] = {
        { "min", 12, R (12, 12) }, { "max", 2, R (2, 2) },  { "min", -5, R (0, 8) }, { "min", 17, R (3, 8) },
        { "max", 30, R (3, 16) },  { "max", -1, R (3, 8) }, { "min", 3, R (3, 8) },
    };

    for (const auto& c : cases)
    {
        KVDiceTrack t (0);
        t.setRange (KVUnitType::reverse, R (3, 8));
        ASSERT_EQ (t.getRange (1), R (3, 8));

        if (juce::String (c.op) == "min")
            t.setRangeMin (KVUnitType::reverse, c.v);
        else
            t.setRangeMax (KVUnitType::reverse, c.v);

        EXPECT_EQ (t.getRange (1), c.expected) << c.op << " " << c.v;
    }

    KVDiceTrack t (0);
    // A whole range is cut to its overlap with the limits, so 10-30 becomes 10-16. 20-30 has no
    // overlap with 0-16 and leaves the previous range in place.
    t.setRange (KVUnitType::rearrange, R (10, 30));
    EXPECT_EQ (t.getRange (0), R (10, 16));
    t.setRange (KVUnitType::rearrange, R (20, 30));
    EXPECT_EQ (t.getRange (0), R (10, 16));
}

TEST (KVDiceTrack, DensitySlicesFollowTheRearrangeLimits)
{
    KVDiceTrack t (0);
    // With a lower limit of 1, zero slices are refused and the default of 1 stays. Once the limit
    // drops to 0 the same call is accepted, while 17 is still above 16 and is ignored.
    t.setLimits (0, R (1, 16));
    t.setDensitySlices (0);
    EXPECT_EQ (t.getDensitySlices(), 1);
    t.setLimits (0, R (0, 16));
    t.setDensitySlices (0);
    EXPECT_EQ (t.getDensitySlices(), 0);
    t.setDensitySlices (17);
    EXPECT_EQ (t.getDensitySlices(), 0);
}

TEST (KVDiceTrack, UnlockingRunsTheHookBeforeTheNotificationAndRestoringNever)
{
    KVDiceTrack t (2);
    TrackEvents events;
    t.getListeners().add (&events);
    // The hook captures the events by reference and must not run after they are gone.
    t.setUnlockHook ([&events] { events.order.push_back ("hook"); });

    t.setLocked (true);
    t.setLocked (false);
    EXPECT_EQ (events.order, (std::vector<std::string>{ "locked", "hook", "unlocked" }));

    // Restoring a record changes the lock and tells the listeners, but the hook stays silent even
    // when the record unlocks the track. Only setLocked runs it.
    KVDiceTrackBase record;
    record.locked = true;
    t.restoreFrom (record, false);
    record.locked = false;
    t.restoreFrom (record, false);
    EXPECT_EQ (events.order, (std::vector<std::string>{ "locked", "hook", "unlocked", "locked", "unlocked" }));

    // The second argument decides whether listeners are told, so only the second of these two
    // calls is counted.
    t.setSampleLocked (true, false);
    t.setSampleLocked (false, true);
    EXPECT_EQ (events.sampleLocks, 1);
    t.getListeners().remove (&events);
}

TEST (KVDiceTrack, InfinitySwitchResetsTheCounterAndTheFactorDoesNot)
{
    KVDiceTrack t (0);
    // A non-zero start makes a reset visible: a new factor must leave the 5 alone, and switching
    // infinity on must bring it to 0.
    KVDiceTestAccess::infinityCounter (t) = 5;
    t.setInfinityFactor (3);
    EXPECT_EQ (t.getInfinityCounter(), 5);
    t.setInfinityActive (true);
    EXPECT_EQ (t.getInfinityCounter(), 0);
}

TEST (KVDiceTrack, RestoreKeepsLoopSettingsWhenAsked)
{
    KVDiceTrack t (0);
    KVDiceTrackBase record;
    record.infinityActive = true;
    record.infinityFactor = 7;
    record.value[3] = 50;
    record.range[2] = R (2, 9); // clamped into the Density limits 1-5
    record.densitySlices = 200; // outside the Re-arrange limits: ignored

    // With true, the infinity switch and factor keep the track's own values while everything else
    // is taken over. The second restore, with false, takes them from the same record.
    t.restoreFrom (record, true);
    EXPECT_FALSE (t.isInfinityActive());
    EXPECT_EQ (t.getInfinityFactor(), 1);
    EXPECT_EQ (t.getValue (3), 50);
    EXPECT_EQ (t.getRange (2), R (2, 5));
    EXPECT_EQ (t.getDensitySlices(), 1);

    t.restoreFrom (record, false);
    EXPECT_TRUE (t.isInfinityActive());
    EXPECT_EQ (t.getInfinityFactor(), 7);
}

//==============================================================================
TEST (KVDice, CountersFollowTheSwitchesAndFactors)
{
    KVDice dice;
    EXPECT_EQ (dice.getDisintegrationCounter(), 4);
    // The disintegration counter starts at its factor, 4. Lowering the factor to 2 pulls the
    // counter down to 2, but raising it again does not lift it. Switching on or off refills it
    // from the factor, here back to 4.
    dice.setDisintegrationFactor (2);
    EXPECT_EQ (dice.getDisintegrationCounter(), 2);
    dice.setDisintegrationFactor (4);
    EXPECT_EQ (dice.getDisintegrationCounter(), 2);
    dice.setDisintegrationActive (true);
    EXPECT_EQ (dice.getDisintegrationCounter(), 4);
    KVDiceTestAccess::disintegrationCounter (dice) = 1;
    dice.setDisintegrationActive (false);
    EXPECT_EQ (dice.getDisintegrationCounter(), 4);

    // The sequence counter works the other way: a factor change leaves the 3 as it is, and
    // switching on starts again from 0.
    KVDiceTestAccess::sequenceInfinityCounter (dice) = 3;
    dice.setSequenceInfinityFactor (5);
    EXPECT_EQ (dice.getSequenceInfinityCounter(), 3);
    dice.setSequenceInfinityActive (true);
    EXPECT_EQ (dice.getSequenceInfinityCounter(), 0);
}

TEST (KVDice, GlobalRangeAppliesToEveryTrackWithTheTracksOwnRule)
{
    KVDice dice;
    // Track 4 allows only 0-4, so the global minimum of 5 is above its upper limit and its range
    // stays at 0-1. The global range and track 0 are pushed to 5-5.
    dice.track (4).setLimits (0, R (0, 4));
    DiceEvents events;
    dice.getListeners().add (&events);

    dice.setRangeMin (KVUnitType::rearrange, 5, true, false);
    EXPECT_EQ (dice.getRange (0), R (5, 5));
    EXPECT_EQ (dice.track (0).getRange (0), R (5, 5));
    EXPECT_EQ (dice.track (4).getRange (0), R (0, 1));
    EXPECT_TRUE (events.ranges.empty());

    // The last argument asks for a notification. It was false for the call before, which therefore
    // left no event.
    dice.setRangeMax (KVUnitType::reverse, 3, true, true);
    EXPECT_EQ (dice.getRange (1), R (0, 3));
    EXPECT_EQ (dice.track (5).getRange (1), R (0, 3));
    ASSERT_EQ (events.ranges.size(), 1u);
    EXPECT_EQ (events.ranges[0].second, R (0, 3));

    // The sequencer unit shares entry 1, clamps to 0-16 and never reaches the tracks.
    dice.setRangeMin (KVUnitType::sequencer, 2, true, false);
    // Entry 1 stands at 0-3 after the Reverse call. The minimum of 2 makes it 2-3, and 40 is cut
    // to 16, giving 2-16.
    dice.setRangeMax (KVUnitType::sequencer, 40, true, false);
    EXPECT_EQ (dice.getRange (1), R (2, 16));
    EXPECT_EQ (dice.track (5).getRange (1), R (0, 3));
    dice.getListeners().remove (&events);
}

TEST (KVDice, RestoreClampsRangesIntoTheFlexibleLimitsAndNotifiesBoth)
{
    KVDice dice;
    DiceEvents events;
    dice.getListeners().add (&events);
    KVDiceBase record;
    record.ranges[0] = R (-3, 40);
    record.ranges[1] = R (2, 9);
    record.sequenceInfinityActive = true;
    record.sequenceAnchorTrack = 3;

    // With true, the sequence infinity switch and the anchor track keep the dice's own values. The
    // ranges are still restored, -3 to 40 being cut to 0-16, and both entries are reported in
    // order.
    dice.restoreFrom (record, true);
    EXPECT_EQ (dice.getRange (0), R (0, 16));
    EXPECT_EQ (dice.getRange (1), R (2, 9));
    EXPECT_FALSE (dice.isSequenceInfinityActive());
    EXPECT_EQ (dice.getSequenceAnchorTrack(), 0);
    ASSERT_EQ (events.ranges.size(), 2u);
    EXPECT_EQ (events.ranges[1], std::make_pair (1, R (2, 9)));

    dice.restoreFrom (record, false);
    EXPECT_TRUE (dice.isSequenceInfinityActive());
    EXPECT_EQ (dice.getSequenceAnchorTrack(), 3);
    dice.getListeners().remove (&events);
}

// Modes and the anchor track are pulled to the highest allowed value, unlike track values, which
// are ignored when out of limits.
TEST (KVDice, SettersClampModesFromDocumentsAndMidi)
{
    KVDice dice;
    dice.setMode (kvCode<KVDiceMode> (9));
    dice.setSequenceMode (kvCode<KVDiceSequenceMode> (200));
    dice.setSequenceAnchorTrack (99);
    EXPECT_EQ (dice.getMode(), KVDiceMode::remix);
    EXPECT_EQ (dice.getSequenceMode(), KVDiceSequenceMode::complex);
    EXPECT_EQ (dice.getSequenceAnchorTrack(), 6);
}

TEST (KVDice, SettingTheSameValueNotifiesNobody)
{
    KVDice dice;
    DiceEvents events;
    dice.getListeners().add (&events);
    // Regular is already the starting mode, so this call changes nothing and must stay silent.
    dice.setMode (KVDiceMode::regular);
    EXPECT_EQ (events.modes, 0);
    dice.setMode (KVDiceMode::remix);
    EXPECT_EQ (events.modes, 1);
    dice.getListeners().remove (&events);
}

//==============================================================================
TEST (KVDiceRecords, DefaultRecordsHaveTheExactBytes)
{
    // Literal bytes pin the stored layout. A reordered or resized field would still survive a
    // round trip, but would fail here.
    const auto diceBytes = bytesOf ({ 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00 });
    KVDice dice;
    EXPECT_EQ (decodeRaw (dice.getRecord().serialize()), diceBytes);
    EXPECT_EQ (dice.getRecord().serialize(), diceBytes.toBase64Encoding());

    // Unit-major blocks of 14 bytes, then locked, density slices, infinity switch and factor.
    const auto trackBytes = bytesOf ({
        0x01, 0x00, 0x08, 0,    0, 0, 0x00, 0,    0,    0,    0x01, 0, 0, 0, // Re-arrange
        0x00, 0x00, 0x08, 0,    0, 0, 0x00, 0,    0,    0,    0x01, 0, 0, 0, // Reverse
        0x01, 0x00, 0x01, 0,    0, 0, 0x01, 0,    0,    0,    0x03, 0, 0, 0, // Density
        0x00, 0x00, 0x5a, 0,    0, 0, 0x50, 0,    0,    0,    0x64, 0, 0, 0, // Volume
        0x00, 0x00, 0x00, 0,    0, 0, 0xf4, 0xff, 0xff, 0xff, 0x0c, 0, 0, 0, // Pitch
        0x00, 0x01, 0x00, 0x01,
    });
    KVDiceTrack track (0);
    EXPECT_EQ (decodeRaw (track.getRecord().serialize()), trackBytes);
    EXPECT_EQ (KVDiceTrackBase().serialize(), track.getRecord().serialize());
}

// Records store what they are given without clamping, so a range of -70000 to 3 must come back
// whole. The factors of 200 and 250 also show that these fields are not read as signed bytes.
TEST (KVDiceRecords, RoundTripEveryField)
{
    KVDiceBase a;
    a.mode = KVDiceMode::remix;
    a.sequenceActive = false;
    a.sequenceMode = KVDiceSequenceMode::subtle;
    a.sequenceAnchorTrack = 5;
    a.sequenceInfinityActive = true;
    a.sequenceInfinityFactor = 200;
    a.disintegrationActive = true;
    a.disintegrationFactor = 9;
    a.ranges = { R (-70000, 3), R (2, 123456) };
    KVDiceBase b;
    b.deserialize (a.serialize());
    EXPECT_EQ (b.serialize(), a.serialize());
    EXPECT_EQ (b.ranges[0], R (-70000, 3));
    EXPECT_EQ (b.sequenceInfinityFactor, 200);

    KVDiceTrackBase t;
    t.active = { false, true, false, true, true };
    t.fixed = { true, false, true, false, true };
    t.value = { 1, 2, 3, 4, -5 };
    t.range = { R (1, 2), R (3, 4), R (2, 5), R (10, 20), R (-7, -1) };
    t.locked = true;
    t.densitySlices = 33;
    t.infinityActive = true;
    t.infinityFactor = 250;
    KVDiceTrackBase u;
    u.deserialize (t.serialize());
    EXPECT_EQ (values (u.active), values (t.active));
    EXPECT_EQ (values (u.fixed), values (t.fixed));
    EXPECT_EQ (values (u.value), values (t.value));
    EXPECT_EQ (values (u.range), values (t.range));
    EXPECT_EQ (u.serialize(), t.serialize());
}

TEST (KVDiceRecords, DamagedTextsLeaveTheRecordAsItWas)
{
    // Values other than the defaults are set first, so that a failed read which reset the record
    // would be noticed.
    KVDiceBase original;
    original.mode = KVDiceMode::remix;
    original.disintegrationFactor = 13;

    juce::MemoryBlock shortBlock (23, true), longBlock (25, true);
    // The texts fail in different ways: a block one byte short or long, a count with too few
    // characters, a negative or huge count, and a non-ASCII character after the 32 that 24 bytes
    // need. The last holds 74 bytes, the right size for a track but not for the dice.
    const juce::String texts[] = {
        shortBlock.toBase64Encoding(),
        longBlock.toBase64Encoding(),
        "",
        "not base 64 at all",
        "24.",
        "24.abc",
        "-24." + juce::MemoryBlock (24, true).toBase64Encoding().fromFirstOccurrenceOf (".", false, false),
        "2000000000.AAAA",
        "-1.AAAA",
        "24." + juce::String::repeatedString ("A", 32) + juce::String::fromUTF8 ("\xe2\x82\xac"),
        juce::MemoryBlock (74, true).toBase64Encoding(),
    };

    for (const auto& text : texts)
    {
        auto d = original;
        d.deserialize (text);
        EXPECT_EQ (d.serialize(), original.serialize()) << text;

        KVDiceTrackBase t;
        t.densitySlices = 7;
        const auto before = t.serialize();

        // The text at index 10 is a valid track record of zeros and would be accepted. The index
        // follows the position in the list, so a text inserted before it must move this number
        // too.
        if (text != texts[10])
        {
            t.deserialize (text);
            EXPECT_EQ (t.serialize(), before) << text;
        }
    }
}

TEST (KVDiceRecords, GarbageOfTheRightSizeIsNormalisedOnRestore)
{
    // The size must be exactly 74, five units of 14 bytes and four more, or deserialize would
    // refuse the block and the test would only see defaults.
    juce::MemoryBlock garbage (74, false);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char)(0x9d + i * 37);

    KVDiceTrackBase record;
    record.deserialize (garbage.toBase64Encoding());

    KVDiceTrack t (0);
    t.restoreFrom (record, false);

    for (size_t u = 0; u < 5; ++u)
    {
        EXPECT_GE (t.getRange (u).getStart(), t.getLimits()[u].getStart());
        EXPECT_LE (t.getRange (u).getEnd(), t.getLimits()[u].getEnd());
        // Range::contains leaves out the end, so a value equal to the upper limit, such as 16 in
        // 0-16, needs its own comparison.
        EXPECT_TRUE (t.getLimits()[u].contains (t.getValue (u)) || t.getValue (u) == t.getLimits()[u].getEnd());
    }

    EXPECT_LE (t.getDensitySlices(), 16);

    juce::MemoryBlock garbage24 (24, false);
    for (size_t i = 0; i < garbage24.getSize(); ++i)
        garbage24[i] = (char)(0xf1 - i * 13);

    KVDiceBase diceRecord;
    diceRecord.deserialize (garbage24.toBase64Encoding());
    KVDice dice;
    dice.restoreFrom (diceRecord, false);
    // The enums are compared by their codes, so this holds only while remix and complex are the
    // highest.
    EXPECT_LE (dice.getMode(), KVDiceMode::remix);
    EXPECT_LE (dice.getSequenceMode(), KVDiceSequenceMode::complex);
    EXPECT_LE (dice.getSequenceAnchorTrack(), 6);

    for (size_t entry = 0; entry < KVDice::numRanges; ++entry)
    {
        const auto r = dice.getRange (entry);
        EXPECT_GE (r.getStart(), 0);
        EXPECT_LE (r.getEnd(), 16);
    }
}
