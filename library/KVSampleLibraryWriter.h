#pragma once

#include "shared/vek/ThreadPool.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

/**
    Writes the sample library file in the background, one write at a time.

    Each request hands over a finished document (built by the caller from its own collections,
    so the writer never reads them). Requests that arrive while a write runs replace each other:
    the one job writes only the newest document next. Every write goes to a temporary file that is
    renamed over the old one, so a failed write leaves the previous file as it was. A document
    still waiting when the writer is destroyed is written then, so no change is lost.
*/
class KVSampleLibraryWriter
{
public:
    /** Message thread. */
    KVSampleLibraryWriter (vek::ThreadPool& pool, juce::File target);
    /** Message thread. Writes a document that is still waiting (after a running write ends). */
    ~KVSampleLibraryWriter();

    /** Any thread; takes the writer's queue lock for a pointer swap. Queues `document`. */
    void write (std::unique_ptr<juce::XmlElement> document);

    /** Any thread. No document waits and no write runs. */
    bool isIdle() const;

    /** Any thread. Writes done and writes that failed, since construction. */
    int getWrites() const noexcept { return state->writes.load(); }
    int getFailures() const noexcept { return state->failures.load(); }

    const juce::File target;

private:
    /** Shared with the job, which may outlive a removed writer only until it has returned. */
    struct State
    {
        explicit State (juce::File f) : target (std::move (f)) {}
        void writeNow (const juce::XmlElement& document);

        const juce::File target;
        mutable std::mutex queueLock; ///< guards `pending` and `scheduled`; held for swaps only
        std::unique_ptr<juce::XmlElement> pending;
        const void* scheduled = nullptr; ///< the job that will take `pending`, if any
        std::mutex writeLock;            ///< held across each write: writes never overlap
        std::atomic<int> writes{ 0 }, failures{ 0 };
    };

    class WriteJob;

    vek::ThreadPool& pool;
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (KVSampleLibraryWriter)
};
