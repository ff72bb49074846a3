/*
 * Pins the shared constant tables and the lookups that read them, so that a changed, moved or
 * missing entry fails here. The table tests compare literal values and the relations between
 * neighbouring entries, since other code selects rows by index or by id. The parameterised tests
 * each take a struct of inputs and expected results, while the exhaustive scale test works out the
 * nearest degree for itself. Pitch scales carry most of the logic: an id selects a row, the row
 * answers membership across octaves, and snapping moves a pitch to a member within bounds.
 */
#include "shared/KVGlobal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{
// Read during static initialisation of this file: the tables must already be built, because
// other files' statics (registries, defaults) may read them just as early.
const juce::String tagReadAtStart = KVGlobal::stateXmlTag;
// The name of the last row is taken, so a table that is filled only in part at this point would
// show up too.
const juce::String scaleReadAtStart = KVGlobal::pitchScales.back().name;

// The two copies were made before main ran, so they show what the tables held then, not what they
// hold now.
TEST (KVGlobalTables, TablesAreReadyDuringStaticInitialisation)
{
    EXPECT_EQ (tagReadAtStart, "Zentrova.Tavorin_State");
    EXPECT_EQ (scaleReadAtStart, "Epacrian");
}

// ---- Engine tables ----

TEST (KVGlobalTables, SlicerModesIndexSliceCounts)
{
    // An assertion rather than an expectation, because the fixed indices below, up to 11, would
    // read past the end of a shorter table.
    ASSERT_EQ (KVGlobal::sliceCounts.size(), 12u);
    EXPECT_EQ (KVGlobal::sliceCounts[0], 1);
    EXPECT_EQ (KVGlobal::sliceCounts[7], 16);  // the default slicer mode
    EXPECT_EQ (KVGlobal::sliceCounts[11], 64); // the most slices a track can have
    for (size_t i = 1; i < KVGlobal::sliceCounts.size(); ++i)
        EXPECT_LT (KVGlobal::sliceCounts[i - 1], KVGlobal::sliceCounts[i]) << i;
}

TEST (KVGlobalTables, AllTracksWalkSixTracksInOrder)
{
    // Comparing whole vectors checks the number of tracks and their order in one step.
    const std::vector<int> tracks (KVGlobal::allTracks.begin(), KVGlobal::allTracks.end());
    EXPECT_EQ (tracks, (std::vector<int>{ 0, 1, 2, 3, 4, 5 }));
}

TEST (KVGlobalTables, FactorsHalveStepByStep)
{
    // Track factors 0.125 .. 2 and step lengths 1 .. 1/32 bar: each entry doubles or halves the previous.
    EXPECT_DOUBLE_EQ (KVGlobal::trackFactors.front(), 0.125);
    // Index 3 is the neutral factor: from 0.125 three doublings give 0.25, 0.5 and 1. One more
    // gives the last entry, 2, so the table has five entries.
    EXPECT_DOUBLE_EQ (KVGlobal::trackFactors[3], 1.0);
    EXPECT_DOUBLE_EQ (KVGlobal::trackFactors.back(), 2.0);
    for (size_t i = 1; i < KVGlobal::trackFactors.size(); ++i)
        EXPECT_DOUBLE_EQ (KVGlobal::trackFactors[i], 2.0 * KVGlobal::trackFactors[i - 1]);

    ASSERT_EQ (KVGlobal::quantizationFactors.size(), 6u);
    // ldexp gives exact powers of two: index 0 is 1, index 3 is 0.125 and index 5 is 0.03125,
    // which is 1/32 bar.
    for (size_t i = 0; i < KVGlobal::quantizationFactors.size(); ++i)
        EXPECT_DOUBLE_EQ (KVGlobal::quantizationFactors[i], std::ldexp (1.0, -static_cast<int> (i)));
    EXPECT_DOUBLE_EQ (KVGlobal::quantizationFactors[3], 0.125); // default 1/8 bar
}

TEST (KVGlobalTables, DensityValueZeroPlaysOnce)
{
    // The density value is the index and the entry is the factor, so value 0 gives 1 and value 5
    // gives 8. The steps are uneven: 5 and 7 are left out.
    const std::vector<int> factors (KVGlobal::densityFactors.begin(), KVGlobal::densityFactors.end());
    EXPECT_EQ (factors, (std::vector<int>{ 1, 2, 3, 4, 6, 8 }));
}

