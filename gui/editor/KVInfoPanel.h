#pragma once

#include "core/KVEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The information page. Message thread only. */
class KVInfoPanel : public juce::Button
{
public:
    /** Message thread. */
    explicit KVInfoPanel (KVEditorModel& model);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
