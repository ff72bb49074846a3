/*
 * Carries button requests to the message thread: post fills a ring slot and triggers the wake-up,
 * and deliver empties the ring onto the target. A flash also gets a release time there. A 20 ms
 * timer lifts the button once that has passed and stops when none is pending.
 */
#include "control/midi/KVMidiFlashes.h"

KVMidiFlashes::~KVMidiFlashes()
{
    // Cancelled before the timer stops, because a delivery could start it again.
    wakeUp.cancel();
    stopTimer();
}

void KVMidiFlashes::post (KVMidiButton button, uint8_t index, uint8_t action) noexcept
{
    // Both counters run on without being reduced; their unsigned difference is the fill level even
    // after a wrap.
    const auto t = tail.load (std::memory_order_relaxed);

    if (t - head.load (std::memory_order_acquire) >= (uint32_t)capacity)
        return;

    ring[t % capacity] = { button, (uint8_t)juce::jmin<int> (index, 7), action };
    tail.store (t + 1, std::memory_order_release);
    wakeUp.trigger();
}

void KVMidiFlashes::deliverNow()
{
    deliver();
}

void KVMidiFlashes::deliver()
{
    auto h = head.load (std::memory_order_relaxed);
    const auto t = tail.load (std::memory_order_acquire);

    for (; h != t; ++h)
    {
        const auto r = ring[h % capacity];
        // Frees the slot, so the record must be copied out first.
        head.store (h + 1, std::memory_order_release);

        // The request outlives no editor: the target is looked up now.
        if (target == nullptr)
            continue;

        if (r.action == flashRequest)
        {
            target->setMidiButtonDown (r.button, r.index, true);
            // 0 means not pending, so a due time that wraps to 0 becomes 1.
            releaseAt[(size_t)r.button][r.index] =
                juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter() + flashMs);

            if (!isTimerRunning())
                startTimer (20);
        }
        else
        {
            target->setMidiButtonDown (r.button, r.index, r.action != 0);
        }
    }
}

void KVMidiFlashes::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    bool pending = false;

    for (size_t b = 0; b < releaseAt.size(); ++b)
    {
        for (size_t i = 0; i < releaseAt[b].size(); ++i)
        {
            auto& due = releaseAt[b][i];

            if (due == 0)
                continue;

            // The signed difference stays right when the millisecond counter wraps.
            if ((int32_t)(now - due) < 0)
            {
                pending = true;
                continue;
            }

            due = 0;

            if (target != nullptr)
                target->setMidiButtonDown ((KVMidiButton)b, (uint8_t)i, false);
        }
    }

    if (!pending)
        stopTimer();
}
