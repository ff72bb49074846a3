#pragma once

#include "core/KVEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The performance bar below the track grid. This version is the bar's place in the editor; its
    keyboard and switches come with their own panel. Message thread only. */
class KVBottomPanel : public juce::Component
{
public:
    /** Message thread. */
    explicit KVBottomPanel (KVEditorModel& model);

    void paint (juce::Graphics& g) override;

private:
    KVEditorModel& model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVBottomPanel)
};
