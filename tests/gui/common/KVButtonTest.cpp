/*
 * Checks the two button classes by their geometry, painted pixels and callback order. Tables of
 * cases set a style on a fresh button, then compare the rectangle it reports or the colour of
 * sampled pixels. Pixel tests paint into an image, either directly through paintShape or through a
 * snapshot of the whole component. The mouse tests run once for the text button and once for the
 * drawable button; their fixture writes callbacks into one shared log, so a single string
 * comparison checks both which callbacks ran and their order.
 */
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVTextButton.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/gui/support/ScopedTestImage.h"

#include <gtest/gtest.h>

namespace
{
// The colours all differ, so a sampled pixel tells which style field was painted.
const juce::Colour shapeC (0xff102030), onC (0xff405060), pressedC (0xff708090), disabledC (0xffa0b0c0),
    backC (0xff010101);

// ---- Shape geometry -----------------------------------------------------------------------------

struct ShapeCase
{
    const char* name;
    int width, height;
    // Changes the button's own default style, so a row names just the fields it is about.
    std::function<void (KVButton::ShapeStyle&)> set;
    juce::Rectangle<float> area;
};

TEST (KVButton, ShapeAreaFollowsMarginsTrimsAndSquare)
{
    // Margins are percentages of the height, even across the width: marginX 20 on a height of 50
    // takes 10 px from the left and right, leaving 180 of 200. A marginY of 70 takes 35 px from
    // the top and would leave less than nothing, so the expected height stops at 0 while y stays
    // 35.
    const ShapeCase cases[] = {
        { "plain", 200, 50, [] (KVButton::ShapeStyle&) {}, { 0, 0, 200, 50 } },
        { "square", 200, 50, [] (KVButton::ShapeStyle& b) { b.square = true; }, { 75, 0, 50, 50 } },
        { "marginX from the height", 200, 50, [] (KVButton::ShapeStyle& b) { b.marginX = 20; }, { 10, 0, 180, 50 } },
        { "marginY half", 200, 50, [] (KVButton::ShapeStyle& b) { b.marginY = 50; }, { 0, 25, 200, 0 } },
        { "marginY beyond half", 200, 50, [] (KVButton::ShapeStyle& b) { b.marginY = 70; }, { 0, 35, 200, 0 } },
        { "trims",
          200,
          50,
          [] (KVButton::ShapeStyle& b)
          {
              b.trimLeft = 5;
              b.trimTop = 3;
              b.trimRight = 7;
              b.trimBottom = 2;
          },
          { 5, 3, 188, 45 } },
        { "trims larger than the area",
          20,
          10,
          [] (KVButton::ShapeStyle& b)
          {
              // Together the trims take 30 px from a width of 20. The left trim still moves the
              // area to x = 15, and the width is held at 0 instead of turning negative.
              b.trimLeft = 15;
              b.trimRight = 15;
          },
          { 15, 0, 0, 10 } },
        { "margins then square",
          200,
          50,
          [] (KVButton::ShapeStyle& b)
          {
              // The order matters here: the margins first reduce the height from 50 to 40, then
              // the square takes that 40 as its side and is centred at (200 - 40) / 2 = 80.
              // Squaring first would start from a side of 50.
              b.marginY = 10;
              b.square = true;
          },
          { 80, 5, 40, 40 } },
    };
    for (const auto& c : cases)
    {
        KVTextButton button (juce::Colours::transparentBlack);
        auto style = button.getShapeStyle();
        c.set (style);
        button.setShapeStyle (style);
        EXPECT_EQ (button.getShapeArea (c.width, c.height), c.area) << c.name;
    }
}

// ---- Shape colours by state ---------------------------------------------------------------------

struct StateCase
{
    const char* name;
    // With opaqueExtras false, the disabled and pressed colours stay at the transparent default,
    // and the expected colour falls back to the one for the toggle state.
    bool disabled, toggled, pressed, clickTogglesState, opaqueExtras;
    // Above 0, the on colour is expected just in the middle of the shape while the edge keeps the
    // shape colour, and being disabled does not change that. At 0 the whole shape takes one
    // colour.
    float innerSize;
    juce::Colour centre, edge;
};

TEST (KVButton, ShapeColourFollowsTheState)
{
    const StateCase cases[] = {
        { "normal", false, false, false, false, true, 0, shapeC, shapeC },
        { "toggled", false, true, false, false, true, 0, onC, onC },
        { "pressed", false, false, true, false, true, 0, pressedC, pressedC },
        { "pressed, default colours", false, false, true, false, false, 0, shapeC, shapeC },
        { "pressed while clicking toggles", false, false, true, true, true, 0, shapeC, shapeC },
        { "disabled", true, true, false, false, true, 0, disabledC, disabledC },
        { "disabled, default colours", true, false, false, false, false, 0, shapeC, shapeC },
        { "disabled and toggled, default colours", true, true, false, false, false, 0, onC, onC },
        { "indicator", false, true, false, false, true, 20, onC, shapeC },
        { "indicator while disabled", true, true, false, false, true, 20, onC, shapeC },
    };
    for (const auto& c : cases)
    {
        KVTextButton button (backC);
        // A corner size of 0 keeps the corners square, so the edge sample at (2, 2) lies within
        // the shape instead of in a rounded-off corner.
        button.setShapeStyle ({ .shape = true,
                                .innerSize = c.innerSize,
                                .cornerSize = 0,
                                .shapeColour = shapeC,
                                .onColour = onC,
                                .disabledColour = c.opaqueExtras ? disabledC : juce::Colour(),
                                .pressedColour = c.opaqueExtras ? pressedC : juce::Colour() });
        button.setClickingTogglesState (c.clickTogglesState);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setEnabled (!c.disabled);
        button.setSize (100, 50);

        juce::Image image (juce::Image::ARGB, 100, 50, true);
        juce::Graphics g (image);
        // The pressed flag is passed in directly, with no mouse involved. It is false for the row
        // where clicking toggles, so that row expects the normal shape colour.
        button.paintShape (&button, g, c.pressed && !c.clickTogglesState);
        EXPECT_TRUE (KVTest::isNear (image.getPixelAt (50, 25), c.centre)) << c.name;
        EXPECT_TRUE (KVTest::isNear (image.getPixelAt (2, 2), c.edge)) << c.name;
    }
}

TEST (KVButton, ATransparentButtonWithoutShapePaintsOnlyItsText)
{
    KVTextButton button (juce::Colours::transparentBlack);
    button.setButtonText ("GO");
    button.setSize (100, 40);
    EXPECT_FALSE (button.isOpaque());
    const auto shot = KVTest::snapshot (button);
    // A corner pixel with no alpha shows that no background was filled; the grey count below shows
    // that the text was still drawn.
    EXPECT_EQ (shot.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_GT (KVTest::countColour (shot, KVColours::textGrey, shot.getBounds(), 0), 0);

    KVTextButton opaque (backC);
    EXPECT_TRUE (opaque.isOpaque());
}

TEST (KVButton, OutlineIsDrawnInsideTheShape)
{
    KVTextButton button (backC);
    button.setShapeStyle ({ .shape = true,
                            .outline = true,
                            .cornerSize = 0,
                            .outlineSize = 10, // 5 px wide on a 50 px shape, inset by 2.5
                            .shapeColour = shapeC,
                            .outlineColour = onC });
    button.setSize (100, 50);
    const auto shot = KVTest::snapshotAndSave (button, "button-outline");
    // Going down the middle column, row 0 is outside the outline, row 3 is on it and row 25 is
    // back in the fill.
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (50, 0), shapeC, 40));
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (50, 3), onC));
    EXPECT_TRUE (KVTest::isNear (shot.getPixelAt (50, 25), shapeC));
}

