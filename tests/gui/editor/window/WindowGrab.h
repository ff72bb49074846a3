#pragma once

#include <juce_graphics/juce_graphics.h>

namespace KVTest
{
/** What the display shows of a window, child windows of other processes or modules included (a
    plug-in's embedded editor): the server's own pixels, not a render of our components. Null when
    the display cannot be opened or the window is not mapped. Message thread (it talks to the
    display on a connection of its own). */
juce::Image grabWindow (void* nativeWindowHandle);
} // namespace KVTest
