/*
 * Checks the editor's information page by driving it with simulated mouse clicks and by sampling
 * pixels of its painted snapshots. InfoPage puts a fresh KVInfoPanel inside a parent, swaps its
 * launcher for one that records addresses, and counts the clicks that reach the page itself, so a
 * test can tell a click taken by a control from one that falls through. The layouts table holds
 * the expected bounds at two page sizes and feeds both the layout test and the snapshot test.
 * Several other tests use fixed points that fit only the default 1066 x 758 page.
 */
#include "gui/editor/KVInfoPanel.h"
#include "gui/common/KVDefaultLAF.h"
#include "gui/common/KVFonts.h"
#include "shared/KVColours.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
using Rect = juce::Rectangle<int>;

/** The page as the editor holds it: inside a parent that carries the editor's look-and-feel, with
    every address it opens recorded instead of launched. */
struct InfoPage : juce::Button::Listener
{
    explicit InfoPage (int w = 1066, int h = 758)
    {
        // Set before the page is added, so the page already finds this look-and-feel through its
        // parent when it joins.
        parent.setLookAndFeel (&lookAndFeel);
        parent.setBounds (0, 0, w, h);
        parent.addAndMakeVisible (page);
        page.setBounds (0, 0, w, h);
        page.setLauncher (
            [this] (const juce::URL& url)
            {
                // toString (true) keeps any query parameters, so a difference there would also
                // fail the comparison with the expected address.
                opened.push_back (url.toString (true));
                return true;
            });
        // The page is itself a button, so its clicks are counted twice over: here through onClick
        // and in buttonClicked through the listener.
        page.onClick = [this] { ++pageClicks; };
        page.addListener (this);
    }
    ~InfoPage() override
    {
        // Both links are undone while all members are still alive: the page drops its pointer to
        // this listener, and the parent lets go of the look-and-feel.
        page.removeListener (this);
        parent.setLookAndFeel (nullptr);
    }

    void buttonClicked (juce::Button* b) override { listenerClicks += b == &page ? 1 : 0; }

    /** Clicks whatever the page shows at `at`, as a person's click reaches it. */
    juce::Component* clickAt (juce::Point<int> at) { return KVTest::Mouse::clickAt (page, at); }

    std::vector<Rect> tileBounds() const
    {
        std::vector<Rect> r;
        for (auto& tile : page.linkButtons)
            r.push_back (tile->getBounds());
        return r;
    }

    // Members are destroyed in reverse order, so the look-and-feel outlives the parent and the
    // page, and the page removes itself from a parent that still exists.
    KVDefaultLAF lookAndFeel;
    juce::Component parent;
    KVInfoPanel page;
    std::vector<juce::String> opened;
    int pageClicks = 0, listenerClicks = 0;
};

// Expected bounds for one page size, in the page's own coordinates. buttonInfo and buttonLicenses
// are the same toggle button in the two views: at 1066 x 758 it moves from y 530 (70% of the
// height, rounded down) to y 697 (92%).
struct Layout
{
    int w, h;
    Rect text, buttonInfo, buttonLicenses, logo;
    std::vector<Rect> tiles;
};

// Worked out by hand from the page's percentages: the editor's default page and a small one.
const std::vector<Layout> layouts{
    { 1066,
      758,
      { 53, 68, 960, 615 },
      { 373, 530, 319, 30 },
      { 373, 697, 319, 30 },
      { 319, 598, 428, 159 },
      { { 55, 281, 156, 152 },
        { 215, 281, 156, 152 },
        { 375, 281, 156, 152 },
        { 535, 281, 156, 152 },
        { 695, 281, 156, 152 },
        { 855, 281, 156, 152 } } },
    { 800,
      568,
      { 40, 51, 720, 461 },
      { 280, 397, 240, 22 },
      { 280, 522, 240, 22 },
      { 240, 448, 320, 119 },
      { { 41, 210, 118, 114 },
        { 161, 210, 118, 114 },
        { 281, 210, 118, 114 },
        { 401, 210, 118, 114 },
        { 521, 210, 118, 114 },
        { 641, 210, 118, 114 } } },
};