TEST (KVGlobalTables, WaveformZoomMatchesLevelLengths)
{
    // The last index, 10, lies five doublings above the first, as two levels make one doubling:
    // 384 x 32 = 12288. In the sum noted below, the 3 is the number of halvings from factor 1 to
    // 0.125, each worth two levels.
    ASSERT_EQ (KVGlobal::waveformLength.size(), 11u);
    EXPECT_EQ (KVGlobal::waveformLength.front(), 384);
    EXPECT_EQ (KVGlobal::waveformLength.back(), 12288); // zoom 4 at factor 0.125: 4 + 2 x 3

    // The scale factors cover only the first levels of the longer length table, so this loop is
    // bounded by their count. Dividing by 384.0 keeps the fraction of levels that are no whole
    // multiple of 384.
    for (size_t zoom = 0; zoom < KVGlobal::waveformScaleFactors.size(); ++zoom)
        EXPECT_DOUBLE_EQ (KVGlobal::waveformLength[zoom] / 384.0, KVGlobal::waveformScaleFactors[zoom]) << zoom;

    // Two levels further is twice as long: a lane at half the track factor draws twice the points.
    for (size_t level = 0; level + 2 < KVGlobal::waveformLength.size(); ++level)
        EXPECT_EQ (KVGlobal::waveformLength[level + 2], 2 * KVGlobal::waveformLength[level]) << level;
}

TEST (KVGlobalTables, DefaultVolumeIsNinety)
{
    EXPECT_EQ (KVGlobal::defaultVolume, 90);
}

// ---- Dice ----

struct DiceDefaults
{
    // Index of the unit in the three default tables, which must therefore keep the same unit
    // order.
    int unit;
    // The end of the limits counts as a permitted value in this test, although juce::Range itself
    // treats its end as excluded.
    juce::Range<int> limits, range;
    int value;
};

class KVGlobalDiceDefaults : public ::testing::TestWithParam<DiceDefaults>
{
};

TEST_P (KVGlobalDiceDefaults, StartValuesLieWithinTheLimits)
{
    const auto& p = GetParam();
    const auto unit = static_cast<size_t> (p.unit);
    EXPECT_EQ (KVGlobal::defaultDiceLimits[unit], p.limits);
    EXPECT_EQ (KVGlobal::defaultDiceRange[unit], p.range);
    EXPECT_EQ (KVGlobal::defaultDiceValue[unit], p.value);

    // A dice track clamps its range and value into the limits; the defaults need no clamping.
    const auto& limits = KVGlobal::defaultDiceLimits[unit];
    // constrainRange returns its argument unchanged only if it already fits. A density range of 0
    // to 3, for example, would be moved to 1 to 4 by the limits 1 to 5, and the comparison would
    // fail.
    EXPECT_EQ (limits.constrainRange (KVGlobal::defaultDiceRange[unit]), KVGlobal::defaultDiceRange[unit]);
    // The value is held against the limits, not against the start range: units 0 and 1 start at 8
    // while their range ends at 1.
    EXPECT_GE (KVGlobal::defaultDiceValue[unit], limits.getStart());
    EXPECT_LE (KVGlobal::defaultDiceValue[unit], limits.getEnd());
}

INSTANTIATE_TEST_SUITE_P (Units, KVGlobalDiceDefaults,
                          ::testing::Values (DiceDefaults{ 0, { 0, 16 }, { 0, 1 }, 8 },        // Re-arrange
                                             DiceDefaults{ 1, { 0, 16 }, { 0, 1 }, 8 },        // Reverse
                                             DiceDefaults{ 2, { 1, 5 }, { 1, 3 }, 1 },         // Density
                                             DiceDefaults{ 3, { 0, 100 }, { 80, 100 }, 90 },   // Volume
                                             DiceDefaults{ 4, { -12, 12 }, { -12, 12 }, 0 })); // Pitch

