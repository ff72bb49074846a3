#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's tooltips, looked for on the editor's clock. JUCE's tooltip window looks for the
    component under the pointer from a private timer eight times a second for as long as it exists,
    and listens to the pointer everywhere, which has the desktop ask the display server where the
    pointer is ten times a second: each a wake-up and a round trip. A tip can only be found while
    the pointer is over the editor, so the window looks only then, at its own pace but from the
    clock's ticks (`tick`), and hears the editor's own pointer events, which need no asking: a
    still editor wakes for neither timer.

    Each look asks the display server where the pointer is, so the window looks only while what it
    decides can still change: for `settleMs` after the editor's last pointer event or the last
    change of the component under the pointer or of its tip. By then a tip due has appeared and one
    dismissed has gone; a pointer resting over the editor costs no round trip. Message thread only. */
class KVEditorTips : private juce::MouseListener
{
public:
    /** The tip's delay, and the tooltip window's own pace. */
    static constexpr int tipDelayMs = 1000;
    static constexpr juce::uint32 lookMs = 123;
    /** How long after the last change the window still looks: past the tip's delay and the
        window's 500 ms grace after a hidden tip, with a look to spare on each side. */
    static constexpr juce::uint32 settleMs = (juce::uint32)tipDelayMs + 500 + 3 * lookMs;

    /** Message thread. The tooltip window is a child of `editor`. */
    explicit KVEditorTips (juce::Component& editor);
    /** Message thread. */
    ~KVEditorTips() override;

    /** Message thread. One tick of the editor's clock: follows the pointer in and out of the
        editor and, while it is inside and anything changed lately, has the window look for a tip
        at the window's own pace. */
    void tick() { tick (juce::Time::getMillisecondCounter()); }
    /** Message thread. The same, at `nowMs` on the millisecond counter (tests give their own). */
    void tick (juce::uint32 nowMs);

    /** Message thread. How many times the window has looked: each look is a display round trip. */
    int getNumLooks() const noexcept { return looks; }

private:
    juce::Timer& look() noexcept { return *(juce::Timer*)&window; }
    void changed() noexcept { pending = true; } // stamped by the next tick

    // The editor's pointer events, heard while the pointer is over it.
    void mouseEnter (const juce::MouseEvent&) override { changed(); }
    void mouseExit (const juce::MouseEvent&) override { changed(); }
    void mouseMove (const juce::MouseEvent&) override { changed(); }
    void mouseDown (const juce::MouseEvent&) override { changed(); }
    void mouseDrag (const juce::MouseEvent&) override { changed(); }
    void mouseUp (const juce::MouseEvent&) override { changed(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { changed(); }
    void mouseMagnify (const juce::MouseEvent&, float) override { changed(); }

    juce::Component& editor;
    juce::TooltipWindow window;
    juce::Component::SafePointer<juce::Component> lastUnder;
    juce::String lastTip;
    juce::uint32 lastLook = 0, lastChange = 0; // ms counter
    int looks = 0;
    bool following = false, pending = false;

    JUCE_DECLARE_NON_COPYABLE (KVEditorTips)
};
