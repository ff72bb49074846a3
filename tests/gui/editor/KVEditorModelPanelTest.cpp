// How a panel is written against the editor's door into the model, and what the door promises it.
#include "gui/editor/KVEditor.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/AudioThread.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/**
    One track's 16 pattern cells with the playhead's cursor, written as every panel is: it includes
    the door and the widget kit only; a press opens a gesture, a drag paints further cells with the
    same value, the release ends the gesture (one undo step); it follows single changes through the
    sequencer's notices and a whole new state through `stateReplaced`, once; the cursor comes from
    the published display at frame rate, and only the two columns that change are repainted.
*/
class StepRow : public juce::Component, KVSequencerListener, KVStateListener
{
public:
    StepRow (KVEditorModel& m, vek::Animator& clock, uint8_t t) : model (m), track (t)
    {
        model.addListener (static_cast<KVSequencerListener*> (this));
        model.addListener (static_cast<KVStateListener*> (this));
        refresh();
        clock.addTask (this, [this] { return followPlayhead(); });
    }
    ~StepRow() override
    {
        model.removeListener (static_cast<KVSequencerListener*> (this));
        model.removeListener (static_cast<KVStateListener*> (this));
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        gesture = model.beginGesture();
        const auto s = stepAt (e.x);
        painting = !cells[(size_t)s];
        model.setTrackActiveOnStep (track, (uint8_t)s, painting);
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        model.setTrackActiveOnStep (track, (uint8_t)stepAt (e.x), painting);
    }
    void mouseUp (const juce::MouseEvent&) override { gesture.end(); }

    void paint (juce::Graphics& g) override
    {
        // Only what the row keeps: paint never reads the model.
        for (int s = 0; s < 16; ++s)
        {
            const auto on = cells[(size_t)s] ? juce::Colours::orange : juce::Colours::darkgrey;
            g.setColour (s == cursor ? juce::Colours::white : on);
            g.fillRect (columnBounds (s).reduced (1));
        }
    }

    std::array<bool, 16> cells{};
    int refreshes = 0, cursorRepaints = 0, cursor = -1;

private:
    void stepChanged (uint8_t) override { followSingleChange(); }
    void sequenceUpdated() override { followSingleChange(); }
    void stateReplaced() override { refresh(); }

    void followSingleChange()
    {
        if (!model.isReplacingState()) // the whole-state notice follows a replacement
            refresh();
    }
    void refresh()
    {
        ++refreshes;
        const auto pattern = model.getPattern();
        for (int s = 0; s < 16; ++s)
            cells[(size_t)s] = pattern[(size_t)s][track];
        repaint();
    }
    bool followPlayhead()
    {
        const auto d = model.readDisplay();
        const int now = d.currentStep < 16 ? d.currentStep : -1;
        if (now != cursor)
        {
            for (auto s : { cursor, now })
                if (s >= 0)
                    repaint (columnBounds (s));
            cursor = now;
            ++cursorRepaints;
        }
        return true;
    }
    int stepAt (int x) const { return juce::jlimit (0, 15, x * 16 / juce::jmax (1, getWidth())); }
    juce::Rectangle<int> columnBounds (int s) const { return { s * getWidth() / 16, 0, getWidth() / 16, getHeight() }; }

    KVEditorModel& model;
    const uint8_t track;
    KVEditorModel::Gesture gesture;
    bool painting = true;
};

juce::Point<float> cellCentre (int step)
{
    return { (float)step * 20.0f + 10.0f, 10.0f };
}

/** Test set-up, not a panel: an empty pattern and history, whatever the first run loaded. */
bool startBlank (KVProcessor& p)
{
    p.getManager().getSequencer().reset();
    p.getManager().getActionManager().reset();
    return true;
}

