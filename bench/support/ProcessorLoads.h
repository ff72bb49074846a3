#pragma once

#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"

#include <chrono>
#include <functional>

// What the benchmarks that drive a processor share: a wall clock and waiting for its samples.
namespace benchLoads
{
/** Any thread. A steady wall clock in milliseconds. */
inline double milliseconds()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** Message thread. Whether no track of `p` is loading a sample. */
inline bool samplesLoaded (KVProcessor& p)
{
    for (auto& track : p.getSequencer().getTracks())
        if (track->getAudioFile().isLoading())
            return false;
    return true;
}

/** Message thread. Runs the message loop until `done` or `seconds` have passed. */
inline void runMessageLoopUntil (const std::function<bool()>& done, double seconds)
{
    const auto end = milliseconds() + 1000.0 * seconds;
    while (!done() && milliseconds() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

/** Message thread, after prepareToPlay. One block, as a host that starts playing asks for it; a
    first start's default preset then loads on the message thread, and this waits for its samples. */
inline void playFirstBlock (KVProcessor& p, int blockSize)
{
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        p.processBlock (buffer, midi);
    }
    runMessageLoopUntil ([&] { return !p.getManager().getPresetManager().isFirstStartPresetDue() && samplesLoaded (p); },
                         20.0);
}
} // namespace benchLoads
