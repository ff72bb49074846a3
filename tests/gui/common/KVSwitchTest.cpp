/*
 * Drives a switch with simulated clicks and setter calls, then checks the selected option, the
 * callbacks and the painted pixels; the last tests do the same for the dice variant and for a
 * shadow. A recorder collects callback values, and comparing the whole list at the end checks
 * their order and that no extra call came. Sizes are set before any click or snapshot, because hit
 * areas and the highlight are derived from them.
 */
#include "gui/common/KVSwitch.h"
#include "gui/common/KVDiceModeSwitch.h"
#include "gui/common/KVFonts.h"
#include "gui/common/KVShadow.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/gui/support/ScopedTestImage.h"

#include <gtest/gtest.h>

namespace
{
struct Changes
{
    std::vector<int> values;
    // The returned function holds a pointer to this object, so the object must stay alive and in
    // place while the switch can still call it.
    std::function<void (uint8_t)> record()
    {
        return [this] (uint8_t v) { values.push_back (v); };
    }
};

juce::Point<float> at (float x, float y = 10.0f)
{
    return { x, y };
}

// ---- Layout and selection -----------------------------------------------------------------------

TEST (KVSwitch, LayoutFollowsTheHeight)
{
    KVSwitch sw ({ "A", "B", "C" }, {});
    sw.setSize (120, 20);
    // The inset is 0.08 of the height, 0.08 * 20 = 1.6 px, and comes off both ends before the
    // options share the rest: 116.8 / 3.
    EXPECT_FLOAT_EQ (sw.getOptionWidth(), (120.0f - 2 * 1.6f) / 3.0f); // 38.93
    EXPECT_FLOAT_EQ (sw.getHighlightPosition(), 1.6f);
    EXPECT_TRUE (sw.isOpaque());
}

TEST (KVSwitch, AClickSelectsTheOptionUnderIt)
{
    struct Case
    {
        float x;
        int selected;
    };
    // Three options, 120 x 20: the row starts at 1.6 px, options are 38.93 px wide.
    const Case cases[] = { { 119, 2 }, { 1, 0 }, { 45, 1 }, { -5, 0 }, { 200, 2 }, { 80.0f, 2 }, { 79.0f, 1 } };
    // The last two cases straddle the border between options 1 and 2, at 1.6 + 2 * 38.93 = 79.47
    // px. The positions -5 and 200 lie outside the switch and go to the nearest end option.
    KVSwitch sw ({ "A", "B", "C" }, {});
    sw.setSize (120, 20);
    Changes changes;
    sw.onChange = changes.record();
    std::vector<int> expected;
    // A new switch starts on option 0. The cases then yield 2, 0, 1, 0, 2, 1; the click at 80
    // finds option 2 already selected and adds nothing.
    int last = 0;
    for (const auto& c : cases)
    {
        KVTest::Mouse::click (sw, at (c.x));
        EXPECT_EQ (sw.getSelectedOption(), c.selected) << c.x;
        if (c.selected != last)
            expected.push_back (c.selected);
        last = c.selected;
    }
    EXPECT_EQ (changes.values, expected); // a click on the selected option makes no callback
}

TEST (KVSwitch, TwoOptionsToggleWherever)
{
    KVSwitch sw ({ "MONO", "POLY" }, {});
    sw.setSize (100, 30);
    Changes changes;
    sw.onChange = changes.record();
    // x = 5 lies on the first option, which is already selected, yet the selection moves to 1 and
    // then back to 0. With two options the click position plays no part.
    KVTest::Mouse::click (sw, at (5));
    KVTest::Mouse::click (sw, at (5));
    KVTest::Mouse::click (sw, at (95));
    EXPECT_EQ (changes.values, (std::vector<int>{ 1, 0, 1 }));
}

TEST (KVSwitch, SelectingWhileHiddenJumpsAtOnceWithoutCallback)
{
    KVSwitch sw ({ "SHIFT", "S + F", "FORMANT" }, {});
    sw.setSize (120, 20);
    Changes changes;
    sw.onChange = changes.record();
    sw.setSelectedOption (2, false);
    EXPECT_EQ (sw.getSelectedOption(), 2);
    EXPECT_FLOAT_EQ (sw.getHighlightPosition(), 2 * sw.getOptionWidth() + 1.6f);
    EXPECT_TRUE (changes.values.empty());
    juce::SharedResourcePointer<vek::Animator> clock;
    EXPECT_FALSE (clock->hasTask (&sw)); // not showing: no slide
}

TEST (KVSwitch, DisabledOptionsAndDisabledSwitchesIgnoreSelection)
{
    KVSwitch sw ({ "A", "B", "C" }, {});
    sw.setSize (120, 20);
    Changes changes;
    sw.onChange = changes.record();
    sw.setOptionEnabled (1, false);
    sw.setSelectedOption (1, true);
    // Option 1 spans 40.53 to 79.47 px, so this click and the setter call above both aim at the
    // disabled option.
    KVTest::Mouse::click (sw, at (60));
    EXPECT_EQ (sw.getSelectedOption(), 0);

    juce::Component parent;
    parent.addAndMakeVisible (sw);
    parent.setEnabled (false); // a disabled parent disables the switch
    // 110 px is over option 2, which was not disabled itself, so only the parent's state can block
    // this click.
    KVTest::Mouse::click (sw, at (110));
    EXPECT_EQ (sw.getSelectedOption(), 0);
    EXPECT_TRUE (changes.values.empty());
}

// ---- Painting -----------------------------------------------------------------------------------

TEST (KVSwitch, HighlightAndLabelsAreDrawnWhereTheLayoutSays)
{
    KVSwitch sw ({ "X.25", "X.5", "X1", "X2", "X4" }, {});
    sw.setSize (250, 40); // inset 3.2 px, options 48.72 px
    sw.setSelectedOption (3, false);
    const auto shot = KVTest::snapshotAndSave (sw, "switch-labels", 1.0f);
    const auto h = KVTest::boundsOfColour (shot, KVColours::controlOn, 0);
    EXPECT_NEAR (h.getX(), 3.2 + 3 * 48.72, 1.5);
    EXPECT_NEAR (h.getWidth(), 48.72, 2);
    EXPECT_NEAR (h.getY(), 3.2, 1);
    EXPECT_NEAR (h.getBottom(), 40 - 3.2, 1);
    // Red label ink inside the highlight only; grey ink elsewhere.
    const auto red = KVTest::boundsOfColour (shot, KVColours::textActive, 40);
    EXPECT_TRUE (h.contains (red)) << red.toString();
    EXPECT_GT (KVTest::countColour (shot, KVColours::textGrey, { 0, 0, h.getX(), 40 }, 40), 20);
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (1, 20), KVColours::controlMid, 0)); // body
}

