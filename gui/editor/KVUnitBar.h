#pragma once

#include "core/KVEditorModel.h"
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
        const auto x = percentOf ((float)getWidth(), mx), y = percentOf ((float)getHeight(), my);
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
    /** p percent of x, truncated toward zero, never below 0. */
    static int percentOf (float x, float p) noexcept { return juce::jmax (0, (int)(x * p / 100.0f)); }

private:
    bool isSliceUnit() const noexcept { return kvIsSliceUnit (unitType); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVUnitBar)
};
