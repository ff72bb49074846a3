/*
 * Checks the default look-and-feel by its colour table, its tooltip placement and the pixels it
 * paints. Most tests call a drawing method straight into an image and then sample points or search
 * for a palette colour, with no window on screen. Expected tooltip sizes come from the same text
 * layout function that the look-and-feel offers, so they follow the font instead of fixed numbers.
 */
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVPopupController.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST (KVDefaultLAF, SetsThePaletteColourIds)
{
    KVDefaultLAF laf;
    // The ids are plain numbers, and a failed comparison prints its id in hexadecimal so that it
    // can be found in this table.
    const std::pair<int, juce::Colour> ids[] = {
        { 0x1004012, juce::Colour (0x00000000) }, { 0x1000300, juce::Colour (0x00000000) },
        { 0x1000400, KVColours::scrollBarThumb }, { 0x1000200, KVColours::controlDark },
        { 0x1000205, juce::Colour (0x00000000) }, { 0x1000206, juce::Colour (0x00000000) },
        { 0x1000201, KVColours::textWhite },      { 0x1000202, KVColours::controlRed },
        { 0x1000204, KVColours::controlGrey },
    };
    for (const auto& [id, colour] : ids)
        EXPECT_EQ (laf.findColour (id), colour) << juce::String::toHexString (id);
    EXPECT_EQ (laf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground),
               KVColours::editorBackground);
    EXPECT_FALSE (laf.areScrollbarButtonsVisible());
}

TEST (KVDefaultLAF, TooltipsOpenAwayFromTheParentsCentreAndStayInside)
{
    KVDefaultLAF laf;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const auto text = juce::String ("Roll the dice for this unit");
    const auto layout = KVDefaultLAF::layoutTooltipText (text, juce::Colours::black);
    // The tooltip adds 14 px to the text width and 6 px to its height, and fractions are cut off.
    const auto w = (int)(layout.getWidth() + 14.0f), h = (int)(layout.getHeight() + 6.0f);

    // The parent's centre is (500, 400). A point right of and below it opens the tooltip to the
    // left and upwards, with gaps of 12 and 6 px. The point (100, 100) opens it to the right and
    // downwards, with gaps of 24 and 6 px.
    EXPECT_EQ (laf.getTooltipBounds (text, { 700, 600 }, parent),
               juce::Rectangle<int> (700 - (w + 12), 600 - (h + 6), w, h));
    EXPECT_EQ (laf.getTooltipBounds (text, { 100, 100 }, parent), juce::Rectangle<int> (124, 106, w, h));
    // Close to the top right corner, the test asks for no exact position, just that the whole
    // tooltip stays within the parent.
    const auto edge = laf.getTooltipBounds (text, { 995, 2 }, parent); // up would leave the area
    EXPECT_TRUE (parent.contains (edge));
    EXPECT_LE (layout.getWidth(), 400.0f);
}

TEST (KVDefaultLAF, TextButtonTextIsWhiteWhenOnOrPressedElseGrey)
{
    KVDefaultLAF laf;
    juce::TextButton button ("PLAY");
    button.setLookAndFeel (&laf);
    button.setSize (120, 40);

    // Returns both counts from one snapshot, so a mix of the two text colours would be noticed.
    const auto whiteAndGrey = [&]
    {
        const auto shot = KVTest::snapshot (button);
        return std::pair (KVTest::countColour (shot, KVColours::textWhite, shot.getBounds(), 0),
                          KVTest::countColour (shot, KVColours::textGrey, shot.getBounds(), 0));
    };
    auto [white, grey] = whiteAndGrey();
    EXPECT_EQ (white, 0);
    EXPECT_GT (grey, 0);

    button.setToggleState (true, juce::dontSendNotification); // not hovered: white all the same
    std::tie (white, grey) = whiteAndGrey();
    EXPECT_GT (white, 0);
    EXPECT_EQ (grey, 0);
    // Detaches the look-and-feel before the locals go out of scope.
    button.setLookAndFeel (nullptr);
}

TEST (KVDefaultLAF, EditorsTooltipsAndCornerDrawInThePalette)
{
    KVDefaultLAF laf;
    KVPopupController::FileListLAF listLaf;
    juce::Image image (juce::Image::ARGB, 360, 120, true);
    {
        juce::Graphics g (image);
        g.fillAll (KVColours::editorBackground);
        juce::TextEditor editor;
        editor.setLookAndFeel (&laf);
        laf.fillTextEditorBackground (g, 100, 50, editor);
        editor.setLookAndFeel (nullptr);

        // setOrigin moves relative to the current origin, so the calls add up: the tooltip starts
        // at (110, 0), the corner at (260, 0) and the list at (0, 60). Changing one move shifts
        // everything drawn after it and the sample points below.
        g.setOrigin (110, 0);
        const auto tip = laf.getTooltipBounds ("Roll the dice", {}, { 0, 0, 1000, 1000 });
        laf.drawTooltip (g, "Roll the dice", tip.getWidth(), tip.getHeight());

        g.setOrigin (150, 0);
        laf.drawCornerResizer (g, 60, 60, false, false);

        g.setOrigin (-260, 60);
        juce::TextEditor list;
        // This editor has no look-and-feel attached, so its background colour is set on the
        // component itself.
        list.setColour (juce::TextEditor::backgroundColourId, KVColours::controlDark);
        listLaf.fillTextEditorBackground (g, 100, 50, list);
    }
    KVTest::saveSnapshot (image, "laf-editor-tooltip-corner-list");

    // The editor's corners are rounded by 16 % of its height (8 px), the list's by 5 % (2.5 px).
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (50, 25), KVColours::controlDark));
    // With a radius of 8 px this pixel lies wholly outside the rounded corner and shows the
    // background. The same place in the list, (1, 61) in the image, is inside its 2.5 px corner
    // and is filled.
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (1, 1), KVColours::editorBackground));
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (1, 61), KVColours::controlDark, 40));
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (113, 10), KVColours::panelBackground));
    // Four grey stripes across the corner's diagonal.
    EXPECT_GT (KVTest::countColour (image, KVColours::controlGrey, { 260, 0, 60, 60 }, 10), 50);
}
TEST (KVDefaultLAF, WindowTitlesAreCentredOrLeftInGrey)
{
    KVDefaultLAF laf;
    juce::DocumentWindow window ("Tavorin", juce::Colours::black, 0, false);
    // The bar width varies while the image and the title space stay 300 wide. The pixel at the top
    // right is returned as well, as a sample of the bar's background away from the text.
    const auto titleBounds = [&] (bool left, int width)
    {
        juce::Image image (juce::Image::ARGB, 300, 30, true);
        juce::Graphics g (image);
        laf.drawDocumentWindowTitleBar (window, g, width, 30, 0, 300, nullptr, left);
        return std::pair (KVTest::boundsOfColour (image, KVColours::textGrey, 60), image.getPixelAt (299, 0));
    };
    const auto [centred, background] = titleBounds (false, 300);
    // Half of 300 is 150; the tolerance allows for the uneven space around the letters.
    EXPECT_NEAR (centred.getCentreX(), 150, 3);
    EXPECT_TRUE (KVTest::isNear (background, KVColours::editorBackground));
    EXPECT_LE (titleBounds (true, 300).first.getX(), 2);
    EXPECT_TRUE (titleBounds (false, 0).first.isEmpty()); // nothing for an empty bar
}
} // namespace
