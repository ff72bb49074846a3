#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVLayout.h"
#include "gui/common/KVSwitch.h"
#include "gui/editor/KVDiceStepper.h"

#include <memory>

/**
    One unit's parameter bar in the control panel's bottom band. For a slice unit it edits that
    unit's dice settings: FIXED or VARIABLE, and the fixed value and random range in a
    `KVDiceStepper`. For the sequencer unit (-1) it holds only the complexity switch, which the
    sequence bar sets up; that base joins no listener list. The bar shows the dice track of the
    track selected last (track 1 when the editor opens with all tracks selected); edits go to the
    selected tracks. Message thread only.
*/
class KVUnitBar : public juce::Component, public KVManagerListener, public KVDiceTrackListener
{
public:
    /** Message thread. */
    KVUnitBar (KVEditorModel& model, KVUnitType unit);
    /** Message thread. */
    ~KVUnitBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void activeTrackChanged (uint8_t track) override;
    void diceTrackFixedChanged (uint8_t track, KVUnitType unit, bool fixed) override;

    KVEditorModel& model;
    const KVUnitType unitType;
    uint8_t trackIndex;
    std::unique_ptr<KVSwitch> optionSwitch;
    std::unique_ptr<KVDiceStepper> diceStepper;
    juce::Rectangle<int> unitArea;

protected:
    /** Places `unitArea` at x, y with width w and height h: the switch takes its left third
        (`splitOf` x 0.33 wide, `splitOf` being the unrounded area width), the dice stepper the rest. */
    void layoutUnitArea (int x, int y, int w, int h, float splitOf);
    /** Fills the bar and, for a slice unit, `unitArea`. */
    void paintBackground (juce::Graphics& g) const;
    /** The bar less margins of `mx` percent of its width and `my` percent of its height. */
    juce::Rectangle<int> contentArea (float mx, float my) const noexcept
    {
        const auto x = KVLayout::percent ((float)getWidth(), mx), y = KVLayout::percent ((float)getHeight(), my);
        return { x, y, juce::jmax (0, getWidth() - 2 * x), juce::jmax (0, getHeight() - 2 * y) };
    }
    /** A row's share: the smaller of `want` and the width still free (never below 0), taken from
        `remaining`; so on a narrow bar the controls laid out last shrink first. */
    static int take (int& remaining, int want) noexcept
    {
        const auto got = juce::jmax (0, juce::jmin (remaining, want));
        remaining -= got;
        return got;
    }
    /** The unit bars' proportions, in percent of the bar's width (W) or height (H). */
    struct Share
    {
        static constexpr float margin = 16.0f;          // H: a slice unit's area, above and below
        static constexpr float densityMargin = 16.1f;   // H: the Density and Pitch bars' rows
        static constexpr float densityStepper = 7.24f;  // W: the Density slices stepper
        static constexpr float densityStepperX = 27.0f; // W
        static constexpr float densityArea = 37.0f;     // W: where the Density unit area starts
        static constexpr float densityLabel = 6.0f;     // W: the label left of the stepper
        static constexpr float pitchMarginX = 7.0f;     // W
        static constexpr float pitchModeSwitch = 18.0f; // W
        static constexpr float scaleBox = 14.0f;        // W
        static constexpr float fitButton = 4.0f;        // W
        static constexpr float anchorStepper = 8.3f;    // W: the sequence bar's anchor and smooth steppers
        static constexpr float stepperGap = 6.8f;       // W: the room left of each for its label
        static constexpr float optionSwitch = 22.8f;    // W
        static constexpr float quantizationBox = 7.5f;  // W
        static constexpr float sequenceGap = 1.5f;      // W
    };

private:
    bool isSliceUnit() const noexcept { return kvIsSliceUnit (unitType); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVUnitBar)
};
