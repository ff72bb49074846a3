#include "core/KVProcessor.h"
#include "gui/common/KVStepper.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A stepper that edits the smoothing amount through the real undo history: an arrow click, a
// drag and a typed value are three steps, undone one at a time; edits that change nothing record
// nothing.
TEST (KVStepperHistory, EveryChangeIsOneStepOfTheUndoHistory)
{
    FreshStorage storage; // the test home's folders, held for the processor
    KVProcessor processor;
    auto& sequencer = processor.getManager().getSequencer();
    auto& history = processor.getManager().getActionManager();

    KVStepper stepper (history, { 0, 100 }, true, true, true, true, 3, "0123456789");
    stepper.setSize (100, 30);
    stepper.setVisible (true);
    stepper.onValueChange = [&] (int v) { sequencer.setSmooth ((uint8_t)v); };
    sequencer.setSmooth (40);
    stepper.setValue (40);

    KVTest::Mouse::centreClick (*stepper.getRightArrow()); // 41
    KVTest::Mouse::press (stepper, { 50, 15 });
    KVTest::Mouse::drag (stepper, { 50, 15 }, { 70, 15 }); // 51
    KVTest::Mouse::drag (stepper, { 50, 15 }, { 90, 15 }); // 61
    KVTest::Mouse::release (stepper, { 90, 15 });
    KVTest::Mouse::doubleClick (stepper, { 50, 15 });
    KVTest::flushMessages();
    auto& editor = *stepper.getTextEditor();
    for (auto c : juce::String ("7"))
        editor.keyPressed (juce::KeyPress (c, 0, c));
    const auto returnKey = [&]
    {
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // answered through the message loop
        ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !editor.isVisible(); }));
    };
    returnKey(); // 7
    KVTest::Mouse::doubleClick (stepper, { 50, 15 });
    returnKey(); // unchanged: no step
    KVTest::Mouse::press (stepper, { 50, 15 });
    KVTest::Mouse::release (stepper, { 50, 15 }); // a press without a move: no step
    EXPECT_EQ (sequencer.getSmooth(), 7);
    EXPECT_FALSE (history.isActionOpen());

    for (const int expected : { 61, 41, 40 })
    {
        history.undo();
        EXPECT_EQ (sequencer.getSmooth(), expected);
    }
    history.undo(); // nothing before the first edit
    EXPECT_EQ (sequencer.getSmooth(), 40);
}
} // namespace
