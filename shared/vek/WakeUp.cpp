#include "shared/vek/WakeUp.h"

#include <algorithm>

namespace vek
{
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

    {
        const juce::ScopedLock sl (lock);
        ++passes;
    }

    for (size_t i = 0;; ++i)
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
            w->handler();
    }

    const juce::ScopedLock sl (lock);
    if (--passes == 0 && holes)
    {
        entries.erase (std::remove (entries.begin(), entries.end(), nullptr), entries.end());
        holes = false;
    }
}
} // namespace vek
