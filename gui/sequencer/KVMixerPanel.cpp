#include "gui/sequencer/KVMixerPanel.h"

KVMixerPanel::KVMixerPanel (KVEditorModel& m) : model (m)
{
    juce::ignoreUnused (model);
}
