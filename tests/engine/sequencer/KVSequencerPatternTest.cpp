/*
 * Checks the sequencer model's step pattern without rendering audio: how hits are set, cleared,
 * shifted, reset and restored, and which notifications go out. Cells form sixteen step rows of six
 * track flags, and step locks form a second grid of the same shape. Tests prepare cells directly,
 * call the model, then compare the grids and often the recorder's ordered list of notifications.
 * That list keeps growing, so it is cleared where the setup itself may have added to it. The last
 * group turns both grids into a text record and back.
 */
#include "tests/engine/sequencer/SequencerModelFixture.h"
#include "tests/support/DiceTestAccess.h"

using KVTest::SequencerModelTest;

//==============================================================================
// Mono rule

TEST_F (SequencerModelTest, MonoRuleKeepsHitsOfDiceLockedTracks)
{
    // The dice lock protects track 2, so of the two hits below only track 1's may give way when
    // track 0 is set.
    KVDiceTestAccess::settings (model.getDice().track (2)).locked = true;
    put ({ { 4, 1 }, { 4, 2 } });

    // The setter takes the track first and then the step, while isActive and the grids take the
    // step first. Swapped numbers compile without complaint.
    model.setTrackActiveOnStep (0, 4, true);

    EXPECT_EQ ((*KVSequencerModelTestAccess::pattern (model)[4]),
               (std::array<bool, 6>{ true, false, true, false, false, false }));
    // Setting one cell and clearing another on the same step is reported once, not once per cell.
    EXPECT_EQ (recorder.calls, std::vector<std::string>{ "step 4" });
}

TEST_F (SequencerModelTest, PolyModeAddsWithoutClearing)
{
    // The first flag selects poly mode; the second asks for a reduction to one hit per step when
    // the model goes to mono.
    model.setPolyMode (true, false);
    KVDiceTestAccess::settings (model.getDice().track (2)).locked = true;
    put ({ { 4, 1 }, { 4, 2 } });

    model.setTrackActiveOnStep (0, 4, true);

    EXPECT_EQ ((*KVSequencerModelTestAccess::pattern (model)[4]),
               (std::array<bool, 6>{ true, true, true, false, false, false }));
}

TEST_F (SequencerModelTest, SettingAnEqualCellDoesNothing)
{
    put ({ { 3, 0 }, { 3, 1 } }); // two hits in mono: the rule would clear one

    // Track 1 is already on at step 3, so the call ends before the mono rule: track 0 keeps its
    // hit and nobody is notified.
    model.setTrackActiveOnStep (1, 3, true);

    EXPECT_TRUE (model.isActive (3, 0));
    EXPECT_TRUE (model.isActive (3, 1));
    EXPECT_TRUE (recorder.calls.empty());
}

TEST_F (SequencerModelTest, ClearingACellLeavesTheOthers)
{
    put ({ { 7, 0 }, { 7, 5 } });
    // The mono rule belongs to setting a hit. Switching track 5 off must not touch track 0 on the
    // same step.
    model.setTrackActiveOnStep (5, 7, false);
    EXPECT_EQ ((*KVSequencerModelTestAccess::pattern (model)[7]),
               (std::array<bool, 6>{ true, false, false, false, false, false }));
}

TEST_F (SequencerModelTest, ReductionToMonoKeepsOneUnlockedHitPerStep)
{
    model.setPolyMode (true, false);
    KVDiceTestAccess::settings (model.getDice().track (5)).locked = true;

    // The dice choose which hit survives, so fifty seeds check the count over many draws instead
    // of one.
    for (int seed = 0; seed < 50; ++seed)
    {
        // The previous pass ended in mono, so poly is restored before the rows are filled again.
        model.setPolyMode (true, false);
        for (int s = 0; s < 16; ++s)
            KVSequencerModelTestAccess::pattern (model)[(size_t)s]->fill (s % 3 != 0); // steps 0, 3, 6... empty
        // Drops the poly notification just sent, so that the list compared at the end of the pass
        // holds only what the reduction sent.
        recorder.calls.clear();
        seedDice (seed);

        model.setPolyMode (false, true);

        for (int s = 0; s < 16; ++s)
        {
            int unlocked = 0;
            // Counts tracks 0 to 4 only, because locked track 5 stands outside the draw. A filled
            // step therefore ends with two hits: one of these five and track 5's.
            for (int t = 0; t < 5; ++t)
                unlocked += model.isActive (s, t) ? 1 : 0;
            EXPECT_EQ (unlocked, s % 3 != 0 ? 1 : 0) << "step " << s;
            EXPECT_EQ (model.isActive (s, 5), s % 3 != 0) << "locked track keeps its hits";
        }
        // The cleared cells are announced once for the whole pattern, ahead of the mode change,
        // however many steps were reduced.
        EXPECT_EQ (recorder.calls, (std::vector<std::string>{ "sequence", "mono" }));
    }
}

