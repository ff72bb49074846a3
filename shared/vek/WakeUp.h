#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace vek
{
/**
    Wakes the message thread from any thread, the audio thread included: `trigger` only sets an
    atomic flag in the object's own storage (no lock, no allocation, no system call), and one
    process-wide message-thread timer polls every live wake-up and runs the handler of each one
    that was triggered. Several triggers before the timer runs give one call. The timer polls
    every `intervalMs` while triggers come and slows down once they stop (WakeUp.cpp).

    This replaces juce::AsyncUpdater where the audio thread must wake the message thread: posting
    a JUCE message takes the queue's lock, may grow its array and writes to a pipe.

    Build and destroy on the message thread. A trigger still pending at destruction is dropped.
*/
class WakeUp
{
public:
    /** How often the timer looks for triggered wake-ups. */
    static constexpr int intervalMs = 10;

    /** Message thread. `handler` runs on the message thread after each trigger. */
    explicit WakeUp (std::function<void()> handler);
    /** Message thread. */
    ~WakeUp();

    WakeUp (const WakeUp&) = delete;
    WakeUp& operator= (const WakeUp&) = delete;

    /** Any thread; lock-free and allocation-free. */
    void trigger() noexcept { pending.store (true, std::memory_order_release); }
    /** Any thread. Drops a trigger not yet handled. */
    void cancel() noexcept { pending.store (false, std::memory_order_release); }
    /** Any thread. */
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }

    /** Message thread. Runs every triggered handler now instead of at the next tick. */
    static void deliverPending();

    class Clock;

private:
    friend class Clock;
    std::atomic<bool> pending{ false };
    std::function<void()> handler;
    juce::SharedResourcePointer<Clock> clock;
};

/** The shared timer behind every WakeUp; it lives while any WakeUp does. */
class WakeUp::Clock : private juce::Timer
{
public:
    Clock();
    ~Clock() override;

    void add (WakeUp* w);
    void remove (WakeUp* w);
    void deliver();

private:
    void timerCallback() override { deliver(); }

    juce::CriticalSection lock; // guards `entries`; never taken by a trigger
    std::vector<WakeUp*> entries;
    int passes = 0; // deliveries in progress (a handler may run a nested message loop)
    bool holes = false;
};
} // namespace vek
