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
} // namespace KVTest