TEST_F (SequencerModelTest, ReductionPicksEveryTrackSometimes)
{
    model.setPolyMode (true, false);
    // Counts how often each track's hit on step 0 survived. One hit is kept per pass, so the six
    // counts add up to 120.
    std::array<int, 6> kept{};

    for (int seed = 0; seed < 120; ++seed)
    {
        model.setPolyMode (true, false);
        KVSequencerModelTestAccess::pattern (model)[0]->fill (true);
        seedDice (seed);
        model.setPolyMode (false, true);

        for (int t = 0; t < 6; ++t)
            kept[(size_t)t] += model.isActive (0, t) ? 1 : 0;
    }

    // An even draw gives each track about 20 of the 120 passes. Asking for more than 5 leaves room
    // for chance but fails when a track is hardly ever picked.
    for (auto k : kept)
        EXPECT_GT (k, 5);
}

TEST_F (SequencerModelTest, SwitchingModesWithoutReductionChangesNoCell)
{
    model.setPolyMode (true, false);
    KVSequencerModelTestAccess::pattern (model)[2]->fill (true);
    // Without the reduction flag all six hits on step 2 stay, so a pattern in mono mode can still
    // hold several hits on one step.
    model.setPolyMode (false, false);
    // On the way to poly the reduction flag has no effect: the hits remain and no sequence
    // notification is sent.
    model.setPolyMode (true, true);
    EXPECT_EQ (hits (model.copySteps()), 6);
    EXPECT_EQ (recorder.calls, (std::vector<std::string>{ "poly", "mono", "poly" }));
}

TEST_F (SequencerModelTest, UnlockHookClearsDoubledHitsInMonoOnly)
{
    KVDiceTestAccess::settings (model.getDice().track (2)).locked = true;
    put ({ { 5, 1 }, { 5, 2 }, { 6, 2 } });

    // With the lock gone, the mono rule applies to track 2 again. It loses step 5, where track 1
    // also plays, and keeps step 6, where it is alone.
    model.getDice().track (2).setLocked (false);

    EXPECT_FALSE (model.isActive (5, 2));
    EXPECT_TRUE (model.isActive (5, 1));
    EXPECT_TRUE (model.isActive (6, 2));
    EXPECT_EQ (recorder.count ("step 5"), 1);

    // In poly mode a step may hold several hits, so the same unlock must clear nothing.
    model.setPolyMode (true, false);
    model.getDice().track (2).setLocked (true);
    put ({ { 5, 2 } });
    model.getDice().track (2).setLocked (false);
    EXPECT_TRUE (model.isActive (5, 2));
}

//==============================================================================
// Shift

struct ShiftCase
{
    // A value above zero moves the rows one step later, zero or below one step earlier. The size
    // does not count: -5 takes step 9 to step 8.
    int8_t direction;
    int from, to;
};

class SequencerShiftTest : public SequencerModelTest, public ::testing::WithParamInterface<ShiftCase>
{
};

TEST_P (SequencerShiftTest, MovesRowsAndLeavesLocks)
{
    const auto c = GetParam();
    put ({ { c.from, 3 } });
    // The lock sits on track 1 and the hit on track 3, so a shift that moved the locks along with
    // the cells would show.
    model.setStepLocked (1, (uint8_t)c.from, true);
    recorder.calls.clear();

    model.shift (c.direction);

    EXPECT_TRUE (model.isActive (c.to, 3));
    EXPECT_EQ (hits (model.copySteps()), 1);
    EXPECT_TRUE (model.getStepLocks()[(size_t)c.from][1]);
    EXPECT_FALSE (model.getStepLocks()[(size_t)c.to][1]);
    EXPECT_EQ (recorder.calls, std::vector<std::string>{ "sequence" });
}

INSTANTIATE_TEST_SUITE_P (Rows, SequencerShiftTest,
                          ::testing::Values (ShiftCase{ 1, 15, 0 }, ShiftCase{ 1, 0, 1 }, ShiftCase{ 1, 7, 8 },
                                             ShiftCase{ 0, 0, 15 }, ShiftCase{ -1, 0, 15 }, ShiftCase{ -5, 9, 8 }));

