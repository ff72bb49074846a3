#pragma once

#include "core/KVEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The MIDI-learn layer over the control strip, the grid, the performance bar and the mixer. This
    version is the layer's place in the editor, shown while the header's MIDI toggle is on; its
    boxes come with their own panel. Message thread only. */
class KVMappingPanel : public juce::Component
{
public:
    /** Message thread. */
    explicit KVMappingPanel (KVEditorModel& model);

    /** Message thread. Every box hidden and off, ready for a new learning session. */
    void resetBoxes();

private:
    KVEditorModel& model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVMappingPanel)
};
