// The header bar: its layout at the editor's sizes, undo and redo, the page buttons and collapse.
#include "tests/gui/editor/HeaderFixture.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace
{
using Bounds = juce::Rectangle<int>;

struct LayoutCase
{
    int width, height;
    Bounds logo, transport, presets, undo, redo, midi, settings, info, collapse;
};

// Worked by hand from the layout's arithmetic at the editor's two common sizes (800 and 600 high).
const LayoutCase layoutCases[] = {
    { 1064,
      41,
      { 17, 0, 255, 41 },
      { 272, 0, 137, 41 },
      { 430, 0, 290, 41 },
      { 720, 0, 49, 41 },
      { 769, 0, 49, 41 },
      { 888, 0, 41, 41 },
      { 929, 0, 41, 41 },
      { 970, 0, 41, 41 },
      { 1011, 0, 41, 41 } },
    { 798,
      31,
      { 12, 0, 191, 31 },
      { 205, 0, 103, 31 },
      { 323, 0, 217, 31 },
      { 540, 0, 37, 31 },
      { 577, 0, 37, 31 },
      { 665, 0, 31, 31 },
      { 696, 0, 31, 31 },
      { 727, 0, 31, 31 },
      { 758, 0, 31, 31 } },
};

TEST (KVHeaderPanel, ChildrenLieWhereTheLayoutPutsThem)
{
    HEADER_NEEDS_STORAGE();
    for (const auto& c : layoutCases)
    {
        HeaderFixture f ({ 0, 0, c.width, c.height });
        auto& h = f.header;
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (h.getLogoButton().getBounds(), c.logo);
        EXPECT_EQ (h.getTransportController().getBounds(), c.transport);
        EXPECT_EQ (h.getPresetController().getBounds(), c.presets);
        EXPECT_EQ (h.getUndoButton().getBounds(), c.undo);
        EXPECT_EQ (h.getRedoButton().getBounds(), c.redo);
        EXPECT_EQ (h.getMidiButton().getBounds(), c.midi);
        EXPECT_EQ (h.getSettingsButton().getBounds(), c.settings);
        EXPECT_EQ (h.getInfoButton().getBounds(), c.info);
        EXPECT_EQ (h.getCollapseButton().getBounds(), c.collapse);
    }
}

TEST (KVHeaderPanel, TheStripsLayTheirControlsOutWithinTheHeight)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& t = f.transport();
    EXPECT_EQ (t.getPlayButton().getBounds(), Bounds (0, 0, 41, 41));
    EXPECT_EQ (t.getTempoSlider().getBounds(), Bounds (41, 0, 60, 41));
    EXPECT_EQ (t.getSyncButton().getBounds(), Bounds (101, 0, 36, 41));

    auto& p = f.header.getPresetController();
    EXPECT_EQ (p.getSaveButton().getBounds(), Bounds (249, 0, 41, 41));
    EXPECT_EQ (p.getLoadButton().getBounds(), Bounds (208, 0, 41, 41));
    EXPECT_EQ (p.getPresetButton().getBounds(), Bounds (0, 0, 208, 41));
    EXPECT_EQ (p.getPreviousButton().getBounds(), Bounds (0, 0, 41, 41));
    EXPECT_EQ (p.getNextButton().getBounds(), Bounds (167, 0, 41, 41));
}

// A narrow header: undo and redo give way to the MIDI button; square buttons stay square or shrink.
TEST (KVHeaderPanel, InANarrowHeaderUndoAndRedoShrinkToNothing)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f ({ 0, 0, 400, 41 });
    auto& h = f.header;
    EXPECT_LE (h.getMidiButton().getX(), h.getPresetController().getRight());
    EXPECT_EQ (h.getUndoButton().getWidth(), 0);
    EXPECT_EQ (h.getRedoButton().getWidth(), 0);
    for (auto* b : { &h.getMidiButton(), &h.getSettingsButton(), &h.getInfoButton(), &h.getCollapseButton() })
        EXPECT_EQ (b->getBounds().withX (0), Bounds (0, 0, 41, 41));
}

