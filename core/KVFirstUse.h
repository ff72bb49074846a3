#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

class KVPresetManager;

/**
    A first run's default preset, loaded once the instance is asked to play. A host's scan may
    prepare an instance that never plays: that one neither decodes the preset's samples nor ends
    the first run. The audio thread only raises a flag; the message thread, watching it while the
    instance is prepared, loads the preset there and ends the first run.
*/
class KVFirstUse : private juce::Timer
{
public:
    /** Message thread. */
    explicit KVFirstUse (KVPresetManager& presets);
    /** Message thread. */
    ~KVFirstUse() override;

    /** The host's thread that prepares playback. Watches for the first block until it is served. */
    void prepared();
    /** Audio thread; lock-free and allocation-free. A block was asked for. */
    void blockStarted() noexcept
    {
        if (!asked.load (std::memory_order_relaxed))
            asked.store (true, std::memory_order_relaxed);
    }
    /** Any thread. A block asked for the preset, which the message thread has not loaded yet. */
    bool isWaiting() const noexcept
    {
        return asked.load (std::memory_order_relaxed) && !served.load (std::memory_order_acquire);
    }

private:
    void timerCallback() override;

    static constexpr int watchIntervalMs = 20;

    KVPresetManager& presets;
    std::atomic<bool> asked{ false }, served{ false };
};
