/*
 * Clicks through an open editor's buttons and pages, then checks which page is open, which toggles
 * are lit, where sliding pages come to rest, and how the mouse wheel zooms the grid. Each test
 * builds its own `Fixture`, which looks components up by name and posts clicks to them. The table
 * of `SwitchCase` rows feeds one parameterised test that lets every slide finish before it looks.
 * The slide tests use the plain click instead, because they need to catch a page while it is still
 * moving. The wheel tests skip JUCE's event dispatch and hand the editor events built here.
 */
#include "gui/editor/KVEditor.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Page = KVEditor::ExtraPanel;

// Member order is part of the set-up: storage must exist before the processor, and the processor
// before the editor. Destruction runs the other way, so the editor goes first and the storage
// last. A test may reset `editor` early to close the window, but must not call the helpers below
// afterwards, since they all dereference it.
struct Fixture
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    // The comma expression turns a call into a member initialiser, so start-up messages are
    // answered after the processor is built and before the editor opens. The value is always true
    // and carries no result.
    bool quiet = (KVTest::answerStartupMessages (processor), true);
    std::unique_ptr<KVEditor> editor = KVTest::openEditor (processor);

    // The map is rebuilt on each call, so its pointers belong to the editor that is open now. An
    // unknown name makes `at` throw. The mixer, export and info pages are listed as buttons
    // themselves, which is how a click on the page can be sent.
    juce::Button& button (const juce::String& name)
    {
        auto& h = editor->getHeader();
        auto& c = editor->getControlPanel();
        const std::map<juce::String, juce::Button*> buttons{
            { "midi", &h.getMidiButton() },
            { "settings", &h.getSettingsButton() },
            { "info", &h.getInfoButton() },
            { "preset", &h.getPresetButton() },
            { "save", &h.getSaveButton() },
            { "mixer", c.mixerButton.get() },
            { "export", c.exportButton.get() },
            { "sample", &editor->getGridPanel().getSampleButton (3) },
            { "mixer page", &editor->getMixerPanel() },
            { "export page", &editor->getExportPanel() },
            { "info page", &editor->getInfoPanel() },
            { "library close", &editor->getLibraryPanel().getCloseButton() },
            { "settings close", &editor->getSettingsPanel().getCloseButton() },
        };
        return *buttons.at (name);
    }
    /** A click from code, as the logo or Load makes one; returns once a slide it started is over. */
    void click (const juce::String& name)
    {
        // `triggerClick` only posts the click, so the messages must be drained before its effect
        // can be seen. Nothing here waits for an animation: a slide the click started may still be
        // running on return.
        button (name).triggerClick();
        KVTest::flushMessages();
    }
    void clickAndSettle (const juce::String& name)
    {
        click (name);
        auto& slides = juce::Desktop::getInstance().getAnimator();
        // The desktop animator is shared by all windows, so this waits for every running slide,
        // not just one belonging to this editor.
        KVTest::runMessageLoopUntil ([&] { return !slides.isAnimating(); });
    }
    bool on (const juce::String& name) { return button (name).getToggleState(); }
    // Judged by position, because a closed page that slides away can stay visible behind the
    // header.
    bool libraryOpen() { return editor->getLibraryPanel().getBounds() == editor->getLibraryBounds(); }
};

