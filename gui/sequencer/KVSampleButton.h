#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The name of one track's sample (or "Selected: ALL"), with previous and next arrows and,
    optionally, a dice button that step through the other audio files of the sample's folder. A
    click on the body goes to the button's listeners (the editor opens the samples view); the body
    acts on release, as plain toolkit buttons do. Message thread only.
*/
class KVSampleButton : public juce::TextButton, private KVAudioFileListener
{
public:
    /** Message thread. `index` 0 is ALL, 1-6 the tracks. The grid's buttons have the component ID
        "sbc" followed by the index. */
    KVSampleButton (KVEditorModel& model, uint8_t index, bool withDice);
    ~KVSampleButton() override;

    void resized() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    KVDrawableButton* getDiceButton() const noexcept { return dice.get(); }
    KVDrawableButton& getPreviousButton() const noexcept { return *previous; }
    KVDrawableButton& getNextButton() const noexcept { return *next; }

    const uint8_t index;

private:
    void fileUpdated() override;
    /** Loads the sibling `step` places on (0: a random one) into the tracks this button acts on. */
    void step (int step);

    KVEditorModel& model;
    const bool withDice;
    std::unique_ptr<KVDrawableButton> dice, previous, next;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSampleButton)
};