struct EditorWithRow
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    KVActionManager& history = processor.getManager().getActionManager();
    bool blank = startBlank (processor);
    std::unique_ptr<KVEditor> editor = KVTest::openEditor (processor);
    std::unique_ptr<StepRow> row = std::make_unique<StepRow> (editor->getModel(), editor->getAnimator(), 2);

    EditorWithRow()
    {
        row->setBounds (0, 0, 320, 20);
        editor->addAndMakeVisible (*row);
    }
    ~EditorWithRow()
    {
        if (editor != nullptr)
            editor->removeChildComponent (row.get());
    }
};

TEST (KVEditorModelPanel, ADragOverThreeCellsIsOneUndoStepAndUndoRefreshesTheRowOnce)
{
    EditorWithRow f;
    auto& row = *f.row;
    KVTest::Mouse::press (row, cellCentre (3));
    KVTest::Mouse::drag (row, cellCentre (3), cellCentre (4));
    KVTest::Mouse::drag (row, cellCentre (3), cellCentre (5));
    EXPECT_TRUE (f.history.isActionOpen());
    KVTest::Mouse::release (row, cellCentre (5));
    EXPECT_FALSE (f.history.isActionOpen());
    EXPECT_EQ (row.cells, (std::array<bool, 16>{ false, false, false, true, true, true }));

    auto& model = f.editor->getModel();
    row.refreshes = 0;
    model.undo();
    EXPECT_EQ (row.refreshes, 1) << "one refresh for the whole replacement, not one per notice";
    EXPECT_EQ (row.cells, (std::array<bool, 16>{}));
    EXPECT_FALSE (model.canUndo());
    model.redo();
    EXPECT_TRUE (row.cells[4]);
}

// The host closes the window in the middle of a drag: no mouse-up ever comes.
TEST (KVEditorModelPanel, AnEditorClosedMidDragLeavesOneClosedStep)
{
    EditorWithRow f;
    KVTest::Mouse::press (*f.row, cellCentre (0));
    KVTest::Mouse::drag (*f.row, cellCentre (0), cellCentre (1));
    f.editor->removeChildComponent (f.row.get());
    f.editor.reset();
    EXPECT_FALSE (f.history.isActionOpen());
    f.row.reset(); // the panel's gesture ends after the editor's: nothing more happens
    EXPECT_FALSE (f.history.isActionOpen());

    auto& model = f.processor.getEditorModel();
    EXPECT_TRUE (model.getPattern()[1][2]);
    model.setTrackActiveOnStep (2, 9, true); // a later edit is a step of its own
    model.undo();
    EXPECT_TRUE (model.getPattern()[1][2]);
    model.undo();
    EXPECT_FALSE (model.getPattern()[0][2]);
    EXPECT_FALSE (model.canUndo());
}

// With the editor open and its row reading the display at every tick, the render allocates
// nothing, and the cursor repaints only when the step moves.
TEST (KVEditorModelPanel, TheRenderAllocatesNothingWhileAnOpenEditorReadsTheDisplay)
{
    EditorWithRow f;
    auto& p = f.processor;
    const int block = 128;
    p.prepareToPlay (44100.0, block);
    auto& model = f.editor->getModel();
    model.setSyncToHost (false);
    model.setTempo (480.0);
    model.setPlaying (true);

    KVTest::AudioThread audio (p, block, std::chrono::microseconds (300));

    // However the machine shares its time between the two threads, enough of both: the give-up
    // only ends a faulty run.
    int ticks = 0;
    const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32)KVTest::generousTimeoutMs;
    while ((audio.blocks.load() < 1500 || f.row->cursorRepaints <= 4) && juce::Time::getMillisecondCounter() < giveUp)
    {
        f.editor->getAnimator().tick();
        ++ticks;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    audio.stop();
    f.editor->getAnimator().tick();

    EXPECT_EQ (audio.allocations.load(), 0u);
    EXPECT_GE (f.row->cursor, 0);
    EXPECT_GT (f.row->cursorRepaints, 4) << "the cursor follows the steps";
    EXPECT_LT (f.row->cursorRepaints, ticks) << "and repaints only when the step moves";
}
} // namespace
