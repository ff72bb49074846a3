#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVTextButton.h"
#include "gui/common/vek/Animator.h"
#include "gui/sequencer/KVLevelIndicator.h"

#include <memory>

/**
    One track row's header: the number button (selects the track; a double-click dices its slices),
    solo and mute on the left; dice lock, erase and the level meter on the right. The middle belongs
    to the lanes; the row itself lets the mouse through. Message thread only.
*/
class KVTrackView : public juce::Component,
                    private KVManagerListener,
                    private KVTrackListener,
                    private KVDiceTrackListener
{
public:
    /** The number buttons and the grid header's ALL toggle: a text button with a colour strip. */
    class TrackToggle : public KVTextButton
    {
    public:
        using KVTextButton::KVTextButton;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    /** Message thread. */
    KVTrackView (uint8_t track, KVEditorModel& model);
    ~KVTrackView() override;

    /** Message thread. Re-reads every button state (after a whole-state change). */
    void refresh();
    /** Message thread. One tick of the clock: follows the track's meter in the display copy;
        true when the meter changed. */
    bool pollLevel();

    void resized() override;

    // The row's buttons, for the panel's wiring and for tests.
    TrackToggle& getNumberButton() { return *number; }
    KVTextButton& getSoloButton() { return *solo; }
    KVTextButton& getMuteButton() { return *mute; }
    KVDrawableButton& getLockButton() { return *lock; }
    KVDrawableButton& getEraseButton() { return *erase; }
    KVLevelIndicator& getLevelIndicator() { return *meter; }

    const uint8_t track;

private:
    void activeTrackChanged (uint8_t t) override;
    void soloChanged (uint8_t, bool on) override;
    void muteChanged (uint8_t, bool on) override;
    void diceTrackLockedChanged (uint8_t, bool on) override;

    KVEditorModel& model;
    juce::SharedResourcePointer<vek::Animator> animator;
    KVEditorModel::Gesture gesture;
    std::unique_ptr<TrackToggle> number;
    std::unique_ptr<KVTextButton> solo, mute;
    std::unique_ptr<KVDrawableButton> lock, erase;
    std::unique_ptr<KVLevelIndicator> meter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVTrackView)
};
