// A still window's repaint timer stops (cmake/patches/juce_gui_basics): what is asked for after a
// quiet spell must still be painted, a vblank listener must still be called, and the editor's
// clock paints what its tick moved before the tick returns. A text field keeps no desktop-wide
// pointer timer running, and its caret blinks only while it has the focus.
#include "gui/common/vek/Animator.h"
#include "tests/support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
struct PaintCounter : juce::Component
{
    PaintCounter()
    {
        setOpaque (true);
        setBounds (120, 120, 160, 90);
        addToDesktop (0);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        ++paints;
    }
    int paints = 0;
};

/** Runs the loop until the window has painted and a further pass of pending messages adds none. */
void settle (PaintCounter& window)
{
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return window.isShowing() && window.paints > 0; }));
    KVTest::flushMessages();
}

TEST (StillWindow, ARepaintAfterAQuietSpellIsPainted)
{
    PaintCounter window;
    settle (window);

    for (int round = 0; round < 3; ++round)
    {
        const auto before = window.paints;
        window.repaint (10, 10, 20, 20);
        ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return window.paints > before; })) << "round " << round;
        KVTest::flushMessages();
    }
}

TEST (StillWindow, AVBlankListenerIsCalledUntilItGoes)
{
    PaintCounter window;
    settle (window);

    int calls = 0;
    {
        juce::VBlankAttachment attachment (&window, [&] { ++calls; });
        ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return calls >= 5; }));
    }

    // Gone: its window still paints what it is asked to.
    const auto before = window.paints;
    window.repaint();
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return window.paints > before; }));
}

TEST (StillWindow, TheClockPaintsWhatItsTickMovedBeforeTheTickReturns)
{
    PaintCounter window;
    settle (window);
    const juce::SharedResourcePointer<vek::Animator> animator;

    int paintsAtTick = -1;
    animator->addPoll (&window,
                       [&]
                       {
                           window.repaint (0, 0, 8, 8);
                           paintsAtTick = window.paints;
                           return true;
                       });
    // A window still showing its last blit on the display is painted by its own timer instead:
    // ticks repeat, each checked as it returns, until one finds the window free.
    EXPECT_TRUE (KVTest::runMessageLoopUntil (
        [&]
        {
            animator->tick();
            return paintsAtTick >= 0 && window.paints > paintsAtTick;
        }));
    animator->removeTask (&window);
}

/** juce::Desktop's own timer, which asks the display server where the pointer is while any
    desktop-wide pointer listener is registered. */
bool desktopPointerTimerRuns()
{
    return ((const juce::Timer*)&juce::Desktop::getInstance())->isTimerRunning();
}

TEST (StillWindow, ATextFieldAsksWhereThePointerIsOnlyWhileItsSettingNeedsIt)
{
    ASSERT_FALSE (desktopPointerTimerRuns());
    {
        juce::TextEditor field;
        EXPECT_FALSE (desktopPointerTimerRuns());

        field.setClicksOutsideDismissVirtualKeyboard (true);
        EXPECT_TRUE (desktopPointerTimerRuns()) << "the setting needs the clicks elsewhere";
        EXPECT_FALSE (field.isTextInputActive()) << "no press came in the field";

        field.setClicksOutsideDismissVirtualKeyboard (false);
        EXPECT_FALSE (desktopPointerTimerRuns());
        EXPECT_TRUE (field.isTextInputActive());
    }
    EXPECT_FALSE (desktopPointerTimerRuns());
}

/** The caret of `field`, a component inside it. */
juce::CaretComponent* caretOf (juce::Component& field)
{
    for (auto* c : field.getChildren())
    {
        if (auto* caret = dynamic_cast<juce::CaretComponent*> (c))
            return caret;
        if (auto* inner = caretOf (*c))
            return inner;
    }
    return nullptr;
}

bool blinks (juce::CaretComponent& caret)
{
    return ((const juce::Timer&)caret).isTimerRunning();
}

TEST (StillWindow, ACaretBlinksOnlyWhileItsFieldHasTheFocus)
{
    PaintCounter window;
    window.setWantsKeyboardFocus (true);
    juce::TextEditor field;
    field.setBounds (10, 10, 120, 24);
    window.addAndMakeVisible (field);
    settle (window);
    window.toFront (true);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return window.getPeer()->isFocused(); }));
    auto* caret = caretOf (field);
    ASSERT_NE (caret, nullptr);

    for (int round = 0; round < 2; ++round)
    {
        // Unfocused: the caret is hidden and its timer stops at its next tick.
        EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return !blinks (*caret); })) << "round " << round;
        EXPECT_FALSE (caret->isVisible());

        // Focused: it shows and blinks again at once.
        field.grabKeyboardFocus();
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        EXPECT_TRUE (blinks (*caret)) << "round " << round;
        EXPECT_TRUE (caret->isVisible()) << "round " << round;

        window.grabKeyboardFocus();
        ASSERT_FALSE (field.hasKeyboardFocus (false));
    }
}
} // namespace
