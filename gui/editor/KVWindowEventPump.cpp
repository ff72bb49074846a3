// The display's own declarations are an opt-in of the toolkit; they must come before its headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "gui/editor/KVWindowEventPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

// The clock's rate is often enough that a waiting release reads as part of the gesture; the
// check itself reads no bytes from the server.
KVWindowEventPump::KVWindowEventPump()
{
    animator->addPoll (&key, [] { return dispatchQueued(); });
}

KVWindowEventPump::~KVWindowEventPump()
{
    animator->removeTask (&key);
}

bool KVWindowEventPump::dispatchQueued()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windows != nullptr ? windows->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    int queued = 0, connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x->xEventsQueued (display, QueuedAlready);
        connection = x->xConnectionNumber (display);
    }
    if (queued <= 0)
        return false;

    // The same handler the host calls when the connection becomes readable: it drains the queue.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
#else
    return false;
#endif
}
