#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A thin vertical level bar, filled from the bottom; red while clipping. Used by the track rows
    and the mixer (as `KVMixerPanel::LevelIndicator`). Opaque and deaf to the mouse.
    Message thread only. */
class KVLevelIndicator : public juce::Component
{
public:
    /** Message thread. */
    KVLevelIndicator();

    /** Message thread. Stores the level and clip flag; repaints, and returns true, only when what
        the bar shows changed (levels above full scale all show a full bar). */
    bool setLevel (float newLevel, bool newClip);

    void paint (juce::Graphics& g) override;

    float level = 0.0f; // 1.0 is full scale
    bool clip = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVLevelIndicator)
};
