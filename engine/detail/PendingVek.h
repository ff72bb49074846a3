#pragma once

// Temporary stand-in for the in-house utility module until it lands on main: only the names the
// sample loader uses, with the same behaviour. Deleted once the real module is merged.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace vek
{
/** Listener list whose calls always reach the listeners on the message thread, in order. */
template<typename T>
class ListenerList : private juce::ListenerList<T, juce::Array<T*, juce::DummyCriticalSection>>,
                     private juce::AsyncUpdater
{
    using Base = juce::ListenerList<T, juce::Array<T*, juce::DummyCriticalSection>>;

public:
    ListenerList() = default;
    ~ListenerList() override
    {
        queue.clear();
        cancelPendingUpdate();
    }

    using Base::add;
    using Base::remove;

    /** Any thread. */
    template<typename... MethodArgs, typename... Args>
    void call (void (T::*method) (MethodArgs...), Args&&... args)
    {
        call ([method, ... values = std::decay_t<MethodArgs> (std::forward<Args> (args))] (T& l)
              { (l.*method) (values...); });
    }

    /** Any thread. */
    template<typename Callback>
    requires std::is_invocable_v<Callback, T&>
    void call (Callback&& callback)
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            Base::call (callback);
            return;
        }
        {
            const juce::SpinLock::ScopedLockType sl (queueLock);
            queue.push_back ([this, cb = std::function<void (T&)> (std::forward<Callback> (callback))]
                             { Base::call (cb); });
        }
        triggerAsyncUpdate();
    }

private:
    void handleAsyncUpdate() override
    {
        std::vector<std::function<void()>> local;
        {
            const juce::SpinLock::ScopedLockType sl (queueLock);
            local.swap (queue);
        }
        for (auto& f : local)
            f();
    }

    std::vector<std::function<void()>> queue;
    juce::SpinLock queueLock;
};

/** The worker pool type. */
class ThreadPool : public juce::ThreadPool
{
public:
    ThreadPool() = default;

    class JobSelectorByName : public juce::ThreadPool::JobSelector
    {
    public:
        explicit JobSelectorByName (juce::String n) : name (std::move (n)) {}
        bool isJobSuitable (juce::ThreadPoolJob* job) override { return job->getJobName() == name; }
        juce::String name;
    };
};

/** Reference to a sample file. */
struct File
{
    File() = default;
    explicit File (const juce::File& f) : url (f), file (f) {}
    juce::URL url;
    juce::File file;
};
} // namespace vek