TEST (KVSwitch, DisabledSwitchDrawsDarkLabelsAndHalfOpaqueImages)
{
    const juce::Colour imageColour (0xff00ff00);
    ScopedTestImage normal ("mode_playback_off", imageColour);
    // Only the first option gets an image; the second has none and shows its text, so one switch
    // covers both kinds of disabled look.
    KVSwitch sw ({ "PLAY", "PERFORM" }, { { normal.get(), nullptr } });
    // Over a black body, green 0xff at half opacity comes out as about 0x80, the value expected
    // below.
    sw.setStyle ({ .bodyColour = juce::Colours::black, .slide = false, .drawHighlight = false });
    sw.setSize (200, 40);
    // This leaves the image option in its unselected look and puts the selection on the text
    // label, which must turn grey instead of red once disabled.
    sw.setSelectedOption (1, false);
    juce::Component parent;
    parent.addAndMakeVisible (sw);

    auto shot = KVTest::snapshot (sw);
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (50, 20), imageColour));
    parent.setEnabled (false);
    shot = KVTest::snapshotAndSave (sw, "switch-disabled", 1.0f);
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (50, 20), juce::Colour (0xff008000), 2));    // half over black
    EXPECT_GT (KVTest::countColour (shot, KVColours::textGrey, { 100, 0, 100, 40 }, 30), 10); // selected label
    EXPECT_EQ (KVTest::countColour (shot, KVColours::textActive, shot.getBounds(), 60), 0);
}

