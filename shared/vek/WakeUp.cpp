#include "shared/vek/WakeUp.h"
#include "shared/vek/WakeUpDriver.h"

#include <algorithm>

namespace vek
{
namespace
{
    // The clock polls every `intervalMs` while triggers come, and only every `idleIntervalMs` once none
    // came for `settleMs`: a still instance then wakes its message thread ten times a second, not a
    // hundred, and the first trigger of a new run waits at most that long. While a driver's clock
    // ticks anyway (an open editor's), its ticks are the polls and this timer stops.
    constexpr int idleIntervalMs = 100;
    constexpr juce::uint32 settleMs = 500;
    juce::uint32 lastDelivery = 0; // ms counter; the clock is one per process
    int drivers = 0;               // WakeUpDrivers alive
    juce::uint32 deliveries = 0;   // passes that ran a handler
} // namespace

WakeUp::WakeUp (std::function<void()> h) : handler (std::move (h))
{
    clock->add (this);
}

WakeUp::~WakeUp()
{
    clock->remove (this);
}

void WakeUp::deliverPending()
{
    juce::SharedResourcePointer<Clock>()->deliver();
}

//==============================================================================
WakeUp::Clock::Clock()
{
    startTimer (intervalMs);
}

WakeUp::Clock::~Clock()
{
    stopTimer();
}

void WakeUp::Clock::add (WakeUp* w)
{
    const juce::ScopedLock sl (lock);
    entries.push_back (w);
}

void WakeUp::Clock::remove (WakeUp* w)
{
    const juce::ScopedLock sl (lock);
    const auto it = std::find (entries.begin(), entries.end(), w);

    if (it == entries.end())
        return;

    // A delivery pass walks the entries by index: leave a hole rather than move the others.
    if (passes > 0)
    {
        *it = nullptr;
        holes = true;
    }
    else
    {
        entries.erase (it);
    }
}

void WakeUp::Clock::deliver()
{
    // A handler may destroy the last wake-up, and with it this clock: keep it alive to the end.
    const juce::SharedResourcePointer<Clock> keepAlive;

    // Most passes find nothing triggered (an open editor's clock runs one every frame): one look
    // under the lock settles that, instead of taking the lock for every entry.
    auto anyPending = false;
    {
        const juce::ScopedLock sl (lock);
        ++passes;
        anyPending =
            std::any_of (entries.begin(), entries.end(),
                         [] (const WakeUp* w) { return w != nullptr && w->pending.load (std::memory_order_relaxed); });
    }

    auto delivered = false;
    for (size_t i = 0; anyPending; ++i)
    {
        WakeUp* w = nullptr;
        {
            const juce::ScopedLock sl (lock);
            if (i >= entries.size())
                break;
            w = entries[i];
        }

        // Handlers run without the lock: they may build or destroy wake-ups.
        if (w != nullptr && w->pending.load (std::memory_order_relaxed)
            && w->pending.exchange (false, std::memory_order_acq_rel) && w->handler)
        {
            w->handler();
            delivered = true;
        }
    }

    const auto now = juce::Time::getMillisecondCounter();
    if (delivered)
    {
        lastDelivery = now;
        ++deliveries;
    }
    if (drivers > 0)
        stopTimer(); // the driver's ticks poll
    else if (const auto interval = now - lastDelivery < settleMs ? intervalMs : idleIntervalMs;
             getTimerInterval() != interval)
        startTimer (interval);

    const juce::ScopedLock sl (lock);
    if (--passes == 0 && holes)
    {
        entries.erase (std::remove (entries.begin(), entries.end(), nullptr), entries.end());
        holes = false;
    }
}

//==============================================================================
WakeUpDriver::WakeUpDriver()
{
    ++drivers; // the clock's next poll stops its timer
}

bool WakeUpDriver::deliver()
{
    const auto before = deliveries;
    clock->deliver();
    return deliveries != before;
}

WakeUpDriver::~WakeUpDriver()
{
    // A delivery with no driver left restarts the slow polls.
    if (--drivers == 0)
        clock->deliver();
}
} // namespace vek
