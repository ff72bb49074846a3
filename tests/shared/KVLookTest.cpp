/*
 * Pins what the interface shows: label lists, preset tags and the colour palette. Labels are
 * checked against the tables or enum values that select them, since a list that shifts by one
 * entry would still display but name the wrong thing. Colours are compared as exact ARGB numbers,
 * and also by relations such as brightness, opacity and which roles share a value.
 */
#include "shared/KVLook.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
TEST (KVLookStrings, QuantizationNamesMatchFactors)
{
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ (static_cast<size_t> (KVLook::quantizationStrings.size()), KVGlobal::quantizationFactors.size());
    EXPECT_EQ (KVLook::quantizationStrings[0], "1");
    // Starts at 1 because the whole bar is written as 1, not as 1/1. The other labels follow from
    // the factor: 0.125 inverts to 8 and gives 1/8.
    for (size_t i = 1; i < KVGlobal::quantizationFactors.size(); ++i)
        EXPECT_EQ (KVLook::quantizationStrings[static_cast<int> (i)],
                   "1/" + juce::String (juce::roundToInt (1.0 / KVGlobal::quantizationFactors[i])));
}

TEST (KVLookStrings, UnitNamesIndexedByTypePlusOne)
{
    ASSERT_EQ (KVLook::unitStrings.size(), 6);
    // The index comes from kvDisplayIndex rather than from the enum value itself, so the list and
    // that function are tested together and must change together.
    const auto nameOf = [] (KVUnitType unit) { return KVLook::unitStrings[kvDisplayIndex (unit)]; };
    EXPECT_EQ (nameOf (KVUnitType::sequencer), "SEQUENCER");
    EXPECT_EQ (nameOf (KVUnitType::rearrange), "RE-ARRANGE");
    EXPECT_EQ (nameOf (KVUnitType::density), "DENSITY");
    EXPECT_EQ (nameOf (KVUnitType::pitch), "PITCH");
}

TEST (KVLookStrings, PresetTagsKeepTheirFileIndices)
{
    const auto& tags = KVLook::presetTags;
    // The position of a tag is its identity here, so a new tag put in the middle would renumber
    // those behind it, even if the list then looked better sorted.
    ASSERT_EQ (tags.size(), 69);
    EXPECT_EQ (tags[0], "-");
    EXPECT_EQ (tags[1], "Afro");
    EXPECT_EQ (tags[17], "Dance");
    EXPECT_EQ (tags[18], "Dubstep");
    EXPECT_EQ (tags[19], "Disco");
    EXPECT_EQ (tags[22], "Drum & Bass");
    EXPECT_EQ (tags[54], "R&B");
    EXPECT_EQ (tags[67], "World");
    EXPECT_EQ (tags[68], "Other");

    // Apart from "Dubstep", entries 1-67 are alphabetical; no name repeats.
    juce::String previous;
    std::set<juce::String> seen;
    // Entries 0 and 68 stay outside the loop: the dash is a placeholder and the closing Other
    // stands after World.
    for (int i = 1; i <= 67; ++i)
    {
        // Runs before the skip below, so the one entry exempt from the order is still checked for
        // repeats.
        EXPECT_TRUE (seen.insert (tags[i]).second) << tags[i];
        // Skipping before previous is updated makes Disco at 19 compare with Dance at 17.
        // Otherwise it would be compared with Dubstep and fail.
        if (i == 18)
            continue;
        // In the first round previous is empty, which sorts before any name. Case is ignored, and
        // equal names fail as well because the result must be below zero.
        EXPECT_LT (previous.compareIgnoreCase (tags[i]), 0) << previous << " / " << tags[i];
        previous = tags[i];
    }
}

TEST (KVColoursPalette, TrackColoursInTrackOrder)
{
    // Each value is alpha, red, green and blue, two hex digits apiece; the leading ff means fully
    // opaque. The position in all three arrays is the track number.
    const juce::uint32 track[]{ 0xfff6698a, 0xffdd549e, 0xffb563ce, 0xff8a73e5, 0xff5e91de, 0xff60c09d };
    const juce::uint32 active[]{ 0xff86485c, 0xff7c3f65, 0xff6b477a, 0xff564e85, 0xff445b81, 0xff436f65 };
    const juce::uint32 sequence[]{ 0xff5f3d4c, 0xff593852, 0xff4f3b5d, 0xff443f63, 0xff384661, 0xff395251 };
    for (auto t : KVGlobal::allTracks)
    {
        EXPECT_EQ (KVColours::track[t].getARGB(), track[t]) << int (t);
        EXPECT_EQ (KVColours::trackActive[t].getARGB(), active[t]) << int (t);
        EXPECT_EQ (KVColours::sequenceActive[t].getARGB(), sequence[t]) << int (t);
        // The active shade is a darker version of the same track colour.
        EXPECT_LT (KVColours::trackActive[t].getBrightness(), KVColours::track[t].getBrightness()) << int (t);
    }
}

