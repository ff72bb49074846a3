#pragma once

#include "core/KVEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The library's list of presets. Message thread only. */
class KVPresetList : public juce::Component
{
public:
    /** Message thread. */
    explicit KVPresetList (KVEditorModel& model);

    /** Message thread. Loads the preset `d` rows after the loaded one, wrapping both ways. */
    void loadNextPreset (int8_t d);

private:
    KVEditorModel& model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPresetList)
};
