#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/**
    Hands a piece of work prepared on another thread to the render, which runs it at the start of
    its next block: a state install, an undo step. The render then never waits for a lock that
    thread holds across the work, and the work never lands in the middle of a block.

    The work must be ready to run: decoded, checked against the disk and with everything it
    stores allocated; on the render it may only copy values, take locks the render itself takes
    (the callback lock is already held) and queue notifications.

    While no block renders (before the first block, after the processor's release, a test without
    an audio thread) the caller runs the work itself under the callback lock. Once blocks come, it
    waits for the render however late the next block is: a render held off by the machine, or a
    host's long blocks, must not find the lock taken by a caller when it comes back. Only a host
    that has called no block for `quietMs` counts as stopped (it stopped calling without a release).
*/
class KVBlockHandover
{
public:
    /** A host whose last block started this long ago has stopped calling; until then the render
        counts as under way and takes the work itself. */
    static constexpr juce::uint32 quietMs = 1000;

    /** The millisecond counter the block times are read from: juce::Time's, or a test's own. */
    using Clock = juce::uint32 (*)();

    /** Any thread. `callbackLock` is what the work runs under when the render does not take it. */
    explicit KVBlockHandover (const juce::CriticalSection& callbackLock,
                              Clock clock = &juce::Time::getMillisecondCounter)
        : callbackLock (callbackLock), clock (clock)
    {
    }

    /** Audio thread, at the start of every block, holding the callback lock. Runs the waiting
        work, if any. Allocates nothing, waits for nothing. */
    void runPending() noexcept
    {
        lastBlockMs.store (clock() | 1u, std::memory_order_relaxed);
        renderThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

        if (auto* work = pending.exchange (nullptr, std::memory_order_acq_rel))
        {
            (*work)();
            done.store (true, std::memory_order_release);
        }
    }

    /** Any thread holding no lock the render takes; takes no lock while the render picks the
        work up, the callback lock otherwise. Runs `work` once, on the render at its next block
        when blocks are rendering, here otherwise (at once on the render itself); returns when it
        has run. */
    void run (const std::function<void()>& work)
    {
        // The render itself (a MIDI command inside a block) already holds the callback lock.
        if (juce::Thread::getCurrentThreadId() == renderThread.load (std::memory_order_relaxed))
        {
            work();
            return;
        }

        const juce::ScopedLock one (callers); // one piece of work waits at a time

        // Never block on the callback lock: a render that holds it may be waiting for this very
        // work (an offline block waiting for its samples picks handed-over work up as it waits).
        for (;;)
        {
            if (rendering() && handOver (work))
                return;

            // The lock only while no render is under way, so no block comes back to find it taken.
            if (const juce::ScopedTryLock sl (callbackLock); sl.isLocked() && !rendering())
            {
                work();
                return;
            }

            juce::Thread::sleep (1);
        }
    }

    /** Any thread. Whether blocks render: one started within the last `quietMs` and the host
        has not released the processor since. */
    bool rendering() const noexcept
    {
        const auto last = lastBlockMs.load (std::memory_order_relaxed);
        // Signed: the stored stamp has its low bit set to mark "rendering", so it can lie a
        // millisecond ahead of this thread's reading of the counter.
        const auto since = (juce::int32) (clock() - last);
        return last != 0 && since < (juce::int32)quietMs;
    }

    /** Any thread: no block renders from now on until the next one starts (the processor's release). */
    void stopped() noexcept { lastBlockMs.store (0, std::memory_order_relaxed); }

private:
    /** Leaves `work` for the render; true once it ran there, false when the host stopped calling
        blocks meanwhile (it is then taken back and has not run). */
    bool handOver (const std::function<void()>& work)
    {
        done.store (false, std::memory_order_relaxed);
        pending.store (&work, std::memory_order_release);

        while (rendering())
        {
            if (done.load (std::memory_order_acquire))
                return true;
            juce::Thread::sleep (1);
        }

        // The host stopped calling: take the work back, unless it has just been picked up.
        if (auto* expected = &work; pending.compare_exchange_strong (expected, nullptr))
            return false;

        while (!done.load (std::memory_order_acquire))
            juce::Thread::yield();
        return true;
    }

    const juce::CriticalSection& callbackLock;
    const Clock clock;
    juce::CriticalSection callers;
    std::atomic<const std::function<void()>*> pending{ nullptr };
    std::atomic<bool> done{ false };
    std::atomic<juce::uint32> lastBlockMs{ 0 };
    std::atomic<juce::Thread::ThreadID> renderThread{ nullptr };
};