TEST (KVGlobalDice, SequenceTablesByComplexity)
{
    // The index is the complexity. Mono ranges fall as it rises, from 10-15 to 2-7, while the poly
    // ranges below rise.
    EXPECT_EQ (KVGlobal::diceSequenceMonoRanges[0], juce::Range<int> (10, 15));
    EXPECT_EQ (KVGlobal::diceSequenceMonoRanges[1], juce::Range<int> (6, 11));
    EXPECT_EQ (KVGlobal::diceSequenceMonoRanges[2], juce::Range<int> (2, 7));
    // Poly ranges are floating point and reach 28, beyond the 16 of the sequence limits, which is
    // why the closing loop covers the mono ranges only.
    EXPECT_EQ (KVGlobal::diceSequencePolyRanges[0], juce::Range<float> (4.0f, 13.0f));
    EXPECT_EQ (KVGlobal::diceSequencePolyRanges[1], juce::Range<float> (10.0f, 18.0f));
    EXPECT_EQ (KVGlobal::diceSequencePolyRanges[2], juce::Range<float> (16.0f, 28.0f));
    // Only the upper ends are pinned for the anchored ranges; a change to their starts would pass
    // unnoticed here.
    EXPECT_EQ (KVGlobal::diceSequencePolyAnchoredRanges[0].getEnd(), 6);
    EXPECT_EQ (KVGlobal::diceSequencePolyAnchoredRanges[1].getEnd(), 4);
    EXPECT_EQ (KVGlobal::diceSequencePolyAnchoredRanges[2].getEnd(), 2);
    EXPECT_EQ (KVGlobal::diceSequenceLimits, juce::Range<int> (0, 16));

    // A mono pattern never asks for more hits than the 16 steps.
    for (const auto& r : KVGlobal::diceSequenceMonoRanges)
        EXPECT_LE (r.getEnd(), KVGlobal::diceSequenceLimits.getEnd());
}

// ---- Documents and files ----

TEST (KVGlobalFiles, RootTagsCarryMakerAndProduct)
{
    EXPECT_EQ (KVGlobal::defaultsXmlTag, "Zentrova.Tavorin_Defaults");
    EXPECT_EQ (KVGlobal::stateXmlTag, "Zentrova.Tavorin_State");
    EXPECT_EQ (KVGlobal::presetXmlTag, "Zentrova.Tavorin_Preset");
    EXPECT_EQ (KVGlobal::presetLibraryXmlTag, "Zentrova.Tavorin_PresetLibrary");
    EXPECT_EQ (KVGlobal::sampleLibraryXmlTag, "Zentrova.Tavorin_SampleLibrary");
    EXPECT_EQ (KVGlobal::packXmlTag, "Zentrova.Tavorin_Pack");

    // A tag differing only in case still names a preset; another kind does not.
    EXPECT_TRUE (KVGlobal::presetXmlTag.equalsIgnoreCase ("ZENTROVA.TAVORIN_PRESET"));
    // The preset tag is the beginning of the preset library tag, so a kind must be told by
    // comparing the whole tag; a prefix test would take a library for a preset.
    EXPECT_FALSE (KVGlobal::presetXmlTag.equalsIgnoreCase (KVGlobal::presetLibraryXmlTag));
}

TEST (KVGlobalFiles, ExtensionsAndPresetNames)
{
    // The preset extension includes its dot and the pack extension does not. The first can be
    // appended to a name directly, as below, giving INIT.kvq; the second needs a dot put before
    // it.
    EXPECT_EQ (KVGlobal::presetFileExtension, ".kvq");
    EXPECT_EQ (KVGlobal::packFileExtension, "tvpack");
    EXPECT_EQ (juce::File ("/tmp/x")
                   .getChildFile (KVGlobal::initPresetName + KVGlobal::presetFileExtension)
                   .getFileExtension(),
               ".kvq");
    EXPECT_EQ (KVGlobal::initPresetName, "INIT");
    // The default preset is a single string: one leading letter, then the preset name with no
    // separator between them. The two parts are checked apart so that a failure shows which one
    // changed.
    EXPECT_EQ (KVGlobal::defaultPreset.substring (0, 1), "F");
    EXPECT_EQ (KVGlobal::defaultPreset.substring (1), "Future Beat 02 - 110bpm");
}

// ---- Pitch scales ----

std::set<int> degreesOf (const KVPitchScale& scale)
{
    // Copied into a plain set so that a scale can be compared with a literal set or with another
    // scale.
    return { scale.semitones.begin(), scale.semitones.end() };
}

struct ScaleRow
{
    // Counts from 1, unlike the row index.
    int id;
    const char* name;
    std::set<int> semitones;
};

class KVGlobalScaleRows : public ::testing::TestWithParam<ScaleRow>
{
};

