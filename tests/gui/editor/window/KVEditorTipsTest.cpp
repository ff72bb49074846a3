// The editor's tooltips: a tip still appears under a resting pointer, and once it has, the window
// stops asking the display server where the pointer is until the pointer moves again.
#include "gui/editor/KVEditorTips.h"
#include "tests/gui/editor/window/XInput.h"
#include "tests/support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
struct TipArea : juce::Component, juce::SettableTooltipClient
{
};

/** An editor stand-in in a window of its own: a left half with a tip, a right half without. */
struct TipWindow : juce::Component
{
    TipWindow()
    {
        setOpaque (true);
        tipped.setTooltip ("a tip");
        addAndMakeVisible (tipped);
        addAndMakeVisible (plain);
        setBounds (150, 150, 300, 160);
        tipped.setBounds (0, 0, 150, 160);
        plain.setBounds (150, 0, 150, 160);
        addToDesktop (0);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    /** The tooltip window, a child of this one, when it shows a tip. */
    juce::TooltipWindow* shownTip() const
    {
        for (auto* c : getChildren())
            if (auto* w = dynamic_cast<juce::TooltipWindow*> (c); w != nullptr && w->isVisible())
                return w;
        return nullptr;
    }

    TipArea tipped;
    juce::Component plain;
};

TEST (KVEditorTips, ATipStillAppearsAndARestingPointerThenCostsNoLook)
{
    KVTest::XInput input;
    ASSERT_TRUE (input.isOpen());
    TipWindow window;
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return window.isShowing(); }));
    KVEditorTips tips (window);

    input.moveTo (window.getScreenBounds().getTopLeft() + juce::Point<int> (40, 50));
    ASSERT_TRUE (KVTest::runMessageLoopUntil (
        [&]
        {
            tips.tick();
            return window.shownTip() != nullptr;
        }));
    EXPECT_EQ (window.shownTip()->getTipFor (window.tipped), "a tip");

    // The pointer rests: past the settling time no tick looks, however many come. Times are
    // given to the ticks, the tip's own timing is not involved any more.
    const auto looks = tips.getNumLooks();
    const auto rest = juce::Time::getMillisecondCounter() + KVEditorTips::settleMs + 1;
    for (juce::uint32 t = 0; t < 40; ++t)
        tips.tick (rest + t * KVEditorTips::lookMs);
    EXPECT_EQ (tips.getNumLooks(), looks);
    EXPECT_NE (window.shownTip(), nullptr) << "the tip stays while the pointer rests";

    // A move is news: the window looks again, and a move onto a part without a tip hides it.
    input.moveTo (window.getScreenBounds().getTopLeft() + juce::Point<int> (220, 60));
    const auto later = rest + 40 * KVEditorTips::lookMs;
    tips.tick (later);
    EXPECT_EQ (tips.getNumLooks(), looks + 1);
    EXPECT_EQ (window.shownTip(), nullptr);

    // Out of the editor: nothing to look for.
    input.moveTo ({ 20, 20 });
    tips.tick (later + KVEditorTips::lookMs);
    const auto outside = tips.getNumLooks();
    tips.tick (later + 2 * KVEditorTips::lookMs);
    EXPECT_EQ (tips.getNumLooks(), outside);
}
} // namespace