TEST_F (SequencerModelTest, SixteenShiftsGiveBackThePattern)
{
    // The pattern must not repeat within 16 steps: one with a period of 8 would already match
    // after 8 shifts. The fixed seed gives the same cells on each run.
    juce::Random r (7);
    for (auto& row : KVSequencerModelTestAccess::pattern (model))
        for (auto& c : *row)
            c = r.nextBool();
    const auto start = model.copySteps();

    for (int direction : { -1, 1 })
    {
        for (int i = 0; i < 16; ++i)
        {
            model.shift ((int8_t)direction);
            if (i < 15)
                EXPECT_NE (model.copySteps(), start);
        }
        EXPECT_EQ (model.copySteps(), start);
    }
}

//==============================================================================
// Settings

TEST_F (SequencerModelTest, MasterVolumeAlwaysNotifiesSmoothOnlyOnChange)
{
    // Writing the current master volume is still reported, while writing the current smooth value
    // is not; only the change to 55 appears.
    model.setMasterVolume (model.getMasterVolume());
    model.setSmooth (model.getSmooth());
    model.setSmooth (55);
    EXPECT_EQ (recorder.calls, (std::vector<std::string>{ "master 90", "smooth 55" }));
}

TEST_F (SequencerModelTest, VolumeLaw)
{
    // Above 0 the gains lie on a straight line in decibels, -24 * (1 - volume / 100). Volume 50
    // gives -12 dB, which is 0.2512, and 90 gives -2.4 dB, which is 0.7586. Volume 0 leaves that
    // line and is full silence.
    const std::vector<std::pair<uint8_t, float>> table{
        { 0, 0.0f }, { 1, 0.0649f }, { 50, 0.2512f }, { 90, 0.7586f }, { 100, 1.0f }
    };

    for (auto [volume, gain] : table)
    {
        model.setMasterVolume (volume);
        EXPECT_NEAR (KVSequencerModelTestAccess::masterGain (model).getCurrentValue(), gain, 1.0e-4f) << (int)volume;
        EXPECT_FALSE (KVSequencerModelTestAccess::masterGain (model).isSmoothing()) << "stopped: no ramp";
    }

    // From here a volume change has to ramp, starting at the gain of 1 left by the table's last
    // entry.
    playhead.setRenderPlaying (true);
    model.setMasterVolume (50);
    EXPECT_TRUE (KVSequencerModelTestAccess::masterGain (model).isSmoothing());
    // The ramp is 32 samples long: after 31 it is still running, and one more brings it to its
    // target.
    KVSequencerModelTestAccess::masterGain (model).skip (31);
    EXPECT_TRUE (KVSequencerModelTestAccess::masterGain (model).isSmoothing());
    KVSequencerModelTestAccess::masterGain (model).skip (1);
    EXPECT_NEAR (KVSequencerModelTestAccess::masterGain (model).getCurrentValue(), 0.2512f, 1.0e-4f);
}

TEST_F (SequencerModelTest, ResetClearsCellsAndLocksWithOneNotification)
{
    put ({ { 0, 0 }, { 9, 4 } });
    model.setStepLocked (4, 9, true);
    recorder.calls.clear();

    model.reset();

    EXPECT_EQ (hits (model.copySteps()), 0);
    EXPECT_EQ (model.getStepLocks(), KVSteps{});
    EXPECT_EQ (recorder.calls, std::vector<std::string>{ "sequence" });
}

TEST_F (SequencerModelTest, RestoreStepsKeepsLocks)
{
    model.setStepLocked (2, 2, true);
    KVSteps saved{};
    saved[3][1] = saved[15][5] = true;

    model.restoreSteps (saved);

    EXPECT_EQ (model.copySteps(), saved);
    EXPECT_TRUE (model.getStepLocks()[2][2]);
}

//==============================================================================
// Pattern record

namespace
{
// Reads JUCE's own text form: a decimal byte count, a full stop, then the packed bytes. A failed
// decode is reported but the block is still returned, so callers check its size before they index
// it.
juce::MemoryBlock decode (const juce::String& text)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (text));
    return block;
}
} // namespace

TEST_F (SequencerModelTest, EmptyRecordIs192ZeroBytes)
{
    // Null for both grids means that the live pattern and its locks are written.
    const auto text = model.serializePattern (nullptr, nullptr);
    EXPECT_TRUE (text.startsWith ("192."));
    // Each character carries 6 bits, so 192 bytes need 192 * 8 / 6 = 256 characters after the four
    // of the prefix.
    EXPECT_EQ (text.length(), 4 + 256);

    const auto block = decode (text);
    ASSERT_EQ (block.getSize(), 192u);
    for (size_t i = 0; i < 192; ++i)
        EXPECT_EQ (block[i], 0);
}

