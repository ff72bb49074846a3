#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace KVTest
{
/** What the display shows of a window, child windows of other processes or modules included (a
    plug-in's embedded editor): the server's own pixels, not a render of our components. Null when
    the display cannot be opened or the window is not mapped. Message thread (it talks to the
    display on a connection of its own). */
juce::Image grabWindow (void* nativeWindowHandle);

/** Where the display shows the window's top-left pixel, in screen coordinates. A window manager
    that frames a new window moves it under its title bar and tells the toolkit later, so the
    toolkit's own idea of the position can be a title bar off; the pointer needs the server's.
    Null when the display cannot be opened. Message thread. */
std::optional<juce::Point<int>> windowOrigin (void* nativeWindowHandle);

/** Whether the window manager has taken the window in: framed it (its parent is no longer the
    root window) and marked it managed (WM_STATE). Before that it may still move under a title bar.
    Message thread. */
bool isFramed (void* nativeWindowHandle);
} // namespace KVTest
