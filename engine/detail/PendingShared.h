#pragma once

// Stand-in for the shared listener list until it is merged; holds exactly the names the engine
// uses. Removed once the shared header exists.

#include "shared/KVGlobal.h"
#include "shared/KVTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#define TAVORIN_PENDING_LISTENER_LIST 1

namespace vek
{
/** Minimal listener list: direct delivery on the message thread, queued from elsewhere. */
template<typename T>
class ListenerList : private juce::AsyncUpdater
{
public:
    ~ListenerList() override { cancelPendingUpdate(); }

    void add (T* l) { listeners.add (l); }
    void remove (T* l) { listeners.remove (l); }
    int size() const { return listeners.size(); }

    template<typename... MethodArgs, typename... Args>
    void call (void (T::*method) (MethodArgs...), Args&&... args)
    {
        call ([method, args...] (T& l) { (l.*method) (args...); });
    }

    template<typename Callback>
    void call (Callback&& callback)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && mm->isThisTheMessageThread())
        {
            listeners.call (callback);
            return;
        }
        {
            const juce::SpinLock::ScopedLockType sl (queueLock);
            queue.emplace_back ([this, cb = std::function<void (T&)> (callback)] { listeners.call (cb); });
        }
        triggerAsyncUpdate();
    }

private:
    void handleAsyncUpdate() override
    {
        std::vector<std::function<void()>> pending;
        {
            const juce::SpinLock::ScopedLockType sl (queueLock);
            pending.swap (queue);
        }
        for (auto& f : pending)
            f();
    }

    juce::ListenerList<T, juce::Array<T*, juce::DummyCriticalSection>> listeners;
    std::vector<std::function<void()>> queue;
    juce::SpinLock queueLock;
};
} // namespace vek
