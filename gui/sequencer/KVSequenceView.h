#pragma once

#include "core/KVEditorModel.h"
#include "gui/sequencer/KVGridGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The step grid: the 16-step by 6-track pattern under the six waveform lanes. A press toggles a
    cell and a drag paints the same value into every cell it enters, as one undo step; in dice lock
    mode the same gestures toggle and paint step locks. The unit editors forward command-key
    gestures here, already moved into the grid's coordinates. Message thread only.
*/
class KVSequenceView : public juce::Component, private KVSequencerListener
{
public:
    /** Message thread. `geometry` is the panel's, kept up to date by it. */
    KVSequenceView (KVEditorModel& model, const KVGridGeometry& geometry);
    ~KVSequenceView() override;

    /** Message thread. Re-reads the pattern and the cue flags (after a whole-state change). */
    void refresh();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Message thread. Paints `area` of the grid (in this view's coordinates) with its top-left at
        the context's origin: the waveform lanes, opaque over the grid, draw their backdrop with it. */
    void paintBackdrop (juce::Graphics& g, juce::Rectangle<int> area) const;

private:
    void sequenceUpdated() override;
    void cueFlagChanged (uint8_t index, bool on) override;
    void stepChanged (uint8_t step) override;
    bool sequencerPage() const { return model.getEditorState().activeUnit == KVUnitType::sequencer; }
    juce::Point<int> cellAt (juce::Point<float> p) const;
    void paintGrid (juce::Graphics& g) const;

    KVEditorModel& model;
    const KVGridGeometry& geometry;
    KVEditorModel::Steps pattern{};
    std::array<bool, 7> cue{};
    KVEditorModel::Gesture gesture;
    bool paintValue = false;
    juce::Point<int> lastCell{ -1, -1 }; // (step, track)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSequenceView)
};
