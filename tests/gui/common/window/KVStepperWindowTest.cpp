/*
 * Puts a stepper into a real window and sends it mouse events through the window's peer, so
 * presses take the same path as a user's. One test holds an arrow and checks the repeat timing;
 * the other types a number and presses elsewhere to apply it. Value changes and undo steps are
 * recorded alongside, and the message loop has to run for repeats and keyboard focus to arrive.
 */
#include "gui/common/KVStepper.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct History : KVUndoSteps
{
    void startAction() override
    {
        // A start while a step is already open joins that step: start, start, end counts one,
        // while start, end, start, end counts two.
        steps += open ? 0 : 1;
        open = true;
    }
    void endAction() override { open = false; }
    int steps = 0;
    bool open = false;
};

void mouseThroughPeer (juce::ComponentPeer& peer, juce::Point<int> at, bool down)
{
    const auto mods =
        down ? juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    // JUCE also keeps the button state globally, so it is set to match the event for code that
    // reads it there.
    juce::ModifierKeys::currentModifiers = mods;
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
}

struct StepperWindowTest : ::testing::Test
{
    StepperWindowTest()
    {
        content.addAndMakeVisible (stepper);
        content.addAndMakeVisible (other);
        stepper.setBounds (20, 20, 200, 40);
        other.setBounds (20, 100, 100, 40);
        stepper.onValueChange = [this] (int v)
        {
            // Both lists grow together, so the same index gives a change and its time.
            values.push_back (v);
            times.push_back (juce::Time::getMillisecondCounterHiRes());
        };
    }

    // Members are built in this order: the stepper needs the history, and the window needs the
    // content.
    History history;
    juce::Component content, other;
    KVStepper stepper{ history, { 0, 100 }, true, true, true, true, 3, "0123456789" };
    KVTest::DesktopWindow window{ content, { 100, 100, 300, 200 } };
    std::vector<int> values;
    std::vector<double> times;
};

// Holding an arrow steps at once, again after 300 ms, then every 80 ms; each step its own undo step.
TEST_F (StepperWindowTest, HoldingAnArrowRepeatsAfter300MsThenEvery80Ms)
{
    ASSERT_TRUE (window.waitUntilShowing());
    auto& peer = *window.peer();
    // The peer expects positions in the window's content, so the arrow's centre is converted from
    // its own coordinates.
    const auto arrow =
        content.getLocalPoint (stepper.getRightArrow(), stepper.getRightArrow()->getLocalBounds().getCentre());
    mouseThroughPeer (peer, arrow, true);
    ASSERT_EQ (values, std::vector<int>{ 1 }) << "a step at once, inside the press";
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return values.size() >= 4; }));
    mouseThroughPeer (peer, arrow, false);
    // Further repeats may have come before the release, so the count is taken here instead of
    // assuming four.
    const auto count = values.size();
    EXPECT_TRUE (KVTest::runTimersDueWithin (200)); // past the next repeat, had one been due
    EXPECT_EQ (values.size(), count);               // the release stops it

    ASSERT_GE (values.size(), 4u);
    EXPECT_EQ (values[3], 4);
    EXPECT_GE (times[1] - times[0], 290.0);
    // Later repeats come every 80 ms (a loaded machine may deliver them later, never much sooner).
    EXPECT_GE (times[2] - times[1], 35.0);
    EXPECT_EQ (history.steps, (int)values.size());
    EXPECT_FALSE (history.open);
}

// The stepper hears every press on the desktop while typing: a press on another component applies
// the typed text.
TEST_F (StepperWindowTest, APressOnAnotherComponentAppliesTheTypedText)
{
    ASSERT_TRUE (window.waitUntilShowing());
    auto& peer = *window.peer();
    KVTest::Mouse::doubleClick (stepper, { 100, 20 });
    auto& editor = *stepper.getTextEditor();
    ASSERT_TRUE (editor.isVisible());
    // Keys go to the focused component, so typing has to wait until the editor has the focus.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return editor.hasKeyboardFocus (true); }));
    EXPECT_TRUE (window.pressKey (juce::KeyPress ('3', 0, '3')));
    EXPECT_TRUE (window.pressKey (juce::KeyPress ('3', 0, '3')));
    // The typed digits replace the old text instead of being added to it.
    EXPECT_EQ (editor.getText(), "33");
    // This is the centre of the other component, outside the stepper.
    mouseThroughPeer (peer, { 70, 120 }, true);
    mouseThroughPeer (peer, { 70, 120 }, false);
    EXPECT_FALSE (editor.isVisible());
    EXPECT_EQ (stepper.getValue(), 33);
    // The whole entry is one undo step, not one for each key.
    EXPECT_EQ (history.steps, 1);
}
} // namespace
