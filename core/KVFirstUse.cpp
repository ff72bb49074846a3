#include "core/KVFirstUse.h"

#include "library/KVPresetManager.h"

KVFirstUse::KVFirstUse (KVPresetManager& presetManager) : presets (presetManager) {}

KVFirstUse::~KVFirstUse()
{
    stopTimer();
}

void KVFirstUse::prepared()
{
    if (!served.load (std::memory_order_acquire))
        startTimer (watchIntervalMs);
}

void KVFirstUse::timerCallback()
{
    if (!asked.load (std::memory_order_relaxed))
        return;

    stopTimer();
    // Loaded before `served` is raised: an offline render that waits for it then finds the
    // preset's sample loads under way.
    presets.loadFirstStartPreset();
    presets.endFirstRun();
    served.store (true, std::memory_order_release);
}
