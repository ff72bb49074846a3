#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVStepper.h"

#include <memory>

/**
    The dice settings of one slice unit in a unit bar: the fixed value, and the lower and upper end
    of the random range, labelled "MIN" and "MAX". Shows the dice track of the track selected last;
    edits go to the selected tracks. Re-arrange and Reverse (`globalRange`) follow the flexible
    limits and edit the global range while all tracks are selected.

    Limits that change only clamp what the steppers show: the model keeps its own values within
    its limits, and following it never writes it back. Message thread only.
*/
class KVDiceStepper : public juce::Component,
                      public KVManagerListener,
                      public KVDiceListener,
                      public KVDiceTrackListener
{
public:
    /** Message thread. For units 0-4. */
    KVDiceStepper (KVEditorModel& model, KVUnitType unit);
    /** Message thread. */
    ~KVDiceStepper() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void activeTrackChanged (uint8_t track) override;
    void diceFlexibleLimitsUpdated() override;
    void diceRangeUpdated (KVUnitType unit, const juce::Range<int>& r) override;
    void diceTrackFixedChanged (uint8_t track, KVUnitType unit, bool fixed) override;
    void diceTrackValueChanged (uint8_t track, KVUnitType unit, int v) override;
    void diceTrackRangeChanged (uint8_t track, KVUnitType unit, const juce::Range<int>& r) override;

    /** Message thread. Sets a stepper's limits; a value outside them is shown at the nearer end. */
    static void clampShown (KVStepper& stepper, juce::Range<int> limits);

    KVEditorModel& model;
    const KVUnitType unitType;
    const bool globalRange;
    uint8_t trackIndex;
    juce::Range<int> range;
    std::unique_ptr<KVStepper> valueStepper;
    std::unique_ptr<KVStepper> minStepper;
    std::unique_ptr<KVStepper> maxStepper;

private:
    std::unique_ptr<KVStepper> makeStepper (juce::Range<int> limits);
    bool allTracks() const { return model.getEditorState().activeTrack == 0; }
    void showRange (juce::Range<int> r);
    void clampAll (juce::Range<int> limits);
    void minChanged (int a);
    void maxChanged (int b);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVDiceStepper)
};
