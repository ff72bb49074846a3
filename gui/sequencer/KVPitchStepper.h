#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVStepper.h"

/**
    The transposition of the selected track (of all six with ALL) in semitones, -12 to +12: a
    vertical drag, or typing after a double-click; each drag or entry is one undo step. The panel
    sets the value shown from the selected track. Message thread only.
*/
class KVPitchStepper : public KVStepper
{
public:
    /** Message thread. */
    explicit KVPitchStepper (KVEditorModel& model);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KVEditorModel& model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPitchStepper)
};