TEST_F (SequencerModelTest, RecordIsStepMajorWithLockBytes)
{
    KVSteps cells{}, locks{};
    cells[0][0] = locks[0][0] = true;
    cells[15][5] = true;
    locks[1][2] = true;

    const auto block = decode (model.serializePattern (&cells, &locks));
    ASSERT_EQ (block.getSize(), 192u);

    for (size_t i = 0; i < 192; ++i)
    {
        // A cell takes two bytes, the hit and then its lock, so step s and track t start at 2 * (6
        // * s + t). The hit of step 15, track 5 lands at 190, and the lock of step 1, track 2 at 2
        // * 8 + 1 = 17.
        const bool expected = i == 0 || i == 1 || i == 190 || i == 2 * (6 * 1 + 2) + 1;
        EXPECT_EQ (block[i] != 0, expected) << "byte " << i;
    }
}

TEST_F (SequencerModelTest, RecordRoundTrips)
{
    juce::Random r (11);

    for (int round = 0; round < 20; ++round)
    {
        KVSteps cells{}, locks{};
        for (size_t s = 0; s < 16; ++s)
            for (size_t t = 0; t < 6; ++t)
                cells[s][t] = r.nextBool(), locks[s][t] = r.nextBool();

        const auto text = model.serializePattern (&cells, &locks);
        KVSteps cellsBack{}, locksBack{};
        ASSERT_TRUE (model.deserializePattern (text, &cellsBack, &locksBack));
        EXPECT_EQ (cellsBack, cells);
        EXPECT_EQ (locksBack, locks);

        // The live pattern goes through the same record.
        ASSERT_TRUE (model.deserializePattern (text, nullptr, nullptr));
        EXPECT_EQ (model.copySteps(), cells);
        EXPECT_EQ (model.getStepLocks(), locks);
        EXPECT_EQ (model.serializePattern (nullptr, nullptr), text);
    }
}

TEST_F (SequencerModelTest, AnyNonZeroByteReadsAsSet)
{
    juce::MemoryBlock block (192, true);
    static_cast<uint8_t*> (block.getData())[12] = 0x80; // step 1, track 0
    static_cast<uint8_t*> (block.getData())[191] = 7;   // lock of step 15, track 5

    KVSteps cells{}, locks{};
    ASSERT_TRUE (model.deserializePattern (block.toBase64Encoding(), &cells, &locks));
    EXPECT_TRUE (cells[1][0]);
    EXPECT_TRUE (locks[15][5]);
    EXPECT_EQ (hits (cells) + hits (locks), 2);
}

TEST_F (SequencerModelTest, GarbageRecordsClearTheirTargets)
{
    // Both blocks encode properly but do not hold the 16 * 6 * 2 bytes of a record, so a clean
    // decode alone must not be accepted.
    juce::MemoryBlock shortBlock (100, true), longBlock (300, true);
    // Among these are a count below zero and one too large for 64 bits. The last entry still
    // announces 192 bytes but lacks 40 of its 256 characters, which is 30 bytes of data.
    const juce::StringArray garbage{ "",
                                     "no full stop here",
                                     "192.",
                                     "192.@@@@",
                                     "-5.AAAA",
                                     "99999999999999999999.AAAA",
                                     shortBlock.toBase64Encoding(),
                                     longBlock.toBase64Encoding(),
                                     model.serializePattern (nullptr, nullptr).dropLastCharacters (40) };

    const auto full = []
    {
        // The array starts with unset values, so each row has to be filled before it is returned.
        KVSteps a;
        for (auto& row : a)
            row.fill (true);
        return a;
    }();

    for (auto& text : garbage)
    {
        // The live pattern and locks: an earlier pattern must not pass for the record's.
        put ({ { 2, 2 }, { 8, 0 } });
        model.setStepLocked (3, 3, true);
        // A rejected record returns false and clears its targets all the same. A caller who wants
        // to keep the old pattern needs a copy beforehand.
        EXPECT_FALSE (model.deserializePattern (text, nullptr, nullptr)) << text;
        EXPECT_EQ (model.copySteps(), KVSteps{}) << text;
        EXPECT_EQ (model.getStepLocks(), KVSteps{}) << text;

        // Stored arrays likewise; the live pattern is not touched then.
        put ({ { 5, 1 } });
        // The targets start full, because empty ones could not show whether the call cleared them
        // or left them alone.
        KVSteps cells = full, locks = full;
        EXPECT_FALSE (model.deserializePattern (text, &cells, &locks)) << text;
        EXPECT_EQ (cells, KVSteps{}) << text;
        EXPECT_EQ (locks, KVSteps{}) << text;
        EXPECT_TRUE (model.isActive (5, 1)) << text;
    }
}
