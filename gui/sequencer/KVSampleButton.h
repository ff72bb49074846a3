#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The sample name button of one track selection (ALL, tracks 1-6) in the grid's header. Its
    component ID is "sbc" followed by the selection's index, so one listener serves all seven.
    Acts on release, as plain toolkit buttons do. Message thread only. */
class KVSampleButton : public juce::Button
{
public:
    /** Message thread. `index` 0 is ALL, 1-6 the tracks. */
    explicit KVSampleButton (int index);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSampleButton)
};
