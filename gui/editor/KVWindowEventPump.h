#pragma once

#include "gui/common/vek/Animator.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands the toolkit the window events that already wait in the display connection's own queue.
    A host wakes an embedded editor only when its connection has new bytes to read, but any reply
    the toolkit waits for (while a resize is answered, say) reads the events behind it too; those
    then wait unseen until something else arrives. A resize drag that ends with the pointer outside
    the window lost its last move and its release that way. Checks at every tick of the editor's
    clock (`vek::Animator`). Does nothing off Linux. Message thread. */
class KVWindowEventPump
{
public:
    KVWindowEventPump();
    ~KVWindowEventPump();

    /** Dispatches the events already queued on this module's display connection; false when none
        waited. Message thread. */
    static bool dispatchQueued();

private:
    juce::SharedResourcePointer<vek::Animator> animator;
    juce::Component key; // the clock keeps one poll per component: this one's
};
