#pragma once

#include "shared/vek/WakeUp.h"

#include <atomic>

class KVPresetManager;

/**
    A first run's default preset, loaded once the instance is asked to play. A host's scan may
    prepare an instance that never plays: that one neither decodes the preset's samples nor ends
    the first run. The audio thread only raises a flag and wakes the message thread, which loads
    the preset there and ends the first run. Nothing polls while no block comes: a host that
    prepares and then never asks for a block costs no wake-ups.
*/
class KVFirstUse
{
public:
    /** Message thread. */
    explicit KVFirstUse (KVPresetManager& presets);

    /** Audio thread; lock-free and allocation-free. A block was asked for. */
    void blockStarted() noexcept
    {
        if (!asked.load (std::memory_order_relaxed))
        {
            asked.store (true, std::memory_order_relaxed);
            wakeUp.trigger();
        }
    }
    /** Any thread. A block asked for the preset, which the message thread has not loaded yet. */
    bool isWaiting() const noexcept
    {
        return asked.load (std::memory_order_relaxed) && !served.load (std::memory_order_acquire);
    }

private:
    void serve();

    KVPresetManager& presets;
    std::atomic<bool> asked{ false }, served{ false };
    vek::WakeUp wakeUp{ [this] { serve(); } };
};
