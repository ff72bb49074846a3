#pragma once

#include "gui/sequencer/KVUnitView.h"

/** The Reverse unit's editor: a press flips a slice's reverse flag and a drag gives the new flag
    to every slice along the path; the right button clears flags. Message thread only. */
class KVReverseView : public KVUnitView
{
public:
    /** Message thread. */
    KVReverseView (uint8_t track, KVEditorModel& model, KVSequenceView* stepGrid, KVWaveformView* lane)
        : KVUnitView (track, KVUnitType::reverse, model, stepGrid, lane)
    {
    }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

protected:
    void paintSlice (juce::Graphics& g, uint8_t slice, const juce::Rectangle<float>& area) override;
};
