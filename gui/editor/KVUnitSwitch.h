#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/vek/Animator.h"

#include <functional>

/**
    The row of six unit cells (SEQUENCER to PITCH) that chooses the active unit. It only draws what
    the model reports: a change of the active unit, made here or elsewhere, cross-fades the
    highlight from the old cell to the new one on the editor's 20 ms clock. Message thread only.
*/
class KVUnitSwitch : public juce::Component, private KVManagerListener
{
public:
    /** Fade progress per clock tick: 9 ticks, about 180 ms. */
    static constexpr float fadeStep = 0.12f;

    /** Message thread. */
    explicit KVUnitSwitch (KVEditorModel& model);
    /** Message thread. */
    ~KVUnitSwitch() override;

    /** Called at the start of every press, before the unit is selected. */
    std::function<void()> onPress;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. The highlighted cell (unit type + 1), the one fading out, and the fade's
        progress (1 finished). */
    uint8_t getCurrent() const noexcept { return current; }
    uint8_t getPrevious() const noexcept { return previous; }
    float getProgress() const noexcept { return progress; }

private:
    void activeUnitChanged (KVUnitType unit) override;
    void paintCell (juce::Graphics& g, juce::Rectangle<float> r, int index, juce::Colour cell, juce::Colour text) const;

    KVEditorModel& model;
    juce::SharedResourcePointer<vek::Animator> animator;
    uint8_t current = 0, previous = 0;
    float cellWidth = 0.0f;
    float progress = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVUnitSwitch)
};
