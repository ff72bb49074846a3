#pragma once

#include "gui/sequencer/KVUnitView.h"

/**
    The Re-arrange unit's editor: a slice dragged onto another makes that one play what the dragged
    one plays ("slc" + index), or the two exchange what they play ("sls" + index, with Alt or the
    middle button: window managers often take Alt+drag for themselves). The lowest fifth of a moved
    slice ("RST") or the right button makes a slice play itself again. A drag held beside the editor
    scrolls the view every 50 ms. The editor is its own drag container, so only it takes the drop.
    Message thread only.
*/
class KVRearrangeView : public KVUnitView,
                        public juce::DragAndDropContainer,
                        public juce::DragAndDropTarget,
                        private juce::Timer
{
public:
    /** Message thread. `scrollBar` is the grid's zoom scroll bar, which the auto-scroll moves. */
    KVRearrangeView (uint8_t track, KVEditorModel& model, KVSequenceView* stepGrid, KVWaveformView* lane,
                     juce::ScrollBar& scrollBar);
    ~KVRearrangeView() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    /** The slice under a drag in progress, or 255. Message thread. */
    uint8_t getHoverSlice() const noexcept { return lastSlice; }

protected:
    void paintSlice (juce::Graphics& g, uint8_t slice, const juce::Rectangle<float>& area) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

private:
    void timerCallback() override;
    void setHover (juce::Point<int> at);
    void startSliceDrag (const juce::MouseEvent& e, int slice);
    void resetSlice (int slice, float x);
    bool isMoved (int slice) const { return slices.slices[(size_t)slice].target != slice; }

    juce::ScrollBar& scrollBar;
    float wheelStep = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVRearrangeView)
};