TEST_P (KVGlobalScaleRows, IdSelectsRowWithNameAndDegrees)
{
    const auto& p = GetParam();
    // The row is reached without the lookup, so id 42 reads index 41 and the lookup can be checked
    // against it afterwards.
    const auto& scale = KVGlobal::pitchScales[static_cast<size_t> (p.id - 1)];
    EXPECT_EQ (scale.id, p.id);
    EXPECT_EQ (scale.name, p.name);
    EXPECT_EQ (degreesOf (scale), p.semitones);
    // Addresses are compared, so the lookup must return a reference to the table's own row. An
    // equal copy would fail.
    EXPECT_EQ (&KVGlobal::getPitchScale (static_cast<std::uint16_t> (p.id)), &scale);
}

// The first and last ids are included along with rows between them, so a row inserted or removed
// in the table shifts later ids and shows up here.
INSTANTIATE_TEST_SUITE_P (Representative, KVGlobalScaleRows,
                          ::testing::Values (ScaleRow{ 1, "Chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
                                             ScaleRow{ 3, "Major", { 0, 2, 4, 5, 7, 9, 11 } },
                                             ScaleRow{ 4, "Minor", { 0, 2, 3, 5, 7, 8, 10 } }, // a fresh track's scale
                                             ScaleRow{ 19, "Spanish - Gypsy", { 0, 1, 4, 5, 7, 8, 10 } },
                                             ScaleRow{ 20, "Diatonic", { 0, 2, 4, 5, 7, 9 } },
                                             ScaleRow{ 34, "H.Gypsy - Persian", { 0, 1, 4, 5, 7, 8, 11 } },
                                             ScaleRow{ 39, "Six-Tone Symetrical", { 0, 1, 4, 5, 8, 9 } },
                                             ScaleRow{ 42, "Major triad", { 0, 4, 7 } },
                                             ScaleRow{ 50, "Major 6th", { 0, 4, 7, 8 } },
                                             ScaleRow{ 51, "Minor 6th", { 0, 3, 7, 8 } },
                                             ScaleRow{ 58, "Phrygian Dominant", { 0, 1, 4, 5, 7, 8 } },
                                             ScaleRow{ 66, "Phradimic", { 0, 2, 3, 5, 8, 10 } },
                                             ScaleRow{ 67, "Epacrian", { 0, 3, 5, 7, 8, 9, 10 } }));

TEST (KVGlobalScales, TableInvariants)
{
    ASSERT_EQ (KVGlobal::pitchScales.size(), 67u);
    std::set<juce::String> names;
    for (size_t row = 0; row < KVGlobal::pitchScales.size(); ++row)
    {
        const auto& scale = KVGlobal::pitchScales[row];
        // Ids run without gaps in row order, which is what lets id - 1 serve as the index.
        EXPECT_EQ (scale.id, row + 1);
        EXPECT_TRUE (scale.semitones.count (0)) << scale.name;
        // The last element in reverse order is the highest degree; above 11 it would belong to the
        // next octave, and membership is decided within one.
        EXPECT_LE (*scale.semitones.rbegin(), 11) << scale.name;
        // -12, 0 and 12 lie on every scale, so snapping within -12..12 always succeeds.
        for (int p : { -12, 0, 12 })
            EXPECT_TRUE (scale.contains (p)) << scale.name << " " << p;
        // A set drops duplicates, so a repeated name would leave fewer than 67 entries after the
        // loop.
        names.insert (scale.name);
    }
    EXPECT_EQ (names.size(), 67u);

    // Twins with different names.
    EXPECT_EQ (degreesOf (KVGlobal::getPitchScale (59)), degreesOf (KVGlobal::getPitchScale (41)));
    // Names must be unique but degrees need not be, so a scale cannot be identified from its
    // degrees alone.
    EXPECT_EQ (degreesOf (KVGlobal::getPitchScale (30)), degreesOf (KVGlobal::getPitchScale (12)));
}

TEST (KVGlobalScales, UnknownIdsFallBackToChromatic)
{
    // 0 lies just below the first id and would give index -1, 68 lies just past the last, and
    // 65535 is the largest value the 16-bit parameter can hold.
    for (int id : { 0, 68, 1000, 65535 })
        EXPECT_EQ (KVGlobal::getPitchScale (static_cast<std::uint16_t> (id)).id, 1) << id;
}

TEST (KVGlobalScales, MembershipWrapsOctaves)
{
    // In C++ the remainder of a negative number is negative or zero, so -1 % 12 is -1 and has to
    // be lifted to 11 before the degree is looked up. Likewise -26 becomes 10, which Major lacks,
    // and -25 becomes 11, which it has.
    const auto& major = KVGlobal::getPitchScale (3);
    EXPECT_TRUE (major.contains (-1));   // B below the root
    EXPECT_FALSE (major.contains (-2));  // A#
    EXPECT_TRUE (major.contains (-8));   // E
    EXPECT_TRUE (major.contains (23));   // out of the slice range, still a degree
    EXPECT_FALSE (major.contains (-26)); // A# two octaves down
    EXPECT_TRUE (major.contains (-25));
}

struct SnapCase
{
    // Both bounds are inclusive, and lo may lie above hi, which stands for a range with no
    // pitches.
    int scaleId, pitch, lo, hi, expected;
};

// GoogleTest finds this overload through the parameter's namespace and uses it to print a failing
// case in readable form instead of as raw bytes. It must stay in the same namespace as the struct.
void PrintTo (const SnapCase& c, std::ostream* os)
{
    *os << "scale " << c.scaleId << " pitch " << c.pitch << " in [" << c.lo << ", " << c.hi << "] -> " << c.expected;
}

class KVGlobalSnap : public ::testing::TestWithParam<SnapCase>
{
};

TEST_P (KVGlobalSnap, MovesToNearestDegreeUpwardFirst)
{
    const auto& p = GetParam();
    EXPECT_EQ (
        KVGlobal::snapToScale (p.pitch, KVGlobal::getPitchScale (static_cast<std::uint16_t> (p.scaleId)), p.lo, p.hi),
        p.expected);
}

// The triad's pitches around zero are -8, -5, 0, 4 and 7. Within -3..3, pitch 3 therefore cannot
// take the nearer 4 and goes down to 0, and -3 goes up to 0; once the range starts at -5, the same
// -3 reaches -5.
INSTANTIATE_TEST_SUITE_P (Cases, KVGlobalSnap,
                          ::testing::Values (SnapCase{ 1, 5, -12, 12, 5 },     // chromatic leaves every pitch
                                             SnapCase{ 1, -12, -12, 12, -12 }, //
                                             SnapCase{ 42, 2, -12, 12, 4 },    // 3 and 1 miss, 4 hits
                                             SnapCase{ 42, 1, -12, 12, 0 },    // 2 misses, 0 hits
                                             SnapCase{ 42, 12, -12, 12, 12 },  // the top is always on the scale
                                             SnapCase{ 42, -10, -12, 12, -8 }, // -9 and -11 miss, -8 hits first
                                             SnapCase{ 3, 11, -12, 12, 11 },   // on Major already
                                             SnapCase{ 4, 11, -12, 12, 12 },   // Minor: 12 is tried before 10
                                             SnapCase{ 4, -1, -12, 12, 0 },    // likewise one octave down
                                             // Dice ranges clamp the candidates.
                                             SnapCase{ 42, 1, -3, 3, 0 }, SnapCase{ 42, 3, -3, 3, 0 },
                                             SnapCase{ 42, -3, -3, 3, 0 }, SnapCase{ 42, -3, -5, 3, -5 },
                                             // No pitch of the range lies on the scale: unchanged.
                                             SnapCase{ 42, 2, 1, 3, 2 }, SnapCase{ 42, 2, 3, 1, 2 },
                                             // Pitches outside the range are clamped into it first.
                                             SnapCase{ 1, 20, -12, 12, 12 }, SnapCase{ 42, -30, -12, 12, -12 },
                                             SnapCase{ 44, 40, -12, 12, 12 }));

TEST (KVGlobalSnap, EveryScaleGivesAnInRangeNearestDegree)
{
    for (const auto& scale : KVGlobal::pitchScales)
    {
        // All 25 pitches of the span are tried on all 67 scales, 1675 calls in total.
        for (int pitch = -12; pitch <= 12; ++pitch)
        {
            // No bounds are passed, so this also pins the default range, which must keep the
            // result within -12..12.
            const auto snapped = KVGlobal::snapToScale (pitch, scale);
            ASSERT_GE (snapped, -12);
            ASSERT_LE (snapped, 12);
            ASSERT_TRUE (scale.contains (snapped)) << scale.name << " " << pitch;
            // No degree in range lies strictly closer, and on a tie the upper one wins.
            for (int other = -12; other <= 12; ++other)
                if (scale.contains (other))
                {
                    // Comparing with every degree in the span checks the result without relying on
                    // the order in which the search tries its candidates. Assertions end the test
                    // at the first miss instead of printing one line for each pitch.
                    ASSERT_LE (std::abs (snapped - pitch), std::abs (other - pitch)) << scale.name << " " << pitch;
                    // On Minor, pitch 11 lies one step from both 10 and 12, so only 12 passes.
                    // When the other degree is the result itself, the check holds trivially.
                    if (std::abs (snapped - pitch) == std::abs (other - pitch))
                        ASSERT_GE (snapped, other) << scale.name << " " << pitch;
                }
        }
    }
}

TEST (KVGlobalScales, RangeHoldsPitchOfScale)
{
    const auto& triad = KVGlobal::getPitchScale (42);
    EXPECT_TRUE (KVGlobal::scaleHasPitchIn (triad, -3, 3));
    // This range and the reversed one below are those for which snapping returns the pitch
    // unchanged, so the two functions must agree on when a range holds nothing.
    EXPECT_FALSE (KVGlobal::scaleHasPitchIn (triad, 1, 3));
    EXPECT_FALSE (KVGlobal::scaleHasPitchIn (triad, 3, 1));
    // A range of a single pitch succeeds only if both ends are included.
    EXPECT_TRUE (KVGlobal::scaleHasPitchIn (triad, 4, 4));
    EXPECT_FALSE (KVGlobal::scaleHasPitchIn (triad, -100, -99)); // degrees 8 and 9
    EXPECT_TRUE (KVGlobal::scaleHasPitchIn (triad, -100, 100));
}

// ---- Note names ----

TEST (KVGlobalNotes, TableLayout)
{
    // Twelve names for the pitch classes, then flats at pitch class plus 12. The highest flat
    // belongs to pitch class 10 and sits at index 22, hence 23 entries; the empty ones keep the
    // flats in position.
    ASSERT_EQ (KVGlobal::noteNames.size(), 23);
    EXPECT_EQ (KVGlobal::noteNames[0], "C");
    EXPECT_EQ (KVGlobal::noteNames[11], "B");
    for (int empty : { 12, 14, 16, 17, 19, 21 })
        EXPECT_TRUE (KVGlobal::noteNames[empty].isEmpty()) << empty;
    // Every flat name sits at its pitch class plus 12, one semitone above the sharp name before it.
    for (int flat : { 13, 15, 18, 20, 22 })
    {
        EXPECT_EQ (KVGlobal::noteNames[flat].length(), 2);
        EXPECT_EQ (KVGlobal::noteNames[flat].getLastCharacter(), 'B');
        // The letter is that of the natural note one semitone higher: index 13 is D flat, and 13 -
        // 11 = 2 is D.
        EXPECT_EQ (KVGlobal::noteNames[flat][0], KVGlobal::noteNames[flat - 11][0]);
    }
}

struct NoteCase
{
    const char* name;
    // From 0 to 11, or -1 for a name that is not recognised.
    int pitchClass;
};

class KVGlobalNoteLookup : public ::testing::TestWithParam<NoteCase>
{
};

TEST_P (KVGlobalNoteLookup, GivesPitchClass)
{
    EXPECT_EQ (KVGlobal::getPitchClass (GetParam().name), GetParam().pitchClass) << GetParam().name;
}

// Case and surrounding spaces do not matter, and a second B is the flat sign, so BB is 10 while b
// alone is 11. A blank name gives 0, the same as C, so a caller that must tell them apart has to
// test for blank first. Cb and E# are refused although they name real notes, because the table has
// no such spellings.
INSTANTIATE_TEST_SUITE_P (Names, KVGlobalNoteLookup,
                          ::testing::Values (NoteCase{ "C", 0 }, NoteCase{ "C#", 1 }, NoteCase{ "DB", 1 },
                                             NoteCase{ "db", 1 }, NoteCase{ "Eb", 3 }, NoteCase{ " gb ", 6 },
                                             NoteCase{ "A#", 10 }, NoteCase{ "BB", 10 }, NoteCase{ "b", 11 },
                                             NoteCase{ "", 0 }, NoteCase{ "   ", 0 }, NoteCase{ "H", -1 },
                                             NoteCase{ "Cb", -1 }, NoteCase{ "E#", -1 }, NoteCase{ "C##", -1 }));
} // namespace
