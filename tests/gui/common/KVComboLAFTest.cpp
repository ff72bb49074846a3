/*
 * Checks how the combo box look-and-feel lays out and paints the box, its arrow and its popup
 * menu. The parameterised fixture attaches it to a real box and compares the arrow area and label
 * with a table, then finds the arrow again in an enlarged snapshot. A marker-coloured image stands
 * in for the arrow artwork, which lets its position be read from the pixels. The menu tests call
 * the drawing and sizing methods directly, without opening a menu.
 */
#include "gui/common/KVComboLAF.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/gui/support/ScopedTestImage.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour marker (0xff00ff00);

struct BoxCase
{
    // The sizes inside the box follow its height: going from 30 to 60 doubles the arrow width from
    // 7.8 to 15.6 and the font height from 9.9 to 19.8, which is 33 % of the box height.
    int width, height;
    juce::Rectangle<float> arrow;
    juce::Rectangle<int> label;
    float fontHeight;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// BoxCase. Failures then show a size such as 200x30 instead of raw bytes.
void PrintTo (const BoxCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height;
}

class KVComboLAFBox : public ::testing::TestWithParam<BoxCase>
{
protected:
    KVComboLAF laf;
    juce::ComboBox box;

    void SetUp() override
    {
        box.setLookAndFeel (&laf);
        box.addItem ("FIRST", 1);
        box.setSelectedId (1);
        box.setSize (GetParam().width, GetParam().height);
    }
    // Detaches the look-and-feel while both members still exist, as JUCE expects no component to
    // refer to one that is being destroyed.
    void TearDown() override { box.setLookAndFeel (nullptr); }

    // The combo box keeps its label private, so it is looked up among the children. It throws when
    // there is none, since a reference cannot be empty.
    juce::Label& label()
    {
        for (auto* child : box.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                return *l;
        throw std::runtime_error ("no label");
    }
};

TEST_P (KVComboLAFBox, ArrowAndLabelFollowTheBoxHeight)
{
    const auto& c = GetParam();
    const auto arrow = KVComboLAF::getArrowArea (c.width, c.height);
    EXPECT_NEAR (arrow.getX(), c.arrow.getX(), 1e-4);
    EXPECT_NEAR (arrow.getWidth(), c.arrow.getWidth(), 1e-4);
    EXPECT_NEAR (arrow.getHeight(), c.arrow.getHeight(), 1e-4);
    EXPECT_EQ (label().getBounds(), c.label);
    EXPECT_NEAR (label().getFont().getHeight(), c.fontHeight, 1e-4);
    EXPECT_EQ (label().getJustificationType(), juce::Justification::centred);

    // Drawn at ten times the size, the arrow image lands in the arrow area, fitted and centred.
    ScopedTestImage image ("pointer_down_off", marker);
    const auto shot =
        KVTest::snapshotAndSave (box, "combo-" + juce::String (c.width) + "x" + juce::String (c.height), 10.0f);
    const auto drawn = KVTest::boundsOfColour (shot, marker, 40);
    // The image is square, so the shorter side of the arrow area limits it. For the 200x30 box
    // that is 7.8 x 10 = 78 px, centred in a height of 300, which puts it at rows 111 to 189.
    const auto side = juce::jmin (c.arrow.getWidth(), c.arrow.getHeight()) * 10.0f;
    // The 20x30 box has no room for an arrow: its area is 0 wide, so nothing may be drawn and
    // there is no position to compare.
    if (side < 1.0f)
    {
        EXPECT_TRUE (drawn.isEmpty());
        return;
    }
    const auto expected = (c.arrow * 10.0f).withSizeKeepingCentre (side, side);
    EXPECT_NEAR (drawn.getX(), expected.getX(), 1.0);
    EXPECT_NEAR (drawn.getRight(), expected.getRight(), 1.0);
    EXPECT_NEAR (drawn.getY(), expected.getY(), 1.0);
    EXPECT_NEAR (drawn.getBottom(), expected.getBottom(), 1.0);
    // The body around it is filled in the box colour.
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (20, shot.getHeight() / 2), KVColours::controlMid));
}

// The last argument names each case by its size. GoogleTest needs these names to be unique and
// made of letters, digits or underscores, hence the "x" between the numbers.
INSTANTIATE_TEST_SUITE_P (Boxes, KVComboLAFBox,
                          ::testing::Values (BoxCase{ 200, 30, { 179.6f, 0, 7.8f, 30 }, { 10, 0, 168, 30 }, 9.9f },
                                             BoxCase{ 20, 30, { 12.6f, 0, 0, 30 }, { 10, 0, 0, 30 }, 9.9f },
                                             BoxCase{ 300, 60, { 259.2f, 0, 15.6f, 60 }, { 21, 0, 234, 60 }, 19.8f }),
                          [] (const auto& info)
                          { return std::to_string (info.param.width) + "x" + std::to_string (info.param.height); });

