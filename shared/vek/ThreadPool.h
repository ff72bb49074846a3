#pragma once

#include <juce_core/juce_core.h>

namespace vek
{
/**
    The one worker pool type: a juce::ThreadPool with one thread named "Pool" per logical processor.
    Jobs are handed over to the pool, which deletes each job when it has run or was removed.
*/
class ThreadPool : public juce::ThreadPool
{
public:
    // Any thread.
    ThreadPool() = default;
    /** Any thread. A pool of its own size, for work kept apart from the shared pool. */
    explicit ThreadPool (int numberOfThreads) : juce::ThreadPool (numberOfThreads) {}

    /** Selects the jobs whose name equals `name` exactly (case-sensitive, whole string). */
    class JobSelectorByName : public juce::ThreadPool::JobSelector
    {
    public:
        explicit JobSelectorByName (juce::String nameToMatch) : name (std::move (nameToMatch)) {}

        // Any thread.
        bool isJobSuitable (juce::ThreadPoolJob* job) override;

        juce::String name;
    };

    /** Removes the queued jobs named `name` and waits until the running ones, told to exit, have
        returned, retrying every 1000 ms for as long as it takes. Does nothing when the pool holds no
        job. Message thread (blocks while a matching job is still running). */
    void cancelJobsNamed (const juce::String& name);

    /** As above, but gives up waiting after `timeoutMs`; true when no matching job is left running.
        Message thread. */
    bool cancelJobsNamed (const juce::String& name, int timeoutMs);
};
} // namespace vek
