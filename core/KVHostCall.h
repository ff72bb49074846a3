#pragma once

#include <juce_events/juce_events.h>

#include <optional>

/**
    Makes a host's call into the processor take turns with this plug-in's message thread.

    A host that attaches no run loop of its own (a headless render, a session loading before any
    window opens) calls from its own thread while JUCE dispatches this plug-in's messages (finished
    sample loads, timers) on a thread of its own. The model is written for one such thread at a time:
    a load finishing there while the host hands over a state would install the superseded sample
    and report the new one loaded. Off the message thread a `KVHostCall` holds the message
    manager's lock, so the message thread stands between two messages; on it, it does nothing.
*/
class KVHostCall
{
public:
    /** Any thread but the audio thread. With `takeNow`, returns once the message thread stands still. */
    explicit KVHostCall (bool takeNow = true)
    {
        if (takeNow)
            take();
    }

    /** Any thread but the audio thread. Takes the turn, unless this thread has it already (the
        message thread, or a thread holding its lock). A member that takes it in its owner's
        destructor keeps it while the other members go. */
    void take()
    {
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            mm != nullptr && !mm->currentThreadHasLockedMessageManager())
            lock.emplace();
    }

    KVHostCall (const KVHostCall&) = delete;
    KVHostCall& operator= (const KVHostCall&) = delete;

private:
    std::optional<juce::MessageManagerLock> lock;
};
