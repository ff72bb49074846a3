#include "core/KVFirstUse.h"

#include "library/KVPresetManager.h"

KVFirstUse::KVFirstUse (KVPresetManager& presetManager) : presets (presetManager) {}

void KVFirstUse::serve()
{
    if (served.load (std::memory_order_acquire))
        return;

    // Loaded before `served` is raised: an offline render that waits for it then finds the
    // preset's sample loads under way.
    presets.loadFirstStartPreset();
    presets.endFirstRun();
    served.store (true, std::memory_order_release);
}
