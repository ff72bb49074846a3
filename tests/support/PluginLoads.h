#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace KVTest
{
/** Message thread. Returns once a hosted plug-in has loaded every sample it has begun to load (a
    state handed over names them): an offline block waits for its samples, as an export's does,
    within the plug-in's own bound. The block holds no sample, so nothing moves on. The plug-in must
    be prepared. */
inline void waitForPluginLoads (juce::AudioPluginInstance& plugin)
{
    const auto wasOffline = plugin.isNonRealtime();
    plugin.setNonRealtime (true);
    juce::AudioBuffer<float> none (juce::jmax (1, plugin.getTotalNumOutputChannels()), 0);
    juce::MidiBuffer midi;
    plugin.processBlock (none, midi);
    plugin.setNonRealtime (wasOffline);
}

/** Message thread. Prepares a hosted plug-in that was handed a state, waits for the samples it
    names (waitForPluginLoads) and prepares it again, so that its next block follows a prepare that
    found every sample in, however the loads' ends fell around the first prepare. A real-time start
    seats a sample the prepare adopted unlike one it adopts in its own first block, and a load ends
    when the loader's threads get to it; JUCE's hosting skips a prepare at unchanged settings, so
    only a release makes the second one reach the plug-in. */
inline void prepareWithEverySampleIn (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    waitForPluginLoads (plugin);
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, blockSize);
}
} // namespace KVTest
