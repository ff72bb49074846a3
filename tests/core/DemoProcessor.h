#pragma once

#include "core/KVProcessor.h"
#include "tools/hosting/KVDemoState.h"

/** Prepares `p` for `block`-frame blocks at 44.1 kHz and loads the demo state (the demo pattern on
    `loops`) into it; the samples then load on the processor's background jobs. Message thread. */
inline void loadDemoState (KVProcessor& p, const std::array<juce::File, 6>& loops, int block)
{
    p.prepareToPlay (44100.0, block);
    const auto state = KVDemoState::build (loops, KVDemoState::demoPattern(), 0);
    p.manager.loadStateFromXml (state.get(), false);
}
