#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/library/KVPresetList.h"

/** The header bar. Message thread only. */
class KVHeaderPanel : public juce::Component
{
public:
    /** Message thread. */
    KVHeaderPanel (KVEditorModel& model, KVPresetList& presets);

    juce::Button& getMidiButton() noexcept { return midiButton; }
    juce::Button& getSettingsButton() noexcept { return settingsButton; }
    juce::Button& getInfoButton() noexcept { return infoButton; }
    juce::Button& getPresetButton() noexcept { return presetButton; }
    juce::Button& getSaveButton() noexcept { return saveButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KVEditorModel& model;
    KVPresetList& presets;
    KVDrawableButton midiButton, settingsButton, infoButton, presetButton, saveButton;
};