struct NamedColour
{
    const char* name;
    // A reference, so an entry reads the palette constant itself and not a copy of it.
    const juce::Colour& colour;
    juce::uint32 argb;
};

TEST (KVColoursPalette, NamedColoursAreOpaqueWithTheirValues)
{
    const NamedColour palette[]{
        { "editorBackground", KVColours::editorBackground, 0xff222222 },
        { "panelBackground", KVColours::panelBackground, 0xff3f424e },
        { "sequencerBackground", KVColours::sequencerBackground, 0xff2c2e37 },
        { "extraBackground", KVColours::extraBackground, 0xff2c2e37 },
        { "controlLight", KVColours::controlLight, 0xff525362 },
        { "controlMid", KVColours::controlMid, 0xff2c2e37 },
        { "controlDark", KVColours::controlDark, 0xff252830 },
        { "controlOn", KVColours::controlOn, 0xff562a3c },
        { "controlActive", KVColours::controlActive, 0xff585b6a },
        { "controlWhite", KVColours::controlWhite, 0xffffffff },
        { "controlRed", KVColours::controlRed, 0xffe33161 },
        { "controlGrey", KVColours::controlGrey, 0xff9296aa },
        { "controlBlack", KVColours::controlBlack, 0xff1c1d21 },
        { "controlShape", KVColours::controlShape, 0xff363842 },
        { "controlShapeOn", KVColours::controlShapeOn, 0xff603f52 },
        { "controlExtra", KVColours::controlExtra, 0xff212227 },
        { "controlHeader", KVColours::controlHeader, 0xff3f424e },
        { "controlDown", KVColours::controlDown, 0xff5f6270 },
        { "textWhite", KVColours::textWhite, 0xffffffff },
        { "textGrey", KVColours::textGrey, 0xff9296aa },
        { "textActive", KVColours::textActive, 0xffe33161 },
        { "textDark", KVColours::textDark, 0xff3c3c3c },
        { "playhead", KVColours::playhead, 0xffffffff },
        { "waveform", KVColours::waveform, 0xff494d59 },
        { "grid", KVColours::grid, 0xff222222 },
        { "mask", KVColours::mask, 0xff222222 },
        { "trackAllActive", KVColours::trackAllActive, 0xff7e2f49 },
        { "sequencerMuteOn", KVColours::sequencerMuteOn, 0xff58554b },
        { "textMuteOn", KVColours::textMuteOn, 0xffe5cb7f },
        { "snapshotUser", KVColours::snapshotUser, 0xffacc867 },
        { "snapshotDown", KVColours::snapshotDown, 0xff783c55 },
        { "snapshotUserDown", KVColours::snapshotUserDown, 0xff616b56 },
        { "levelRed", KVColours::levelRed, 0xfffb0340 },
        { "scrollBarThumb", KVColours::scrollBarThumb, 0xff3f424e },
        { "mappingBox", KVColours::mappingBox, 0xff00ff94 },
    };
    for (const auto& entry : palette)
    {
        EXPECT_TRUE (entry.colour.isOpaque()) << entry.name;
        EXPECT_EQ (entry.colour.getARGB(), entry.argb) << entry.name;
    }
    // Shared values stay separate constants.
    EXPECT_NE (&KVColours::controlMid, &KVColours::sequencerBackground);
    // These pairs have equal values but separate roles. Giving one role a new shade fails here as
    // well as in the table above, so both places need the change.
    EXPECT_EQ (KVColours::controlMid, KVColours::extraBackground);
    EXPECT_EQ (KVColours::panelBackground, KVColours::scrollBarThumb);
    EXPECT_EQ (KVColours::editorBackground, KVColours::mask);
}
} // namespace