TEST (KVComboLAF, ATransparentBoxDrawsOnlyItsArrow)
{
    KVComboLAF laf;
    laf.setBoxStyle ({ .boxColour = juce::Colours::transparentBlack });
    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.setSize (200, 30);
    ScopedTestImage image ("pointer_down_off", marker);
    const auto shot = KVTest::snapshot (box);
    EXPECT_EQ (KVTest::countColour (shot, KVColours::controlMid, shot.getBounds()), 0);
    EXPECT_GT (KVTest::countColour (shot, marker, shot.getBounds(), 40), 0);

    // This is a whole new style, so the transparent colour has to be given again; a field left out
    // would go back to its default.
    laf.setBoxStyle ({ .boxColour = juce::Colours::transparentBlack, .showArrow = false });
    EXPECT_EQ (KVTest::countColour (KVTest::snapshot (box), marker, shot.getBounds(), 40), 0);
    box.setLookAndFeel (nullptr);
}

TEST (KVComboLAF, MenuItemsAreSizedFromTheBoxTheMenuOpensFrom)
{
    KVComboLAF laf;
    juce::ComboBox box;
    box.setSize (200, 30);
    const auto options = juce::PopupMenu::Options().withTargetComponent (&box);
    int w = 0, h = 0;
    // The fourth and fifth arguments are outputs. With a standard height of 20 the item is as wide
    // as the box, and its height of 34.5 is cut to 34.
    laf.getIdealPopupMenuItemSizeWithOptions ("ITEM", false, 20, w, h, options);
    EXPECT_EQ (w, 200);
    EXPECT_EQ (h, 34); // 30 x 115 %
    // A standard height of -1 means that none is given. The expected item is smaller, and 27.6 is
    // cut to 27.
    laf.getIdealPopupMenuItemSizeWithOptions ("ITEM", false, -1, w, h, options);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (h, 27); // 30 x 0.8 x 115 %
    laf.getIdealPopupMenuItemSizeWithOptions ("", true, 20, w, h, options);
    EXPECT_EQ (h, 34); // separators like items
    EXPECT_EQ (laf.getPopupMenuBorderSize(), 0);
}

TEST (KVComboLAF, MenuItemsDrawHighlightAndSeparatorBands)
{
    KVComboLAF laf;
    juce::Image image (juce::Image::ARGB, 100, 40, true);
    juce::Graphics g (image);
    juce::PopupMenu::Item item ("ITEM");
    laf.drawPopupMenuBackground (g, 100, 40);
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (50, 20), KVColours::controlMid));

    // Painted over the background from above, so the untouched corner pixel can prove that the
    // highlight is inset.
    laf.drawPopupMenuItemWithOptions (g, { 0, 0, 100, 40 }, true, item, {});
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (2, 2), KVColours::controlDark)); // highlight inside 1 pixel
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (0, 0), KVColours::controlMid));  // the border stays

    // A fresh transparent image holds nothing but the separator, so the bounds found below are
    // those of its band.
    juce::Image separatorImage (juce::Image::ARGB, 100, 40, true);
    juce::Graphics gs (separatorImage);
    juce::PopupMenu::Item separator;
    separator.isSeparator = true;
    laf.drawPopupMenuItemWithOptions (gs, { 0, 0, 100, 40 }, false, separator, {});
    // s = 13: the band covers rows 14 to 25.
    EXPECT_EQ (KVTest::boundsOfColour (separatorImage, KVColours::controlDark, 0),
               juce::Rectangle<int> (1, 14, 98, 12));
}
TEST (KVComboLAF, MenuItemTextIsSizedFromTheBoxElseFromTheItem)
{
    // A 40-pixel item: 9.9 px text when the menu opens from a 30-pixel box, 18 px without a box.
    KVComboLAF laf;
    juce::ComboBox box;
    box.setSize (200, 30);
    // Measures the drawn text by its pixels. Each call uses a new image, so earlier text cannot
    // enlarge the bounds, and the capitals "HIT" have no descenders.
    const auto textHeight = [&] (const juce::PopupMenu::Options& options)
    {
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (image);
        laf.drawPopupMenuItemWithOptions (g, { 0, 0, 200, 40 }, false, juce::PopupMenu::Item ("HIT"), options);
        return KVTest::boundsOfColour (image, KVColours::textWhite, 60).getHeight();
    };
    const auto fromBox = textHeight (juce::PopupMenu::Options().withTargetComponent (&box));
    const auto fromItem = textHeight ({});
    // 9.9 x 0.72 is about 7.1 px and 18 x 0.72 about 13 px, so a tolerance of 2 still keeps the
    // two results apart.
    EXPECT_NEAR (fromBox, 9.9 * 0.72, 2.0); // capital height of the font
    EXPECT_NEAR (fromItem, 18.0 * 0.72, 2.0);

    juce::PopupMenu::Item ticked ("HIT");
    ticked.isTicked = true;
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    laf.drawPopupMenuItemWithOptions (g, { 0, 0, 200, 40 }, false, ticked, {});
    EXPECT_FALSE (KVTest::boundsOfColour (image, KVColours::textActive, 60).isEmpty());
}
} // namespace