// ---- Image placement of the drawable button ------------------------------------------------------

struct ImageCase
{
    const char* name;
    int width, height;
    juce::String label;
    juce::Justification placement;
    int offsetX, offsetY, margin;
    juce::Rectangle<float> bounds;
};

TEST (KVDrawableButton, ImageBoundsFollowMarginLabelPlacementAndOffset)
{
    // The margin is a percentage of the height: 30 on a height of 40 leaves 12 px above and below,
    // so the image is 16 px square and centres at (120 - 16) / 2 = 52. A label moves it left to
    // 42. In the offset row the centred position (42, 12) becomes (52, 2), as -25 lifts the image
    // by a quarter of the height. A margin of 60 gives an empty size at (24, 24), and a right
    // placement gives an empty rectangle.
    const ImageCase cases[] = {
        { "label", 120, 40, "SAMPLE", juce::Justification::centred, 0, 0, 30, { 42, 12, 16, 16 } },
        { "centred", 120, 40, {}, juce::Justification::centred, 0, 0, 30, { 52, 12, 16, 16 } },
        { "left", 120, 40, {}, juce::Justification::left, 0, 0, 30, { 0, 12, 16, 16 } },
        { "offset", 100, 40, {}, juce::Justification::centred, 10, -25, 30, { 52, 2, 16, 16 } },
        { "no margin", 40, 40, {}, juce::Justification::centred, 0, 0, 0, { 0, 0, 40, 40 } },
        { "margin past half", 40, 40, {}, juce::Justification::centred, 0, 0, 60, { 24, 24, 0, 0 } },
        { "other placement", 120, 40, {}, juce::Justification::right, 0, 0, 30, {} },
    };
    for (const auto& c : cases)
    {
        KVDrawableButton button (juce::Colours::transparentBlack);
        button.setLabel (c.label);
        button.setImageStyle (
            { .margin = c.margin, .offsetX = c.offsetX, .offsetY = c.offsetY, .placement = c.placement });
        button.setSize (c.width, c.height);
        EXPECT_EQ (button.getImageBounds(), c.bounds) << c.name;
    }
}