TEST (KVInfoPanel, LaysItsChildrenOutByThePagePercentages)
{
    // The information view is checked first, because a new page starts in it; the toggle then
    // brings up the licences for the second half.
    for (const auto& l : layouts)
    {
        SCOPED_TRACE (juce::String (l.w) + " x " + juce::String (l.h));
        InfoPage p (l.w, l.h);
        EXPECT_EQ (p.tileBounds(), l.tiles);
        EXPECT_EQ (p.page.logoButton->getBounds(), l.logo);
        EXPECT_EQ (p.page.licenseButton.getBounds(), l.buttonInfo);
        EXPECT_EQ (p.page.licenseText.getBounds(), l.text);

        // triggerClick only posts a message, so the view has not changed when it returns. The
        // message loop has to run until the page reports the licences, or the bounds below would
        // still be those of the first view.
        p.page.licenseButton.triggerClick();
        KVTest::runMessageLoopUntil ([&] { return p.page.isShowingLicenses(); });
        EXPECT_EQ (p.page.licenseButton.getBounds(), l.buttonLicenses);
        // The text keeps the same bounds in both views; only the button moves.
        EXPECT_EQ (p.page.licenseText.getBounds(), l.text);
    }
}

TEST (KVInfoPanel, EachTileOpensItsAddressAndLeavesThePageOpen)
{
    // In the order of linkButtons, which the loop indexes directly. Manual and Support share an
    // address, so only the label check tells those two apart.
    const std::vector<std::pair<juce::String, juce::String>> expected{
        { "Manual", "https://zentrova.example/help/tavorin" },  { "Videos", "https://zentrova.example/videos" },
        { "Support", "https://zentrova.example/help/tavorin" }, { "Website", "https://zentrova.example/" },
        { "Forum", "https://zentrova.example/forum" },          { "Join Us", "https://zentrova.example/newsletter" },
    };
    InfoPage p;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto& tile = *p.page.linkButtons[i];
        EXPECT_EQ (tile.label, expected[i].first);
        EXPECT_EQ (p.clickAt (tile.getBounds().getCentre()), &tile);
        // Exactly one address per click. It is an ASSERT because back() on an empty vector would
        // be undefined.
        ASSERT_EQ (p.opened.size(), i + 1);
        EXPECT_EQ (p.opened.back(), expected[i].second);
    }
    // A tile's click must not reach the page as well, neither through onClick nor through the
    // listener.
    EXPECT_EQ (p.pageClicks, 0);
    EXPECT_EQ (p.listenerClicks, 0);
}

TEST (KVInfoPanel, ATileWithoutAnAddressDoesNothing)
{
    // The tile stands alone here, with an empty URL and null for its last two arguments. Its
    // launcher counts calls, so zero launches shows that the click stopped before reaching it.
    int launches = 0;
    KVInfoPanel::KVHyperlinkButton tile ("Empty", juce::URL(), nullptr, nullptr);
    tile.launcher = [&] (const juce::URL&) { return ++launches > 0; };
    tile.setBounds (0, 0, 100, 100);
    // JUCE components start out hidden, so the tile is shown before it is clicked.
    tile.setVisible (true);
    KVTest::Mouse::centreClick (tile);
    EXPECT_EQ (launches, 0);
}

TEST (KVInfoPanel, TheLogoOpensTheWebSiteWhereItIsDrawnAndNowhereElse)
{
    // The logo's box covers x 319 to 746 and y 598 to 756. Its centre (533, 677) hits the logo,
    // while y 606 and y 720 are inside the box yet must hit the page, so bounds alone cannot
    // decide the hit.
    InfoPage p;
    const auto logo = p.page.logoButton->getBounds();
    EXPECT_EQ (p.clickAt (logo.getCentre()), p.page.logoButton.get());
    EXPECT_EQ (p.opened, std::vector<juce::String>{ "https://zentrova.example/" });

    // The logo's box reaches over the development credit and the rights notice: those are page.
    EXPECT_EQ (p.clickAt ({ 533, 606 }), &p.page);
    EXPECT_EQ (p.clickAt ({ 533, 720 }), &p.page);
    EXPECT_EQ (p.opened.size(), 1u);
    EXPECT_EQ (p.pageClicks, 2);
}

TEST (KVInfoPanel, AClickOutsideItsControlsIsAClickOnThePage)
{
    // The spots depend on the default size. For example, the first tile ends at x 211 and the
    // second starts at x 215, so x 213 falls in the gap of four pixels between them.
    InfoPage p;
    // Heading, introduction, between two tiles, the stretcher's credit, an empty corner.
    const std::vector<juce::Point<int>> spots{ { 533, 50 }, { 533, 200 }, { 213, 350 }, { 533, 490 }, { 5, 750 } };
    for (const auto at : spots)
        EXPECT_EQ (p.clickAt (at), &p.page) << at.toString();
    EXPECT_EQ (p.pageClicks, (int)spots.size());
    EXPECT_EQ (p.listenerClicks, (int)spots.size());
    EXPECT_TRUE (p.opened.empty());
}

