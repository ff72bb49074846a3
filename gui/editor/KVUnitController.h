#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/vek/Animator.h"

#include <memory>
#include <vector>

/**
    One unit's three buttons above the unit selector: dice this unit now, reset it (or only its
    locks in lock mode), and whether the global dice includes it. A press on the active button,
    a drag over other controllers (the panel's handler) and the release are one undo step.
    Over the dice button lies a blink image that the global dice flashes. Message thread only.
*/
class KVUnitController : public juce::Component,
                         private KVManagerListener,
                         private KVDiceListener,
                         private KVDiceTrackListener
{
public:
    /** The dice face flashed over the dice button. */
    class BlinkImage : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };

    static constexpr int blinkMs = 450;

    /** Message thread. `unit` -1 is the sequencer, 0-4 a slice unit. */
    KVUnitController (KVEditorModel& model, KVUnitType unit);
    /** Message thread. */
    ~KVUnitController() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. Flashes the blink image after `delayMs` (0: now), fading it out over
        `blinkMs` on the editor's 20 ms clock; off screen it only hides. Pending flashes add up. */
    void blink (int delayMs);

    const KVUnitType unitType;
    std::unique_ptr<KVDrawableButton> diceButton;
    std::unique_ptr<KVDrawableButton> resetButton;
    std::unique_ptr<KVDrawableButton> activeButton;
    BlinkImage blinkImage;

private:
    void diceSequenceActiveChanged (bool on) override;
    void activeTrackChanged (uint8_t track) override;
    void diceTrackActiveChanged (uint8_t track, KVUnitType unit, bool on) override;

    void showFlash();
    bool tickBlink();

    KVEditorModel& model;
    KVEditorModel::Gesture activeGesture; // the active button's press, drag and release
    bool closeWithoutPress = false;       // the last click came from code: no release will close it
    juce::SharedResourcePointer<vek::Animator> animator;
    std::vector<int> pendingBlinks; // clock ticks left before each flash
    int fadeTick = -1;              // ticks into the running fade, -1 none

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVUnitController)
};
