// The transport strip: play and stop, SYNC, and the tempo as a drag and as typed text, each one undo
// step, through the real undo history.
#include "tests/gui/editor/HeaderFixture.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace
{
TEST (KVTransportController, PlayStartsAndStopsAndTheButtonFollowsTheTransport)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& play = f.transport().getPlayButton();
    KVTest::Mouse::centreClick (play);
    EXPECT_TRUE (f.model.getTransport().playing);
    EXPECT_TRUE (play.getToggleState()) << "the stop image while playing";
    KVTest::Mouse::centreClick (play);
    EXPECT_FALSE (f.model.getTransport().playing);
    EXPECT_FALSE (play.getToggleState());

    // Following the model runs no handler: the button shows the transport, nothing more happens.
    int clicks = 0;
    play.onStateChange = nullptr;
    const auto handler = play.onClick;
    play.onClick = [&]
    {
        ++clicks;
        handler();
    };
    f.model.setPlaying (true);
    EXPECT_TRUE (play.getToggleState());
    EXPECT_EQ (clicks, 0);
    EXPECT_TRUE (f.model.getTransport().playing);
    EXPECT_EQ (f.undoable(), 0) << "the transport is no undo step";
}

TEST (KVTransportController, WhileSynchronisedPlayDoesNothingAndSpaceIsNotAShortcut)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& play = f.transport().getPlayButton();
    auto& sync = f.transport().getSyncButton();
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    EXPECT_TRUE (play.isRegisteredForShortcut (space));
    EXPECT_FALSE (sync.getToggleState());

    KVTest::Mouse::centreClick (sync);
    EXPECT_TRUE (f.model.getTransport().syncToHost);
    EXPECT_TRUE (sync.getToggleState());
    EXPECT_FALSE (play.isRegisteredForShortcut (space));
    EXPECT_FALSE (f.tempoTakesClicks()) << "the tempo cannot be dragged or typed";
    KVTest::Mouse::centreClick (play);
    EXPECT_FALSE (f.model.getTransport().playing);

    // The host's tempo shows through the notice.
    f.processor.getManager().getPlayhead().setTempo (133.0, true);
    EXPECT_DOUBLE_EQ (f.slider().getValue(), 133.0);

    f.model.setSyncToHost (false); // from elsewhere (undo cannot: sync is no step)
    EXPECT_FALSE (sync.getToggleState());
    EXPECT_TRUE (play.isRegisteredForShortcut (space));
    EXPECT_TRUE (f.tempoTakesClicks());
    EXPECT_EQ (f.undoable(), 0) << "sync is no undo step";
}

TEST (KVTransportController, InPerformanceModePlayHoldsTheSoloKeyOfAllTracks)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    f.model.setPerformanceMode (true);
    auto& play = f.transport().getPlayButton();
    KVTest::Mouse::centreClick (play);
    // The press is queued as a key's: the next block applies it, or the idle timer while none runs.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return f.model.getTransport().playing; })) << "the key stays held";
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return play.getToggleState(); }));
    KVTest::Mouse::centreClick (play);
    EXPECT_FALSE (f.model.getTransport().playing) << "every key released";
    EXPECT_FALSE (play.getToggleState());
}

TEST (KVTransportController, PlayEndsARunningPreviewAndNothingElse)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& library = f.processor.getManager().getPresetManager();
    ASSERT_TRUE (library.savePreset ("UPreviewed", { 0, 0, 0 }));
    f.model.previewPreset ("UPreviewed");
    ASSERT_EQ (f.model.getPreviewedPreset(), "UPreviewed");

    f.model.setSyncToHost (true); // works while synchronised too
    KVTest::Mouse::centreClick (f.transport().getPlayButton());
    EXPECT_TRUE (f.model.getPreviewedPreset().isEmpty());
    EXPECT_FALSE (f.model.getTransport().playing) << "play itself started nothing";
}

