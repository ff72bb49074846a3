#include "gui/editor/KVEditorTips.h"

#include <algorithm>

namespace
{
constexpr int tipDelayMs = 1000;
constexpr juce::uint32 lookMs = 123; // the tooltip window's own period
} // namespace

KVEditorTips::KVEditorTips (juce::Component& e) : editor (e), window (&e, tipDelayMs)
{
    look().stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener (&window);
}

KVEditorTips::~KVEditorTips()
{
    editor.removeMouseListener (&window);
}

void KVEditorTips::tick()
{
    // The component each pointer is over, as the windows' own pointer events left it: asking
    // where a pointer is now (Component::isMouseOver) is a round trip to the display server.
    const auto& sources = juce::Desktop::getInstance().getMouseSources();
    const auto over = std::any_of (sources.begin(), sources.end(),
                                   [this] (const juce::MouseInputSource& s)
                                   {
                                       const auto* c = s.getComponentUnderMouse();
                                       return c == &editor || editor.isParentOf (c);
                                   });

    if (over != following)
    {
        following = over;
        if (over)
        {
            editor.addMouseListener (&window, true); // a press or the wheel hides the tip
        }
        else
        {
            editor.removeMouseListener (&window);
            window.hideTip();
        }
    }

    if (const auto now = juce::Time::getMillisecondCounter(); following && now - lastLook >= lookMs)
    {
        lastLook = now;
        look().timerCallback();
    }
}