TEST (KVInfoPanel, TheToggleSwitchesBetweenTheInformationAndTheLicences)
{
    InfoPage p;
    auto& page = p.page;
    // Checks all that differs between the two views at once. isVisible() reads each component's
    // own flag, so it does not depend on whether the parent is shown.
    const auto expectInformation = [&] (bool information)
    {
        EXPECT_EQ (page.isShowingLicenses(), !information);
        for (auto& tile : page.linkButtons)
            EXPECT_EQ (tile->isVisible(), information);
        EXPECT_EQ (page.logoButton->isVisible(), information);
        EXPECT_EQ (page.licenseText.isVisible(), !information);
        EXPECT_EQ (page.licenseButton.getButtonText(), information ? "View licenses" : "Back to Info");
    };
    expectInformation (true);

    // Unlike triggerClick, the simulated click has taken effect when it returns, so the view is
    // checked without running the message loop.
    EXPECT_EQ (p.clickAt (page.licenseButton.getBounds().getCentre()), &page.licenseButton);
    expectInformation (false);
    EXPECT_EQ (page.licenseButton.getY(), 697);

    // The text takes its own clicks (it scrolls and selects); the page stays open.
    EXPECT_NE (p.clickAt (page.licenseText.getBounds().getCentre()), &page);
    EXPECT_EQ (p.pageClicks, 0);

    // Hidden and shown again, as the editor closes and reopens it: the view stays.
    page.setVisible (false);
    page.setVisible (true);
    expectInformation (false);

    EXPECT_EQ (p.clickAt (page.licenseButton.getBounds().getCentre()), &page.licenseButton);
    expectInformation (true);
    EXPECT_EQ (page.licenseButton.getY(), 530);
    EXPECT_EQ (p.pageClicks, 0);
}

TEST (KVInfoPanel, TheLicenceTextNamesWhatWeShipInOurOwnFontFromTheTop)
{
    // 15.16 is 2% of 758. The same share of 568 would be 11.36, but 13 is expected, so the small
    // page must not simply scale its text down.
    for (const auto& [w, h, height] : { std::tuple{ 1066, 758, 15.16f }, std::tuple{ 800, 568, 13.0f } })
    {
        InfoPage p (w, h);
        const auto text = p.page.licenseText.getText();
        for (const auto* name : { "JUCE 7.0.5", "FFTW 3", "zlib and minizip", "Inter typeface" })
            EXPECT_TRUE (text.contains (name)) << name;
        // A caret at 0 means the text is shown from its beginning, although it was filled in by
        // code.
        EXPECT_EQ (p.page.licenseText.getCaretPosition(), 0);
        EXPECT_TRUE (p.page.licenseText.isReadOnly());

        const auto font = p.page.licenseText.getFont();
        EXPECT_EQ (font.getTypefaceName(), KVFonts::fonts().regularFont.getTypefaceName());
        EXPECT_FLOAT_EQ (font.getHeight(), height);
    }
}

/** Pixel checks of the painted page: the tiles' two strips, the gaps between them, the heading's
    two colours, the hovered tile's red label, and the licence view without tiles. */
