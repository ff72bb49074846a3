#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

    /** How long a caller waiting for the render pauses between looks: a sixth of the shortest
        block a host calls (32 samples at 96 kHz, 333 us), so that it goes on within a fraction of a
        block of the render taking the work up. A whole millisecond (the scheduler's tick) held a
        state's install three blocks past its block, and with it the host's call and every message
        queued behind it (a finished load among them). */
    static constexpr int pauseMicroseconds = 50;

    /** The millisecond counter the block times are read from: juce::Time's, or a test's own. */
    using Clock = juce::uint32 (*)();
    /** Sleeps a caller between its looks at the render for that many microseconds; a test's own
        may count them. */
    using Pause = void (*) (int microseconds);

    /** Any thread. `callbackLock` is what the work runs under when the render does not take it. */
    explicit KVBlockHandover (const juce::CriticalSection& callbackLock,
                              Clock clock = &juce::Time::getMillisecondCounter, Pause pause = &sleepFor)
        : callbackLock (callbackLock), clock (clock), pause (pause)
    {
    }

    /** Whether the render's call may leave work whose step ahead has not run to the next block. */
    enum class Ahead
    {
        first, // the start of a block: such work waits a block, its step runs at this block's end
        skip   // a render that waits for the work within its block: the work runs whole
    };

    /** Audio thread, at the start of every block, holding the callback lock. Runs the waiting
        work, if any (see `Ahead`). Allocates nothing, waits for nothing. */
    void runPending (Ahead mode = Ahead::first) noexcept
    {
        lastBlockMs.store (clock() | 1u, std::memory_order_relaxed);
        renderThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

        auto* job = pending.load (std::memory_order_acquire);
        if (job == nullptr || (mode == Ahead::first && job->ahead != nullptr && aheadRanFor != job))
            return;

        // Fails only when the caller took the work back meanwhile.
        if (pending.compare_exchange_strong (job, nullptr, std::memory_order_acq_rel))
        {
            aheadRanFor = nullptr;
            (*job->work)();
            done.store (true, std::memory_order_release);
        }
    }

    /** Audio thread, at the end of every block, still holding the callback lock. When work is
        waiting for the next block and brought a step to run ahead of it, runs that step now (once),
        so that the next block carries only the work. Allocates nothing, waits for nothing. */
    void runAhead() noexcept
    {
        // The job stays pending: a caller can only take it back under the callback lock, which
        // this block holds, so it lives at least until this returns.
        if (auto* job = pending.load (std::memory_order_acquire);
            job != nullptr && job->ahead != nullptr && aheadRanFor != job)
        {
            aheadRanFor = job;
            (*job->ahead)();
        }
    }

    /** Any thread. Whether work is waiting for the render's next block. */
    bool hasPending() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }

    /** Any thread holding no lock the render takes; takes no lock while the render picks the
        work up, the callback lock otherwise. Runs `work` once, on the render at its next block
        when blocks are rendering, here otherwise (at once on the render itself); returns when it
        has run.
        `ahead`, when given, is a part of `work` that the render may run at the end of the block
        before the one that runs `work` (the old state's last output, rendered with the block it
        follows). It must leave nothing `work` then does differently, and `work` must still do that
        part itself when it finds it not done (the render may not have seen the work in time). */
    void run (const std::function<void()>& work, const std::function<void()>* ahead = nullptr)
    {
        // The render itself (a MIDI command inside a block) already holds the callback lock.
        if (juce::Thread::getCurrentThreadId() == renderThread.load (std::memory_order_relaxed))
        {
            work();
            return;
        }

        const Job job{ &work, ahead };

        const juce::ScopedLock one (callers); // one piece of work waits at a time

        // Never block on the callback lock: a render that holds it may be waiting for this very
        // work (an offline block waiting for its samples picks handed-over work up as it waits).
        for (;;)
        {
            if (rendering() && handOver (job))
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
    /** What a caller leaves for the render; lives on the caller's stack until it ran. */
    struct Job
    {
        const std::function<void()>* work;
        const std::function<void()>* ahead;
    };

    /** Leaves `work` for the render; true once it ran there, false when the host stopped calling
        blocks meanwhile (it is then taken back and has not run). */
    bool handOver (const Job& job)
    {
        done.store (false, std::memory_order_relaxed);
        pending.store (&job, std::memory_order_release);

        while (rendering())
        {
            if (done.load (std::memory_order_acquire))
                return true;
            pause (pauseMicroseconds);
        }

        // The host stopped calling: take the work back, unless it has just been picked up.
        if (auto* expected = &job; pending.compare_exchange_strong (expected, nullptr))
            return false;

        while (!done.load (std::memory_order_acquire))
            juce::Thread::yield();
        return true;
    }

    static void sleepFor (int microseconds) { std::this_thread::sleep_for (std::chrono::microseconds (microseconds)); }

    const juce::CriticalSection& callbackLock;
    const Clock clock;
    const Pause pause;
    juce::CriticalSection callers;
    std::atomic<const Job*> pending{ nullptr };
    const Job* aheadRanFor = nullptr; // the render's own: the job whose step ahead it ran
    std::atomic<bool> done{ false };
    std::atomic<juce::uint32> lastBlockMs{ 0 };
    std::atomic<juce::Thread::ThreadID> renderThread{ nullptr };
};
