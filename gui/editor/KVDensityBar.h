#pragma once

#include "gui/common/KVStepper.h"
#include "gui/editor/KVUnitBar.h"

/**
    The Density unit's bar: besides the Density dice, the "SLICE" stepper, the number of slices the
    Density dice gives a repeat value to. Its limits are the shown track's Re-arrange limits, or
    the flexible limits while all tracks are selected; limits that change only clamp what it shows.
    Every value change is its own undo step. Message thread only.
*/
class KVDensityBar : public KVUnitBar, public KVDiceListener
{
public:
    /** Message thread. */
    explicit KVDensityBar (KVEditorModel& model);
    /** Message thread. */
    ~KVDensityBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void activeTrackChanged (uint8_t track) override;
    void diceFlexibleLimitsUpdated() override;
    void diceTrackDensitySlicesChanged (uint8_t track, uint8_t count) override;

    std::unique_ptr<KVStepper> densitySlicesStepper;

private:
    juce::Rectangle<float> labelArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVDensityBar)
};