// One row of the table: the clicks to make and the state expected after the last one. MIDI learn
// has its own flag because it can show beside the mixer as well as with no page open.
struct SwitchCase
{
    // Also used as the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<juce::String> clicks;
    Page page;
    std::vector<juce::String> toggledOn; // of midi, settings, info, preset, mixer, export
    bool midiLearn = false;
    bool savePanel = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// `SwitchCase`; failures then show the row's name instead of its raw bytes.
void PrintTo (const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

// Supplies only the parameter type; the editor comes from the `Fixture` built in the test body.
class KVEditorPages : public ::testing::TestWithParam<SwitchCase>
{
};

// After each sequence of clicks: the open page, which page toggles are on, whether MIDI learn
// shows, and the visibility of every page.
TEST_P (KVEditorPages, ClicksOpenAndCloseOnePageAtATime)
{
    const auto& c = GetParam();
    // A new editor for each row, so no page or toggle carries over. Every click settles before the
    // next, since the checks below compare final bounds.
    Fixture f;
    for (const auto& name : c.clicks)
        f.clickAndSettle (name);

    auto& e = *f.editor;
    EXPECT_EQ (e.getCurrentExtraPanel(), c.page);
    // Checked both ways: a toggle missing from `toggledOn` must be off. The save button is not
    // among the six, so its state is not examined.
    for (auto toggle : { "midi", "settings", "info", "preset", "mixer", "export" })
        EXPECT_EQ (f.on (toggle), std::find (c.toggledOn.begin(), c.toggledOn.end(), toggle) != c.toggledOn.end())
            << toggle;
    EXPECT_EQ (e.getMappingPanel().isVisible(), c.midiLearn);
    EXPECT_EQ (e.getMixerPanel().isVisible(), c.page == Page::mixer);
    EXPECT_EQ (e.getExportPanel().isVisible(), c.page == Page::exportPage);
    EXPECT_EQ (e.getSettingsPanel().isVisible(), c.page == Page::settings);
    EXPECT_EQ (f.libraryOpen(), c.page == Page::library);
    EXPECT_EQ (e.getInfoPanel().getBounds() == e.getInfoBounds(), c.page == Page::info);
    EXPECT_EQ (e.getLibraryPanel().getSavePresetPanel().isVisible(), c.savePanel);
}

// Rows that leave out the last two members expect neither MIDI learn nor the save panel. For
// example, "preset", "midi", "midi" opens the library, then swaps it for MIDI learn, then turns
// that off, which leaves `Page::none`.
INSTANTIATE_TEST_SUITE_P (
    Sequences, KVEditorPages,
    ::testing::Values (
        SwitchCase{ "SettingsTwice", { "settings", "settings" }, Page::none, {} },
        SwitchCase{ "SettingsThenItsClose", { "settings", "settings close" }, Page::none, {} },
        SwitchCase{ "InfoThenPreset", { "info", "preset" }, Page::library, { "preset" } },
        SwitchCase{ "SampleButtonOpensTheLibrary", { "sample" }, Page::library, { "preset" } },
        SwitchCase{ "PresetClosesWhatASampleButtonOpened", { "sample", "preset" }, Page::none, {} },
        SwitchCase{ "ASampleButtonWhileOpenChangesNothing", { "preset", "sample" }, Page::library, { "preset" } },
        SwitchCase{ "SaveOpensWithTheSavePanel", { "save" }, Page::library, { "preset" }, false, true },
        SwitchCase{ "SaveAgainHidesOnlyTheSavePanel", { "save", "save" }, Page::library, { "preset" } },
        SwitchCase{
            "SaveAThirdTimeShowsItAgain", { "save", "save", "save" }, Page::library, { "preset" }, false, true },
        SwitchCase{
            "ClosingTheLibraryHidesTheSavePanel", { "save", "library close", "preset" }, Page::library, { "preset" } },
        SwitchCase{ "MixerThenMidiShowsBoth", { "mixer", "midi" }, Page::mixer, { "mixer", "midi" }, true },
        SwitchCase{ "MidiThenMixerEndsMidiLearn", { "midi", "mixer" }, Page::mixer, { "mixer" } },
        SwitchCase{ "MixerToggleClosesMixerAndMidiLearn", { "mixer", "midi", "mixer" }, Page::none, {} },
        SwitchCase{ "MidiWhileTheLibraryIsOpenClosesIt", { "preset", "midi" }, Page::none, { "midi" }, true },
        SwitchCase{ "MidiOffLeavesNoPage", { "preset", "midi", "midi" }, Page::none, {} },
        SwitchCase{ "AClickOnTheMixerPageClosesIt", { "mixer", "mixer page" }, Page::none, {} },
        SwitchCase{ "AClickOnTheExportPageClosesIt", { "export", "export page" }, Page::none, {} },
        SwitchCase{ "AClickOnTheInfoPageClosesIt", { "info", "info page" }, Page::none, {} },
        SwitchCase{ "ExportThenSettings", { "export", "settings" }, Page::settings, { "settings" } },
        SwitchCase{ "LibraryClosesOnlyByItsButtons", { "preset", "library close" }, Page::none, {} }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (KVEditorPagesContent, TheLibraryOpensInTheViewItsButtonAsksFor)
{
    Fixture f;
    f.click ("sample");
    EXPECT_EQ (f.editor->getLibraryPanel().getContentType(), KVLibraryPanel::samples);
    // The first click closes the library that the sample button opened; the second opens it again,
    // now showing presets.
    f.click ("preset");
    f.click ("preset");
    EXPECT_EQ (f.editor->getLibraryPanel().getContentType(), KVLibraryPanel::presets);
}

// Closing the information or library page slides it back behind the header in 150 ms; it ends
// parked, visible, under the header.
TEST (KVEditorPagesContent, AClosedPageSlidesBackBehindTheHeader)
{
    Fixture f;
    auto& info = f.editor->getInfoPanel();
    f.click ("info");
    // The page has its full bounds as soon as the click is handled; only closing is checked as a
    // slide.
    EXPECT_EQ (info.getBounds(), f.editor->getInfoBounds());
    f.click ("info");
    auto& slides = juce::Desktop::getInstance().getAnimator();
    EXPECT_TRUE (slides.isAnimating (&info));
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return !slides.isAnimating (&info); }));
    EXPECT_TRUE (info.isVisible());
    EXPECT_EQ (info.getBottom(), f.editor->getHeader().getBottom());
    // A higher child index is drawn in front, so the header covers the parked page.
    EXPECT_GT (f.editor->getIndexOfChildComponent (&f.editor->getHeader()), f.editor->getIndexOfChildComponent (&info));
}

// Two instances' windows: closing one ends its own slide and tasks only.
TEST (KVEditorPagesContent, ClosingOneEditorLeavesTheOtherInstancesSlideRunning)
{
    Fixture a, b;
    a.click ("info");
    b.click ("info");
    // The second click on each starts its closing slide, so both windows now have one running in
    // the shared animator.
    a.click ("info");
    b.click ("info");
    auto& slides = juce::Desktop::getInstance().getAnimator();
    auto& bInfo = b.editor->getInfoPanel();
    ASSERT_TRUE (slides.isAnimating (&bInfo));
    int ticks = 0;
    b.editor->getAnimator().addTask (&b.editor->getBottomPanel(), [&] { return ++ticks > 0; });

    a.editor.reset();
    EXPECT_TRUE (slides.isAnimating (&bInfo));
    // Ticked by hand before the message loop runs again, so the count must be exactly 1.
    b.editor->getAnimator().tick();
    EXPECT_EQ (ticks, 1);
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return !slides.isAnimating (&bInfo); }));
    EXPECT_EQ (bInfo.getBottom(), b.editor->getHeader().getBottom());

    // A window closed in the middle of its own slide ends it at once.
    b.click ("info");
    b.click ("info");
    ASSERT_TRUE (slides.isAnimating (&bInfo));
    b.editor.reset();
    // Asks about any component at all, because the info panel was destroyed with its editor and
    // can no longer be named.
    EXPECT_FALSE (slides.isAnimating());
}