// A drag over the tempo is one undo step, moving in whole beats per minute; 3000 pixels span the range.
TEST (KVTransportController, ATempoDragIsOneUndoStepInWholeBeats)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& slider = f.slider();
    struct Tempi : KVPlayheadListener
    {
        void tempoChanged (double bpm) override { seen.push_back (bpm); }
        std::vector<double> seen;
    } tempi;
    f.model.addListener (&tempi);

    const juce::Point<float> start (30.0f, 20.0f);
    KVTest::Mouse::press (slider, start);
    for (const float dy : { 7.0f, 45.0f, 91.0f })
        KVTest::Mouse::drag (slider, start, start.translated (0.0f, -dy));
    EXPECT_TRUE (f.history.isActionOpen()) << "one step, open while the mouse is down";
    KVTest::Mouse::release (slider, start.translated (0.0f, -91.0f));
    EXPECT_FALSE (f.history.isActionOpen());
    f.model.removeListener (&tempi);

    ASSERT_EQ (tempi.seen.size(), 3u);
    for (const auto bpm : tempi.seen)
        EXPECT_EQ (bpm, std::round (bpm)) << "whole beats while dragging";
    EXPECT_DOUBLE_EQ (f.tempo(), std::round (100.0 + 91.0 * 989.0 / 3000.0));
    EXPECT_EQ (f.undoable(), 1);
    f.model.undo();
    EXPECT_DOUBLE_EQ (f.tempo(), 100.0);
    EXPECT_DOUBLE_EQ (slider.getValue(), 100.0) << "the number follows the undo";

    // From 10, 3000 pixels up reach 999.
    f.processor.getManager().getPlayhead().setTempo (10.0, true);
    KVTest::Mouse::press (slider, start);
    KVTest::Mouse::drag (slider, start, start.translated (0.0f, -3000.0f));
    KVTest::Mouse::release (slider, start.translated (0.0f, -3000.0f));
    EXPECT_DOUBLE_EQ (f.tempo(), 999.0);
}

struct TypedCase
{
    const char* typed;
    double tempo; // afterwards, from 100
    bool step;    // whether an undo step was recorded
};

// Text that is empty or no number changes nothing; a number is limited to 10-999 and kept to
// hundredths; each change is one undo step.
const TypedCase typedCases[] = {
    { "", 100.0, false },   { "abc", 100.0, false },   { "12abc", 100.0, false },   { ".", 100.0, false },
    { "-", 100.0, false },  { "1.2.3", 100.0, false }, { "1e3", 100.0, false },     { "100", 100.0, false },
    { "120", 120.0, true }, { " 95.5 ", 95.5, true },  { "97.456", 97.46, true },   { "0", 10.0, true },
    { "-3", 10.0, true },   { "5", 10.0, true },       { "1000", 999.0, true },     { "2000", 999.0, true },
    { ".5", 10.0, true },   { "+140", 140.0, true },   { "100.004", 100.0, false },
};

TEST (KVTransportController, TypedTempoText)
{
    HEADER_NEEDS_STORAGE();
    for (const auto& c : typedCases)
    {
        SCOPED_TRACE (juce::String ("typed \"") + c.typed + "\"");
        HeaderFixture f;
        auto& slider = f.slider();
        slider.showTextBox();
        auto* box = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
        ASSERT_NE (box, nullptr);
        auto* editor = box->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getText(), "100.00");
        editor->setText (c.typed, false);
        slider.hideTextBox (false);

        EXPECT_NEAR (f.tempo(), c.tempo, 1e-9);
        EXPECT_EQ (f.undoable(), c.step ? 1 : 0);
        EXPECT_FALSE (f.history.isActionOpen());
        EXPECT_EQ (box->getText(), juce::String (c.tempo, 2)) << "the number shows the tempo again";
    }
}

// The number's text editor is ours: the program's font and colours, a little taller than the label.
TEST (KVTransportController, TheTempoEditorUsesTheProgramsFontAndColours)
{
    HEADER_NEEDS_STORAGE();
    HeaderFixture f;
    auto& slider = f.slider();
    auto* box = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    ASSERT_NE (box, nullptr);
    const auto font = slider.getLookAndFeel().getLabelFont (*box);
    EXPECT_EQ (font.getTypefaceName(), KVFonts::bold (10.0f, 0.1f).getTypefaceName());
    EXPECT_FLOAT_EQ (font.getHeight(), 41.0f * 0.3f);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), KVColours::textWhite);

    slider.showTextBox();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, -1, 60, 43));
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), KVColours::textWhite);
    EXPECT_EQ (editor->findColour (juce::CaretComponent::caretColourId), KVColours::textWhite);
    EXPECT_EQ (editor->findColour (juce::TextEditor::highlightColourId), KVColours::controlRed);
    EXPECT_EQ (editor->getFont().getTypefaceName(), font.getTypefaceName());
    KVTest::snapshotAndSave (f.header.getTransportController(), "header-transport-typing");
    slider.hideTextBox (true);
}
} // namespace
