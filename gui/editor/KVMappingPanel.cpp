#include "gui/editor/KVMappingPanel.h"

KVMappingPanel::KVMappingPanel (KVEditorModel& m) : model (m)
{
    juce::ignoreUnused (model);
    // Only its boxes take clicks; the controls underneath stay visible.
    setInterceptsMouseClicks (false, true);
}

void KVMappingPanel::resetBoxes()
{
    resized();
}
