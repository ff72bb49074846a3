#pragma once

#include "shared/KVPopupService.h"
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
    renamed over the old one, so a failed write leaves the previous file as it was, and the user is
    told once until a write succeeds again. A document still waiting when the writer is destroyed
    is written then, so no change is lost.
*/
class KVSampleLibraryWriter
{
public:
    /** Message thread. A failed write is reported through `popups` (which must outlive the writer)
        when given. */
    KVSampleLibraryWriter (vek::ThreadPool& pool, juce::File target, KVPopupService* popups = nullptr);
    /** Message thread. Writes a document that is still waiting (after a running write ends). */
    ~KVSampleLibraryWriter();

    /** Any thread; takes the writer's queue lock for a pointer swap. Queues `document`. */
    void write (std::unique_ptr<juce::XmlElement> document);

    /** Any thread. No document waits and no write runs. */
    bool isIdle() const;

    /** Any thread. Writes done and writes that failed, since construction. */
    int getWrites() const noexcept { return state->writes.load(); }
    int getFailures() const noexcept { return state->failures.load(); }

private:
    /** Shared with the job, which may outlive a removed writer only until it has returned. */
    struct State
    {
        State (juce::File f, KVPopupService* p) : target (std::move (f)), popups (p) {}
        void writeNow (const juce::XmlElement& document);

        const juce::File target;
        KVPopupService* const popups;
        mutable std::mutex queueLock; ///< guards `pending` and `scheduled`; held for swaps only
        std::unique_ptr<juce::XmlElement> pending;
        const void* scheduled = nullptr; ///< the job that will take `pending`, if any
        std::mutex writeLock;            ///< held across each write: writes never overlap
        std::atomic<int> writes{ 0 }, failures{ 0 };
        bool failing = false; ///< guarded by writeLock: the last write failed and was reported
    };

    class WriteJob;

    vek::ThreadPool& pool;
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (KVSampleLibraryWriter)
};
