#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's tooltips, looked for on the editor's clock. JUCE's tooltip window looks for the
    component under the pointer from a private timer eight times a second for as long as it exists,
    and listens to the pointer everywhere, which has the desktop ask the display server where the
    pointer is ten times a second: each a wake-up and a round trip. A tip can only be found while
    the pointer is over the editor, so the window looks only then, at its own pace but from the
    clock's ticks (`tick`), and hears the editor's own pointer events, which need no asking: a
    still editor wakes for neither timer. Message thread only. */
class KVEditorTips
{
public:
    /** Message thread. The tooltip window is a child of `editor`. */
    explicit KVEditorTips (juce::Component& editor);
    /** Message thread. */
    ~KVEditorTips();

    /** Message thread. One tick of the editor's clock: follows the pointer in and out of the
        editor and, while it is inside, has the window look for a tip at the window's own pace. */
    void tick();

private:
    juce::Timer& look() noexcept { return *(juce::Timer*)&window; }

    juce::Component& editor;
    juce::TooltipWindow window;
    juce::uint32 lastLook = 0; // ms counter
    bool following = false;

    JUCE_DECLARE_NON_COPYABLE (KVEditorTips)
};
