// The library page and its widgets at the sizes whose geometry is fixed, measured on real parts.
#include "gui/library/KVBrowserButtons.h"
#include "gui/library/KVSampleLane.h"
#include "shared/KVColours.h"
#include "tests/gui/library/LibraryPage.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace
{
using Rect = juce::Rectangle<int>;

TEST (KVLibraryPanel, PlacesItsPartsAtAThousandByEightHundred)
{
    NEEDS_STORAGE();
    LibraryPage page;
    auto& p = *page.panel;
    ASSERT_EQ (p.getContentType(), KVLibraryPanel::presets);

    // Each rectangle is x, y, width, height. The columns span 0 to 310, 313 to 697 and 700 to
    // 1000, with gaps of 3. Lanes repeat every 80 pixels, 77 of height and 3 of gap, so lane 5
    // starts at 108 + 5 * 80 = 508.
    const std::pair<juce::Component*, Rect> cases[] = {
        { &p.getSearchBox(), { 400, 24, 200, 48 } },    { &p.getGenreBox(), { 610, 24, 110, 48 } },
        { &p.getCloseButton(), { 920, 0, 80, 80 } },    { &p.getConcertina(), { 0, 108, 310, 692 } },
        { &p.getPresetList(), { 313, 108, 384, 692 } }, { &p.getRandomizeButton(), { 753, 64, 146, 36 } },
        { &p.getLane (0), { 700, 108, 300, 77 } },      { &p.getLane (1), { 700, 188, 300, 77 } },
        { &p.getLane (5), { 700, 508, 300, 77 } },
    };

    // The component's ID in the message tells which entry of the table failed.
    for (const auto& [component, expected] : cases)
        EXPECT_EQ (component->getBounds(), expected) << component->getComponentID();

    EXPECT_EQ (p.getHeader (KVLibraryPanel::presets).getHeight(), 59);
    EXPECT_EQ (p.getHeader (KVLibraryPanel::samples).getHeight(), 59);

    // The save panel takes the top of the list area, less the gap; the list keeps the rest.
    p.setSavePresetPanelVisible (true);
    EXPECT_EQ (p.getSavePresetPanel().getBounds(), Rect (313, 108, 384, 197));
    // The panel ends at 108 + 197 = 305 and the gap of 3 puts the list at 308; its 492 pixels
    // still reach the bottom at 800.
    EXPECT_EQ (p.getPresetList().getBounds(), Rect (313, 308, 384, 492));
}

TEST (KVLibraryPanel, LanePartsFollowTheirShares)
{
    NEEDS_STORAGE();
    LibraryPage page;
    auto& lane = page.panel->getLane (3);
    // The size a lane has on the page of 1000 by 800, set here so the numbers start from 0.
    lane.setBounds (0, 0, 300, 77);

    // The sample button and the clear button both end at 298. The blink image lies inside the dice
    // button, 5 pixels in from each side: 152 + 5 = 157 and 2 + 5 = 7.
    const std::pair<juce::Component*, Rect> cases[] = {
        { &lane.trackButton, { 3, 0, 48, 77 } },   { &lane.sampleButton, { 53, 40, 245, 35 } },
        { &lane.soloButton, { 53, 2, 47, 36 } },   { &lane.muteButton, { 103, 2, 47, 36 } },
        { &lane.diceButton, { 152, 2, 47, 36 } },  { &lane.lockButton, { 201, 2, 47, 36 } },
        { &lane.clearButton, { 251, 2, 47, 36 } }, { &lane.blinkImage, { 157, 7, 37, 26 } },
    };

    for (const auto& [component, expected] : cases)
        EXPECT_EQ (component->getBounds(), expected) << component->getComponentID();

    // The ID ends in the lane's index, so a lane built with the wrong index fails here.
    EXPECT_EQ (lane.trackButton.getComponentID(), "sLTrack3");
}

TEST (KVLibraryPanel, SavePanelSearchBoxAndButtonsFollowTheirShares)
{
    NEEDS_STORAGE();
    LibraryPage page;
    auto& save = page.panel->getSavePresetPanel();
    save.setBounds (0, 0, 384, 197);

    // Both margins are 49 wide: 49 + 286 = 335 and 335 + 49 = 384. The three combos fill the same
    // span, with gaps of 6 and 7 because positions are whole pixels.
    const std::pair<juce::Component*, Rect> cases[] = {
        { &save.getCloseButton(), { 335, 0, 49, 59 } },  { &save.getNameEditor(), { 49, 59, 286, 31 } },
        { &save.getTagCombo (0), { 49, 101, 91, 35 } },  { &save.getTagCombo (1), { 146, 101, 91, 35 } },
        { &save.getTagCombo (2), { 244, 101, 91, 35 } }, { &save.getSaveButton(), { 49, 147, 286, 31 } },
    };

    for (const auto& [component, expected] : cases)
        EXPECT_EQ (component->getBounds(), expected);

    KVSearchBox box;
    box.setBounds (0, 0, 200, 48);
    EXPECT_EQ (box.getEditor().getBounds(), Rect (19, 0, 133, 48));
    // A square as high as the box at its right end; the editor stops where it starts, at 19 + 133
    // = 152.
    EXPECT_EQ (box.getClearButton().getBounds(), Rect (152, 0, 48, 48));

    // The box keeps 2.8 from the top, right and bottom edges: 200 - 197.2 and 40 - 37.2. These are
    // fractions, hence the tolerance.
    const auto dice = KVLibraryPanel::RandomizeButton::diceBox (200.0f, 40.0f);
    EXPECT_NEAR (dice.getX(), 134.8f, 1e-3f);
    EXPECT_NEAR (dice.getRight(), 197.2f, 1e-3f);
    EXPECT_NEAR (dice.getY(), 2.8f, 1e-3f);
    EXPECT_NEAR (dice.getBottom(), 37.2f, 1e-3f);

    const auto arrow = KVPresetTagComboLAF::arrowArea (100.0f, 40.0f, 0.0f, 40.0f);
    EXPECT_NEAR (arrow.getX(), 82.8f, 1e-3f);
    EXPECT_NEAR (arrow.getWidth(), 6.4f, 1e-3f);
}

TEST (KVLibraryPanel, HeadersAndButtonsPaintTheirStates)
{
    NEEDS_STORAGE();
    LibraryPage page;
    auto& presetsHeader = page.panel->getHeader (KVLibraryPanel::presets);
    auto& samplesHeader = page.panel->getHeader (KVLibraryPanel::samples);
    // The colours compared below depend on these states, so the test stops if they differ.
    ASSERT_TRUE (presetsHeader.getToggleState());
    ASSERT_FALSE (samplesHeader.getToggleState());

    const auto shown = KVTest::snapshot (presetsHeader);
    const auto other = KVTest::snapshot (samplesHeader);
    const auto area = presetsHeader.getLocalBounds();
    // A third of the area is enough to tell the background colour while leaving room for the
    // header's text and other drawing.
    EXPECT_GT (KVTest::countColour (shown, KVColours::controlActive, area), area.getWidth() * area.getHeight() / 3);
    EXPECT_GT (KVTest::countColour (other, KVColours::controlHeader, area), area.getWidth() * area.getHeight() / 3);

    // Held down, the dice box of "Randomize All" turns red.
    KVLibraryPanel::RandomizeButton button;
    button.setBounds (0, 0, 200, 40);
    // The image starts out cleared, so the colours read below come from the painting alone.
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    // Painted directly as not hovered but held down, with no real mouse press.
    button.paintButton (g, false, true);
    // The dice box of a 200 by 40 button starts at 134.8, 2.8, so (137, 5) is just inside it,
    // while (60, 2) is on the rest of the button, which keeps its usual colour.
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (137, 5), KVColours::controlRed));
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (60, 2), KVColours::controlExtra));
}
} // namespace