TEST (KVDrawableButton, TheImageIsDrawnIntoItsBoundsWithTheLabelBeside)
{
    const juce::Colour marker (0xff00ff00);
    // Declared before the button, so it is destroyed after the button that was given its image.
    ScopedTestImage image ("test_square", marker);
    KVDefaultLAF laf;
    KVDrawableButton button (KVColours::editorBackground);
    button.setLookAndFeel (&laf);
    button.setLabel ("ALL");
    button.setImages (image.get());
    button.setSize (120, 40);

    // At a scale of 4 the bounds from the label row above, (42, 12, 16, 16), are expected at four
    // times their values. The label area starts at 36 x 4 = 144 and is 84 x 4 = 336 px wide.
    const auto shot = KVTest::snapshotAndSave (button, "drawable-button-label", 4.0f);
    const auto drawn = KVTest::boundsOfColour (shot, marker, 40);
    EXPECT_NEAR (drawn.getX(), 42 * 4, 1);
    EXPECT_NEAR (drawn.getY(), 12 * 4, 1);
    EXPECT_NEAR (drawn.getWidth(), 16 * 4, 2);
    EXPECT_NEAR (drawn.getHeight(), 16 * 4, 2);
    // The label sits right of 30 % of the width, grey while off, accent red while on.
    EXPECT_GT (KVTest::countColour (shot, KVColours::textGrey, { 36 * 4, 0, 84 * 4, 160 }, 0), 0);
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = KVTest::snapshot (button, 4.0f);
    EXPECT_GT (KVTest::countColour (on, KVColours::textActive, { 36 * 4, 0, 84 * 4, 160 }, 0), 0);
    // Finding no grey shows that the on colour replaces the off colour rather than being drawn
    // over part of it.
    EXPECT_EQ (KVTest::countColour (on, KVColours::textGrey, { 36 * 4, 0, 84 * 4, 160 }, 0), 0);
    button.setLookAndFeel (nullptr);
}

// ---- Press and release --------------------------------------------------------------------------

template<typename ButtonType>
class KVButtonMouse : public ::testing::Test
{
protected:
    ButtonType button{ juce::Colours::transparentBlack };
    // Callback names in the order they ran. A drag also records its x position.
    juce::StringArray log;

    void SetUp() override
    {
        button.setSize (100, 40);
        button.setVisible (true);
        button.onClick = [this] { log.add ("click"); };
        button.onMouseDown = [this] { log.add ("down"); };
        button.onMouseUp = [this] { log.add ("up"); };
        button.onMouseDrag = [this] (const juce::MouseEvent& e) { log.add ("drag " + juce::String (e.x)); };
        button.onMouseDoubleClick = [this] { log.add ("double"); };
    }
};

