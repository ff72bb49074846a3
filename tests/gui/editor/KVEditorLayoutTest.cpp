#include "gui/common/KVFonts.h"
#include "gui/editor/KVEditor.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

struct LayoutCase
{
    int height;
    R editor, header, control, grid, bottom, below;
    int parkedY;
};

void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << "height " << c.height;
}

class KVEditorLayout : public ::testing::TestWithParam<LayoutCase>
{
};

// The panels' places at two heights: every row a percentage of the whole height, a one-pixel frame
// left and right, the line under the header, the pages below it, the parked pages behind it.
TEST_P (KVEditorLayout, PanelsSitWhereTheirSharesOfTheHeightPutThem)
{
    const auto& c = GetParam();
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    KVTest::answerStartupMessages (processor);
    processor.getEditorModel().setEditorHeight (c.height, false);
    auto editor = KVTest::openEditor (processor);

    EXPECT_EQ (editor->getBounds(), c.editor);
    EXPECT_EQ (editor->getHeader().getBounds(), c.header);
    EXPECT_EQ (editor->getControlPanel().getBounds(), c.control);
    EXPECT_EQ (editor->getGridPanel().getBounds(), c.grid);
    EXPECT_EQ (editor->getBottomPanel().getBounds(), c.bottom);
    EXPECT_EQ (editor->getMixerPanel().getBounds(), c.grid);
    EXPECT_EQ (editor->getExportPanel().getBounds(), c.grid);
    EXPECT_EQ (editor->getSettingsPanel().getBounds(), c.below);
    EXPECT_EQ (editor->getMappingPanel().getBounds(), c.below);
    EXPECT_EQ (editor->getLibraryBounds(), c.below);
    EXPECT_EQ (editor->getInfoBounds(), c.below);
    EXPECT_EQ (editor->getLibraryPanel().getBounds(), c.below.withY (c.parkedY));
    EXPECT_EQ (editor->getInfoPanel().getBounds(), c.below.withY (c.parkedY));
    EXPECT_EQ (editor->getPopupController().getBounds(), c.editor);
    EXPECT_EQ (processor.getEditorModel().getEditorState().editorHeight, c.height);

    // The frame's line under the header and its corners, over every panel.
    const auto image = KVTest::snapshotAndSave (*editor, "editor-" + juce::String (c.height));
    const auto line = c.header.getBottom();
    for (int x : { 0, c.editor.getWidth() / 2, c.editor.getWidth() - 1 })
        EXPECT_TRUE (KVTest::isNear (image.getPixelAt (x, line), KVColours::editorBackground, 1)) << x;
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (1, 1), KVColours::editorBackground, 1));
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (0, c.editor.getHeight() / 2), KVColours::editorBackground, 1));
    EXPECT_FALSE (
        KVTest::isNear (image.getPixelAt (c.editor.getWidth() / 2, line - 2), KVColours::editorBackground, 1));
}

INSTANTIATE_TEST_SUITE_P (
    Heights, KVEditorLayout,
    ::testing::Values (LayoutCase{ 800, R (0, 0, 1066, 800), R (1, 0, 1064, 41), R (1, 42, 1064, 203),
                                   R (1, 246, 1064, 445), R (1, 692, 1064, 107), R (0, 42, 1066, 758), -717 },
                       LayoutCase{ 600, R (0, 0, 800, 600), R (1, 0, 798, 31), R (1, 32, 798, 152),
                                   R (1, 185, 798, 333), R (1, 519, 798, 80), R (0, 32, 800, 568), 31 - 568 }),
    [] (const auto& info) { return juce::String (info.param.height).toStdString(); });

// The host sets a content scale of 2: the layout stays, the window draws at twice the pixels, and
// the drawing stays sharp (vector images and fonts, no scaled-up bitmap).
TEST (KVEditorScale, AtTwiceTheContentScaleTheEditorDrawsSharp)
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    KVTest::answerStartupMessages (processor);
    auto editor = KVTest::openEditor (processor);
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 1066, 800));
    EXPECT_EQ (editor->getHeader().getBounds(), R (1, 0, 1064, 41));

    const auto image = KVTest::snapshotAndSave (*editor, "editor-800-scale-2", 2.0f);
    ASSERT_EQ (image.getWidth(), 2132);
    ASSERT_EQ (image.getHeight(), 1600);
    // The one-pixel line under the header is two device pixels, edge to edge: no blur band.
    const auto x = 1066;
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (x, 82), KVColours::editorBackground, 1));
    EXPECT_TRUE (KVTest::isNear (image.getPixelAt (x, 83), KVColours::editorBackground, 1));
    EXPECT_FALSE (KVTest::isNear (image.getPixelAt (x, 80), KVColours::editorBackground, 1));
}