TEST (KVInfoPanel, SnapshotsAtTheDefaultAndASmallSize)
{
    for (const auto& l : layouts)
    {
        const auto name = "info_panel_" + juce::String (l.w) + "x" + juce::String (l.h);
        SCOPED_TRACE (name);
        InfoPage p (l.w, l.h);
        auto image = KVTest::snapshotAndSave (p.page, name);
        ASSERT_EQ (image.getBounds(), Rect (0, 0, l.w, l.h));

        EXPECT_TRUE (KVTest::isNear (image.getPixelAt (2, 2), KVColours::extraBackground));
        for (const auto& t : l.tiles)
        {
            // A tile's upper 8/10 is the image strip and the rest is the label strip. For a height
            // of 152 that is 121 rows, so a tile at y 281 changes colour at y 402. The samples two
            // pixels either side of it pin down the edge, close to the tile's left side where they
            // miss the drawing and the label.
            const auto imageBottom = t.getY() + t.getHeight() * 8 / 10;
            EXPECT_TRUE (KVTest::isNear (image.getPixelAt (t.getX() + 3, t.getY() + 3), KVColours::controlDark));
            EXPECT_TRUE (KVTest::isNear (image.getPixelAt (t.getX() + 3, imageBottom - 2), KVColours::controlDark));
            EXPECT_TRUE (KVTest::isNear (image.getPixelAt (t.getX() + 3, imageBottom + 2), KVColours::controlHeader));
            EXPECT_TRUE (
                KVTest::isNear (image.getPixelAt (t.getRight() - 3, t.getBottom() - 1), KVColours::controlHeader));
            // getRight() is exclusive, so it is already the first pixel outside the tile. Sampling
            // just one pixel out matters at 800 x 568, where the gap is only two pixels wide.
            EXPECT_TRUE (KVTest::isNear (image.getPixelAt (t.getX() - 1, t.getCentreY()), KVColours::extraBackground));
            EXPECT_TRUE (KVTest::isNear (image.getPixelAt (t.getRight(), t.getCentreY()), KVColours::extraBackground));
            EXPECT_TRUE (KVTest::isNear (image.getPixelAt (t.getCentreX(), t.getY() - 1), KVColours::extraBackground));
            // Each tile shows its image (grey strokes) and its white label.
            const Rect picture (t.getX(), t.getY(), t.getWidth(), imageBottom - t.getY());
            EXPECT_GT (KVTest::countColour (image, KVColours::controlGrey, picture, 12), 20);
            EXPECT_GT (KVTest::countColour (image, KVColours::textWhite, t.withTop (imageBottom), 40), 5);
        }

        // The heading: the name in grey, "VERSION 1.2.0" in red, inside the top band.
        const Rect heading (0, l.h * 3 / 100, l.w, l.h * 8 / 100);
        // The band starts at x 0, so x positions in the clipped image equal those on the page; y
        // positions are relative to the band, which is enough to compare the two colours with each
        // other.
        const auto top = image.getClippedImage (heading);
        const auto red = KVTest::boundsOfColour (top, KVColours::textActive, 20);
        const auto grey = KVTest::boundsOfColour (top, KVColours::textGrey, 20);
        // Without both colours the position checks below would compare empty rectangles.
        ASSERT_FALSE (red.isEmpty());
        ASSERT_FALSE (grey.isEmpty());
        EXPECT_LT (grey.getRight(), red.getX());
        EXPECT_NEAR ((grey.getX() + red.getRight()) / 2, l.w / 2, 3); // centred as one line
        EXPECT_EQ (red.getCentreY(), grey.getCentreY());

        // Hovered: the tile shows its red image and label.
        auto& tile = *p.page.linkButtons[0];
        // The state is set directly, so no mouse position is involved.
        tile.setState (juce::Button::buttonOver);
        const auto hovered = KVTest::snapshotAndSave (p.page, name + "_hover");
        const auto t = tile.getBounds();
        EXPECT_GT (
            KVTest::countColour (hovered, KVColours::controlRed, t.withTop (t.getY() + t.getHeight() * 8 / 10), 40), 5);
        EXPECT_EQ (
            KVTest::countColour (hovered, KVColours::textWhite, t.withTop (t.getY() + t.getHeight() * 8 / 10), 40), 0);
        // Put back so that the hover colours do not carry over into the licence snapshot.
        tile.setState (juce::Button::buttonNormal);

        // Clicked as a person does: off screen, a click from code would leave it drawn pressed.
        p.clickAt (p.page.licenseButton.getBounds().getCentre());
        ASSERT_TRUE (p.page.isShowingLicenses());
        const auto licences = KVTest::snapshotAndSave (p.page, name + "_licenses");
        // With a tolerance of 0, not one pixel of the tiles' image strip colour may be left
        // anywhere on the page.
        EXPECT_EQ (KVTest::countColour (licences, KVColours::controlDark, licences.getBounds(), 0), 0);
        EXPECT_GT (KVTest::countColour (licences, KVColours::textWhite, l.text, 40), 1000);
        const auto toggle = p.page.licenseButton.getBounds();
        EXPECT_GT (KVTest::countColour (licences, KVColours::textGrey, toggle, 20), 10);
        EXPECT_EQ (KVTest::countColour (licences, KVColours::textWhite, toggle, 20), 0);
    }
}
} // namespace
