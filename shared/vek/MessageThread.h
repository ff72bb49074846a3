#pragma once

#include <juce_events/juce_events.h>

namespace vek
{
/**
    Any thread, the audio thread included: whether the calling thread is JUCE's message thread at
    this moment, false while no MessageManager exists. The answer follows the message thread when
    JUCE moves it (a host's run loop, the plug-in's own message thread), so a block rendered on the
    message thread (an offline export, a test) answers true and one rendered on an audio thread
    false.

    Never waits: JUCE's own answer took a mutex that every asking thread shares, and is patched to
    read the thread's id atomically instead (cmake/patches/juce_events/juce_MessageThreadId.patch).
    Every question our code asks goes through here.
*/
inline bool isMessageThread() noexcept
{
    return juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace vek
