#include "core/KVProcessor.h"

// Called by JUCE's VST3 client, once per plug-in instance the host creates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KVProcessor();
}