TEST (KVHeaderPanel, UndoAndRedoButtonsWalkTheHistory)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    f.model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 33);
    f.model.setSequencerSetting (&KVEditorModel::SequencerSettings::smooth, 66);
    auto smooth = [&] { return (int)f.model.getSequencerSettings().smooth; };

    KVTest::Mouse::centreClick (f.header.getUndoButton());
    EXPECT_EQ (smooth(), 33);
    KVTest::Mouse::centreClick (f.header.getUndoButton());
    EXPECT_NE (smooth(), 33);
    KVTest::Mouse::centreClick (f.header.getUndoButton()); // nothing left: nothing happens
    KVTest::Mouse::centreClick (f.header.getRedoButton());
    EXPECT_EQ (smooth(), 33);
    KVTest::Mouse::centreClick (f.header.getRedoButton());
    EXPECT_EQ (smooth(), 66);
    EXPECT_TRUE (f.header.getUndoButton().isEnabled()) << "never disabled";
    EXPECT_TRUE (f.header.getRedoButton().isEnabled());
}

// The keys reach the buttons through their shortcuts; a real key press is tested in a window.
TEST (KVHeaderPanel, UndoAndRedoCarryTheirKeys)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    const auto cmd = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE (f.header.getUndoButton().isRegisteredForShortcut (juce::KeyPress ('z', cmd, 0)));
    EXPECT_TRUE (f.header.getRedoButton().isRegisteredForShortcut (
        juce::KeyPress ('z', cmd | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (f.header.getUndoButton().isRegisteredForShortcut (
        juce::KeyPress ('z', cmd | juce::ModifierKeys::shiftModifier, 0)));
}

// The page buttons carry no action of their own: the logo clicks the information toggle, which
// flips as a click on it would, and the editor hears it.
TEST (KVHeaderPanel, TheLogoClicksTheInformationToggle)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    int heard = 0;
    f.header.getInfoButton().onClick = [&] { ++heard; };
    for (auto* b : { &f.header.getMidiButton(), &f.header.getSettingsButton(), &f.header.getInfoButton() })
        EXPECT_FALSE (b->getToggleState());

    KVTest::Mouse::centreClick (f.header.getLogoButton());
    KVTest::flushMessages();
    EXPECT_TRUE (f.header.getInfoButton().getToggleState());
    KVTest::Mouse::centreClick (f.header.getLogoButton());
    KVTest::flushMessages();
    EXPECT_FALSE (f.header.getInfoButton().getToggleState()) << "a second click closes the page";
    EXPECT_EQ (heard, 2);

    KVTest::Mouse::centreClick (f.header.getMidiButton());
    EXPECT_TRUE (f.header.getMidiButton().getToggleState());
}

TEST (KVHeaderPanel, CollapseReturnsTheEditorToItsDefaultHeightOnce)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    struct Heights : KVManagerListener
    {
        void editorHeightChanged (int h) override { seen.push_back (h); }
        std::vector<int> seen;
    } heights;
    f.model.addListener (&heights);
    f.model.setEditorHeight (600, false);
    KVTest::Mouse::centreClick (f.header.getCollapseButton());
    KVTest::Mouse::centreClick (f.header.getCollapseButton()); // already 800: nothing
    EXPECT_EQ (f.model.getEditorState().editorHeight, 800);
    EXPECT_EQ (heights.seen, std::vector<int>{ 800 });
    f.model.removeListener (&heights);
}

// Snapshots at the editor's two common sizes, for a person to look at, with the checks a person
// would make: nothing painted outside the header's colour where no control lies, the logo's graphic
// inside its button, the tempo drawn in white.
TEST (KVHeaderPanel, SnapshotsAtBothSizes)
{
    HEADER_NEEDS_STORAGE();
    for (const auto& c : layoutCases)
    {
        HeaderFixture f ({ 0, 0, c.width, c.height });
        const auto name = "header-" + juce::String (c.width);
        const auto image = KVTest::snapshotAndSave (f.header, name);
        // Close-ups at three times the size, as a high-density screen shows them.
        KVTest::snapshotAndSave (f.transport(), name + "-transport-x3", 3.0f);
        KVTest::snapshotAndSave (f.header.getPresetController(), name + "-presets-x3", 3.0f);
        // The gap between the logo's button and the left edge is the header's own background.
        EXPECT_EQ (KVTest::countColour (image, KVColours::panelBackground, { 0, 0, c.logo.getX(), c.height }),
                   c.logo.getX() * c.height);
        // The tempo's digits are white and lie inside the slider.
        const auto slider = f.slider().getBounds() + f.transport().getPosition();
        const auto white = KVTest::boundsOfColour (image.getClippedImage (slider), KVColours::textWhite, 40);
        EXPECT_FALSE (white.isEmpty());
        EXPECT_GT (white.getX(), 0);
        EXPECT_LT (white.getRight(), slider.getWidth());
    }
}
} // namespace
