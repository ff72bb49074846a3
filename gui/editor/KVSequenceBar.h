#pragma once

#include "gui/common/KVComboLAF.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVStepper.h"
#include "gui/editor/KVUnitBar.h"

/**
    The sequencer unit's bar: the settings of the pattern as a whole. The step length, MONO/POLY,
    two arrows and a drag field that shift the pattern one step at a time, the sequence dice's
    complexity, the gate smoothing and the sequence dice's anchor track. Every control shows what
    the model last reported. Message thread only.
*/
class KVSequenceBar : public KVUnitBar, public KVPlayheadListener, public KVSequencerListener, public KVDiceListener
{
public:
    /** The anchor track 0-6: a track's number in its colour, the dice image for none. */
    class AnchorStepper : public KVStepper
    {
    public:
        using KVStepper::KVStepper;
        void paint (juce::Graphics& g) override;

    private:
        void drawValue (juce::Graphics& g, int v, juce::Rectangle<float> area, float opacity, float imageInset);
    };

    /** Message thread. */
    explicit KVSequenceBar (KVEditorModel& model);
    /** Message thread. */
    ~KVSequenceBar() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void quantizationChanged (KVQuantization q) override;
    void polyModeChanged (bool poly) override;
    void smoothChanged (uint8_t smooth) override;
    void diceSequenceModeChanged (KVDiceSequenceMode mode) override;
    void diceSequenceAnchorTrackChanged (uint8_t track) override;

    KVComboLAF quantizationLAF;
    std::unique_ptr<juce::ComboBox> quantizationBox;
    std::unique_ptr<KVSwitch> polySwitch;
    std::unique_ptr<KVDrawableButton> shiftLeftButton;
    std::unique_ptr<KVDrawableButton> shiftRightButton;
    std::unique_ptr<AnchorStepper> anchorStepper;
    std::unique_ptr<KVStepper> smoothStepper;
    bool dragging = false;
    int dragOffset = 0;

private:
    std::unique_ptr<KVDrawableButton> makeArrow (KVImageToggle key, int offset, int8_t direction);

    KVEditorModel::Gesture shiftGesture; // the drag's one undo step, opened by its first shift

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSequenceBar)
};
