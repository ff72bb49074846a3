#include "gui/editor/KVEditorTips.h"

#include <utility>

KVEditorTips::KVEditorTips (juce::Component& e) : editor (e), window (&e, tipDelayMs)
{
    look().stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener (&window);
}

KVEditorTips::~KVEditorTips()
{
    editor.removeMouseListener (this);
    editor.removeMouseListener (&window);
}

void KVEditorTips::tick (juce::uint32 now)
{
    // The component each pointer is over, as the windows' own pointer events left it: asking
    // where a pointer is now (Component::isMouseOver) is a round trip to the display server.
    juce::Component* under = nullptr;
    for (const auto& s : juce::Desktop::getInstance().getMouseSources())
        if (auto* c = s.getComponentUnderMouse(); c == &editor || editor.isParentOf (c))
            under = c;
    const auto over = under != nullptr;

    if (over != following)
    {
        following = over;
        changed();
        if (over)
        {
            editor.addMouseListener (&window, true); // a press or the wheel hides the tip
            editor.addMouseListener (this, true);
        }
        else
        {
            editor.removeMouseListener (this);
            editor.removeMouseListener (&window);
            window.hideTip();
        }
    }

    if (!following)
        return;

    // A tip that changes under a resting pointer (a setting changed it, the process came to the
    // front) is news to the window as much as a move.
    auto tip = under != nullptr ? window.getTipFor (*under) : juce::String();
    if (under != lastUnder.getComponent() || tip != lastTip)
    {
        lastUnder = under;
        lastTip = std::move (tip);
        changed();
    }

    if (std::exchange (pending, false))
        lastChange = now;
    if (now - lastChange <= settleMs && now - lastLook >= lookMs)
    {
        lastLook = now;
        ++looks;
        look().timerCallback();
    }
}
