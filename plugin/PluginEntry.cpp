#include "core/KVProcessor.h"
#include "gui/editor/KVEditor.h"

// Called by JUCE's VST3 client, once per plug-in instance the host creates. The processor builds
// its editors through this factory, so the core stays free of user-interface code.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KVProcessor ([] (KVProcessor& p) { return new KVEditor (p, p.getEditorModel()); });
}