using ButtonTypes = ::testing::Types<KVTextButton, KVDrawableButton>;
// Instantiates the typed tests below for both button classes, so the two must keep the same
// callback order.
TYPED_TEST_SUITE (KVButtonMouse, ButtonTypes);

TYPED_TEST (KVButtonMouse, FiresOnMouseDownByDefault)
{
    KVTest::Mouse::press (this->button, { 50, 20 });
    // The click comes before the mouse-down callback within the same press. The release then adds
    // "up" without a second click.
    EXPECT_EQ (this->log.joinIntoString (","), "click,down");
    KVTest::Mouse::drag (this->button, { 50, 20 }, { 70, 20 });
    KVTest::Mouse::release (this->button, { 70, 20 });
    EXPECT_EQ (this->log.joinIntoString (","), "click,down,drag 70,up");
}

TYPED_TEST (KVButtonMouse, OwnersSwitchToFiringOnRelease)
{
    // Moves the click from the press to the release, where it still runs ahead of the mouse-up
    // callback.
    this->button.setTriggeredOnMouseDown (false);
    KVTest::Mouse::press (this->button, { 50, 20 });
    EXPECT_EQ (this->log.joinIntoString (","), "down");
    KVTest::Mouse::release (this->button, { 50, 20 });
    EXPECT_EQ (this->log.joinIntoString (","), "down,click,up");
}

TYPED_TEST (KVButtonMouse, ADoubleClickCallsItsCallbackOnce)
{
    KVTest::Mouse::doubleClick (this->button, { 50, 20 });
    // Both presses of a double click also count as ordinary clicks, so an onClick handler runs
    // twice before onMouseDoubleClick runs once, after the second release.
    EXPECT_EQ (this->log.joinIntoString (","), "click,down,up,click,down,up,double");
}

TYPED_TEST (KVButtonMouse, AClickThatDeletesTheButtonIsSafe)
{
    auto owned = std::make_unique<TypeParam> (juce::Colours::transparentBlack);
    owned->setSize (100, 40);
    owned->setVisible (true);
    bool downAfterDeletion = false;
    // The button triggers on mouse-down by default, so this destroys it in the middle of its own
    // press. The mouse-down callback would normally follow the click and must now be skipped. The
    // flag is a local variable, so it can still be read once the button is gone.
    owned->onClick = [&] { owned.reset(); };
    owned->onMouseDown = [&] { downAfterDeletion = true; };
    KVTest::Mouse::press (*owned, { 50, 20 });
    EXPECT_EQ (owned, nullptr);
    EXPECT_FALSE (downAfterDeletion);
}

TEST (KVTextButton, PressedTextColourOnlyWhileHeldAndNotToggling)
{
    KVTextButton button (backC);
    button.setButtonText ("GO");
    button.setSize (100, 40);
    button.setVisible (true);
    // Firing on release keeps the toggle state off while the button is held. Otherwise the second
    // half of the test would already see the toggled colour during the press.
    button.setTriggeredOnMouseDown (false);
    const auto activeText = [&]
    {
        const auto shot = KVTest::snapshot (button);
        return KVTest::countColour (shot, KVColours::textActive, shot.getBounds(), 0);
    };
    EXPECT_EQ (activeText(), 0);
    KVTest::Mouse::press (button, { 50, 20 });
    EXPECT_GT (activeText(), 0);
    KVTest::Mouse::release (button, { 50, 20 });

    button.setClickingTogglesState (true);
    // Sets a known off state without sending a notification, so the next click toggles the button
    // on.
    button.setToggleState (false, juce::dontSendNotification);
    KVTest::Mouse::press (button, { 50, 20 });
    EXPECT_EQ (activeText(), 0);
    KVTest::Mouse::release (button, { 50, 20 });
    EXPECT_GT (activeText(), 0); // toggled on by the click

    button.setToggleState (false, juce::dontSendNotification);
    // The toggle state is off here, so the text is expected in the dark disabled colour with the
    // toggled text set but not active.
    button.setToggledText ("ON");
    button.setEnabled (false);
    const auto shot = KVTest::snapshotAndSave (button, "text-button-disabled", 4.0f);
    EXPECT_GT (KVTest::countColour (shot, KVColours::textDark, shot.getBounds(), 0), 0);
}
} // namespace
