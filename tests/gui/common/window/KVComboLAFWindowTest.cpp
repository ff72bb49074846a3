/*
 * Opens a combo box in a real window and compares snapshots before and after, telling the two
 * arrow images apart by their solid test colours.
 */
#include "gui/common/KVComboLAF.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/gui/support/ScopedTestImage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST (KVComboLAFWindow, AnOpenBoxShowsTheOnArrowAndSquareBottomCorners)
{
    const juce::Colour off (0xff00ff00), on (0xffff00ff);
    ScopedTestImage offImage ("pointer_down_off", off), onImage ("pointer_down_on", on);
    KVComboLAF laf;
    juce::Component content;
    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.addItem ("FIRST", 1);
    box.addItem ("SECOND", 2);
    content.addAndMakeVisible (box);
    box.setBounds (20, 20, 200, 30);
    KVTest::DesktopWindow window (content, { 100, 100, 400, 300 });
    ASSERT_TRUE (window.waitUntilShowing());

    auto closed = KVTest::snapshot (box, 4.0f);
    EXPECT_GT (KVTest::countColour (closed, off, closed.getBounds(), 40), 0);
    // The bottom left pixel tells round from square: a round corner leaves it without the body
    // colour, a square one fills it. The same pixel is tested again once the popup is open. At
    // four times the size, a corner is large enough for a single pixel to decide.
    EXPECT_FALSE (KVTest::isNear (closed.getPixelAt (0, closed.getHeight() - 1), KVColours::controlMid, 10));

    box.showPopup();
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return box.isPopupActive(); }));
    auto open = KVTest::snapshotAndSave (box, "combo-open", 4.0f);
    EXPECT_GT (KVTest::countColour (open, on, open.getBounds(), 40), 0);
    EXPECT_EQ (KVTest::countColour (open, off, open.getBounds(), 40), 0);
    EXPECT_TRUE (KVTest::isNear (open.getPixelAt (0, open.getHeight() - 1), KVColours::controlMid, 10));
    EXPECT_FALSE (KVTest::isNear (open.getPixelAt (0, 0), KVColours::controlMid, 10)); // the top stays round

    // The popup is closed before the look-and-feel is detached and destroyed.
    box.hidePopup();
    KVTest::runMessageLoopUntil ([&] { return !box.isPopupActive(); });
    box.setLookAndFeel (nullptr);
}
} // namespace