//==============================================================================
// The wheel over the grid zooms it.

juce::MouseEvent wheelEventAt (KVEditor& editor, juce::Component& over)
{
    // The event is addressed to the editor, so this position, in the editor's coordinates, is all
    // that tells which panel lies under the wheel.
    const auto at = editor.getLocalPoint (&over, over.getLocalBounds().getCentre()).toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             {},
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &editor,
             &editor,
             now,
             at,
             now,
             0,
             false };
}

void wheel (KVEditor& editor, juce::Component& over, float deltaY)
{
    juce::MouseWheelDetails d{};
    d.deltaY = deltaY;
    editor.mouseWheelMove (wheelEventAt (editor, over), d);
}

TEST (KVEditorWheel, TheWheelOverTheStepsZoomsInWholeSteps)
{
    Fixture f;
    auto& e = *f.editor;
    auto& steps = e.getGridPanel().getSequenceView();
    const auto scale = [&] { return f.processor.getEditorModel().getEditorState().scale; };

    // The expected values fit one zoom step per 0.2 of wheel movement, with the remainder kept:
    // 0.1 moves nothing, and a second 0.1 completes the first step.
    wheel (e, steps, 0.1f);
    EXPECT_EQ (scale(), 0);
    wheel (e, steps, 0.1f);
    EXPECT_EQ (scale(), 1);
    wheel (e, steps, 0.5f); // two steps, about 0.1 carried
    EXPECT_EQ (scale(), 3);
    wheel (e, steps, -0.6f); // about -0.5: two steps down, about -0.1 carried
    EXPECT_EQ (scale(), 1);

    // Nothing happens over other panels, with a page open, or under a popup.
    wheel (e, e.getBottomPanel(), 1.0f);
    wheel (e, e.getControlPanel(), 1.0f);
    f.click ("mixer");
    wheel (e, steps, 1.0f);
    f.click ("mixer");
    // The ignored movements must not reach the remainder either: it is still about -0.1, which the
    // 0.4 further down relies on.
    EXPECT_EQ (scale(), 1);
    f.processor.getManager().getPopupController().addPopupMessage (KVPopupType::presetDelete, "Beat", nullptr, nullptr);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return e.getPopupController().isVisible(); }));
    wheel (e, steps, 1.0f);
    EXPECT_EQ (scale(), 1);
    // The popup has to be answered before the wheel can work again; the next click also drains the
    // messages.
    f.processor.getManager().getPopupController().answerTopMessage (0);

    // With only MIDI learn showing, the wheel still zooms; the zoom scroll bar counts as the grid.
    f.click ("midi");
    wheel (e, steps, 0.4f); // about 0.3: one step up, about 0.1 carried
    EXPECT_EQ (scale(), 2);
    f.click ("midi");
    // The 0.1 carried over plus 0.2 makes about 0.3, one more step.
    wheel (e, e.getGridPanel().getZoomScrollBar(), 0.2f);
    EXPECT_EQ (scale(), 3);
}
} // namespace