// A stored height over the monitor's ceiling opens at the ceiling, keeping 4:3; a small one opens
// as stored (limits apply once the window is resized). Without a display the editor assumes one.
TEST (KVEditorSize, TheHeightKeepsToTheMonitorsCeilingAndTheAspect)
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    auto editor = KVTest::openEditor (processor);
    const auto monitor = editor->getMonitorArea();
    ASSERT_GT (monitor.getHeight(), 0);
    const auto ceiling = (int)((double)((float)monitor.getHeight() * 95.0f) / 100.0);

    auto& model = processor.getEditorModel();
    model.setEditorHeight (ceiling + 500, true);
    EXPECT_EQ (editor->getHeight(), ceiling);
    EXPECT_EQ (editor->getWidth(), (int)(ceiling * 1.3333333333333333));
    EXPECT_EQ (model.getEditorState().editorHeight, ceiling);

    model.setEditorHeight (300, true);
    EXPECT_EQ (editor->getBounds(), R (0, 0, 400, 300));

    // A host state brings its own height, and the open window follows it.
    juce::XmlElement state (KVGlobal::stateXmlTag);
    processor.getManager().saveStateToXml (&state, false);
    state.getChildByName ("State")->setAttribute ("editor-h", 600);
    processor.getManager().loadStateFromXml (&state, false);
    EXPECT_EQ (editor->getBounds(), R (0, 0, 800, 600));
    EXPECT_EQ (editor->getHeader().getBounds(), R (1, 0, 798, 31));

    model.setEditorHeight (300, true);
    editor.reset();
    editor = KVTest::openEditor (processor); // reopened at the kept height
    EXPECT_EQ (editor->getHeight(), 300);
}

/** Every colour of the palette. */
std::vector<juce::Colour> palette()
{
    using namespace KVColours;
    std::vector<juce::Colour> all{ editorBackground,
                                   panelBackground,
                                   sequencerBackground,
                                   extraBackground,
                                   controlLight,
                                   controlMid,
                                   controlDark,
                                   controlOn,
                                   controlActive,
                                   controlWhite,
                                   controlRed,
                                   controlGrey,
                                   controlBlack,
                                   controlShape,
                                   controlShapeOn,
                                   controlExtra,
                                   controlHeader,
                                   controlDown,
                                   textWhite,
                                   textGrey,
                                   textActive,
                                   textDark,
                                   playhead,
                                   waveform,
                                   grid,
                                   mask,
                                   trackAllActive,
                                   sequencerMuteOn,
                                   textMuteOn,
                                   snapshotUser,
                                   snapshotDown,
                                   snapshotUserDown,
                                   levelRed,
                                   scrollBarThumb,
                                   mappingBox };
    all.insert (all.end(), track.begin(), track.end());
    return all;
}

bool isEmbedded (const juce::Font& font)
{
    auto& f = KVFonts::fonts();
    for (const auto* embedded : { &f.heavyFont, &f.boldFont, &f.regularFont, &f.bookFont })
        if (font.getTypefaceName() == embedded->getTypefaceName()
            && font.getTypefaceStyle() == embedded->getTypefaceStyle())
            return true;
    return false;
}

bool isOurs (juce::Colour c, const std::vector<juce::Colour>& colours)
{
    return c.isTransparent()
           || std::any_of (colours.begin(), colours.end(), [c] (auto p) { return p.withAlpha (c.getAlpha()) == c; });
}

void walk (juce::Component& c, const std::function<void (juce::Component&)>& visit)
{
    visit (c);
    for (auto* child : c.getChildren())
        walk (*child, visit);
}

// No text of the open editor falls back to a system font or to the toolkit's stock colours.
TEST (KVEditorStyle, EveryTextIsInAnEmbeddedFontAndThePalettesColours)
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    auto editor = KVTest::openEditor (processor);
    const auto colours = palette();
    int texts = 0;
    walk (*editor,
          [&] (juce::Component& c)
          {
              const auto where = c.getComponentID() + " " + c.getName() + " " + typeid (c).name();
              if (auto* label = dynamic_cast<juce::Label*> (&c))
              {
                  ++texts;
                  // What it draws with: the look-and-feel may choose the font at paint time.
                  EXPECT_TRUE (isEmbedded (label->getLookAndFeel().getLabelFont (*label))) << where;
                  EXPECT_TRUE (isOurs (label->findColour (juce::Label::textColourId), colours)) << where;
                  EXPECT_TRUE (isOurs (label->findColour (juce::Label::backgroundColourId), colours)) << where;
              }
              if (auto* text = dynamic_cast<juce::TextEditor*> (&c))
              {
                  ++texts;
                  EXPECT_TRUE (isEmbedded (text->getFont())) << where;
                  for (auto id : { juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId,
                                   juce::TextEditor::highlightColourId, juce::TextEditor::outlineColourId })
                      EXPECT_TRUE (isOurs (text->findColour (id), colours)) << where << " colour " << id;
              }
              if (auto* slider = dynamic_cast<juce::Slider*> (&c))
              {
                  // A slider is drawn by its look-and-feel; ours take their colours from the palette.
                  ++texts;
                  EXPECT_NE (dynamic_cast<KVDefaultLAF*> (&slider->getLookAndFeel()), nullptr) << where;
              }
          });
    RecordProperty ("texts", texts);
}
} // namespace