TEST (KVSwitch, WithoutSlideOnlyTheSelectedOptionShowsTheSelectedLook)
{
    const juce::Colour offColour (0xff00ff00), onColour (0xffff00ff);
    ScopedTestImage off ("dice_mode_normal_off", offColour), on ("dice_mode_normal_on", onColour);
    ScopedTestImage off2 ("dice_mode_remix_off", offColour), on2 ("dice_mode_remix_on", onColour);
    KVSwitch sw ({ "N", "R" }, { { off.get(), on.get() }, { off2.get(), on2.get() } });
    // With no highlight, the choice of image is the only sign of the selection. Option 0 is
    // selected from the start, so the left half must hold the on colour alone and the right half
    // the off colour alone.
    sw.setStyle ({ .slide = false, .drawHighlight = false });
    sw.setSize (200, 50);
    const auto shot = KVTest::snapshotAndSave (sw, "switch-no-slide", 1.0f);
    EXPECT_GT (KVTest::countColour (shot, onColour, { 0, 0, 100, 50 }), 0);
    EXPECT_EQ (KVTest::countColour (shot, offColour, { 0, 0, 100, 50 }), 0);
    EXPECT_EQ (KVTest::countColour (shot, onColour, { 100, 0, 100, 50 }), 0);
    EXPECT_GT (KVTest::countColour (shot, offColour, { 100, 0, 100, 50 }), 0);
}

// ---- Dice mode switch ---------------------------------------------------------------------------

TEST (KVDiceModeSwitch, HalvesChooseTheModeAndTheSelectedFaceIsRed)
{
    KVDiceModeSwitch sw ({ "N", "R" },
                         { { KVImages::get ("dice_mode_normal_off"), KVImages::get ("dice_mode_normal_on") },
                           { KVImages::get ("dice_mode_remix_off"), KVImages::get ("dice_mode_remix_on") } });
    sw.setOpaque (false);
    sw.setStyle ({ .slide = false });
    sw.setSize (120, 40);
    Changes changes;
    sw.onChange = changes.record();

    // Unlike the plain two-option switch, position decides here. The four clicks pick 0, 1, 1, 0,
    // and from a start at 0 only the second and fourth change anything.
    KVTest::Mouse::click (sw, at (59, 20)); // left of the half: Regular, already selected
    KVTest::Mouse::click (sw, at (60, 20)); // the half itself: Remix
    KVTest::Mouse::click (sw, at (119, 20));
    KVTest::Mouse::click (sw, at (10, 20));
    EXPECT_EQ (changes.values, (std::vector<int>{ 1, 0 }));

    // A face is a square as wide as the height, set against the right edge of its 60 px half: 60 -
    // 40 = 20 and 120 - 40 = 80.
    EXPECT_EQ (sw.getFaceArea (0), juce::Rectangle<float> (20, 0, 40, 40));
    EXPECT_EQ (sw.getFaceArea (1), juce::Rectangle<float> (80, 0, 40, 40));
    sw.setSelectedOption (1, false);
    const auto shot = KVTest::snapshotAndSave (sw, "dice-mode-switch", 1.0f);
    // Between the image and the rim each face shows its colour.
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (100 + 10, 20), KVColours::controlRed, 6));
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (40 + 10, 20), KVColours::controlActive, 6));
    EXPECT_EQ (shot.getPixelAt (2, 2).getAlpha(), 0); // no background
}

// ---- Shadow -------------------------------------------------------------------------------------

TEST (KVShadow, DropsByOnePercentOfTheEditorAndTakesNoClicks)
{
    juce::Component editor;
    editor.setSize (1066, 800);
    KVShadow shadow;
    editor.addAndMakeVisible (shadow);
    shadow.setBounds (100, 100, 100, 100);
    // The 8 px are 1% of the editor's height of 800, not of its width.
    EXPECT_EQ (shadow.shadow.offset, juce::Point<int> (0, 8));
    EXPECT_EQ (shadow.shadow.radius, 15);
    EXPECT_EQ (shadow.shadow.colour, juce::Colour (0x40000000));
    // Both start as true, so the false values checked below must come from the call.
    bool self = true, children = true;
    shadow.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    // The shape spans 30 to 70 px both ways. The samples at y = 74 and y = 26 lie about 4 px
    // beyond its lower and upper edges, so the 8 px drop is what makes the lower one darker.
    shadow.path.addRoundedRectangle (30.0f, 30.0f, 40.0f, 40.0f, 6.0f);
    auto shot = KVTest::snapshotAndSave (shadow, "shadow", 1.0f);
    EXPECT_EQ (shot.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_GT (shot.getPixelAt (50, 74).getAlpha(), shot.getPixelAt (50, 26).getAlpha()); // it drops below
    shadow.fillColour = KVColours::panelBackground;
    shot = KVTest::snapshot (shadow);
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (2, 2), KVColours::panelBackground, 0));
}
} // namespace
