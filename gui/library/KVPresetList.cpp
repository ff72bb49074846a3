#include "gui/library/KVPresetList.h"

KVPresetList::KVPresetList (KVEditorModel& m) : model (m) {}

void KVPresetList::loadNextPreset (int8_t d)
{
    juce::ignoreUnused (d, model);
}
