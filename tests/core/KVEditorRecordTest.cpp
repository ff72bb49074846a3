/*
 * Checks how KVEditorRecord turns the editor's state into XML attributes and back. The first test
 * fills a record, compares the element it writes with the exact text, then reads that same element
 * again. The second starts from elements with a single bad attribute, so the other fields show
 * their defaults.
 */
#include "core/KVEditorRecord.h"

#include <gtest/gtest.h>

// The editor's record is read back by every later version: what one writes, the next reads
// unchanged, in the attribute order hosts have stored so far.
TEST (KVEditorRecord, WhatItWritesReadsBackUnchangedInTheStoredOrder)
{
    KVEditorRecord r;
    // Height, unit, track and root note all differ from the defaults 800, -1, 0 and 60, so a value
    // that was not read back cannot pass by chance.
    r.editorHeight = 1200;
    r.activeUnit = 3;
    r.activeTrack = 5;
    r.zoom.scale = 2;
    r.zoom.startBar = 96;
    r.snapRange = false;
    r.preset = "UMy Beat";
    r.exportRootNote = 48;

    juce::XmlElement e ("State");
    r.write (e);
    EXPECT_EQ (e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<State editor-h=\"1200\" active-unit=\"3\" active-track=\"5\" scale=\"2\" scale-sb=\"96\" "
               "snap-range=\"0\" preset=\"UMy Beat\" export-root-note=\"48\"/>");

    const auto back = KVEditorRecord::read (e, "2.0.0", {});
    EXPECT_EQ (back.editorHeight, 1200);
    EXPECT_EQ (back.activeUnit, 3);
    EXPECT_EQ (back.activeTrack, 5);
    EXPECT_EQ (back.zoom.scale, 2);
    EXPECT_EQ (back.zoom.startBar, 96);
    EXPECT_FALSE (back.snapRange);
    EXPECT_EQ (back.preset, "UMy Beat");
    EXPECT_EQ (back.exportRootNote, 48);
}

TEST (KVEditorRecord, DamagedValuesFallBackOrAreLimited)
{
    struct Case
    {
        const char* attribute;
        const char* value;
        int editorHeight, activeUnit, activeTrack, exportRootNote;
    };
    // A height out of range falls back to 800 instead of moving to the nearest limit. The other
    // numbers are limited: unit 99 becomes 4 and -7 becomes -1, track 300 becomes 6, note 200
    // becomes 127.
    for (const auto& c : { Case{ "editor-h", "100", 800, -1, 0, 60 }, Case{ "editor-h", "99999", 800, -1, 0, 60 },
                           Case{ "editor-h", "nonsense", 800, -1, 0, 60 }, Case{ "active-unit", "99", 800, 4, 0, 60 },
                           Case{ "active-unit", "-7", 800, -1, 0, 60 }, Case{ "active-track", "300", 800, -1, 6, 60 },
                           Case{ "export-root-note", "200", 800, -1, 0, 127 } })
    {
        juce::XmlElement e ("State");
        e.setAttribute (c.attribute, c.value);
        const auto r = KVEditorRecord::read (e, "2.0.0", {});
        SCOPED_TRACE (juce::String (c.attribute) + "=" + c.value);
        EXPECT_EQ (r.editorHeight, c.editorHeight);
        EXPECT_EQ (r.activeUnit, c.activeUnit);
        EXPECT_EQ (r.activeTrack, c.activeTrack);
        EXPECT_EQ ((int)r.exportRootNote, c.exportRootNote);
    }
}
