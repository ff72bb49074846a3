#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"

/** The settings page. This version is the page with its close button, which the editor listens
    to; the MIDI settings and their lists come with their own panel. Message thread only. */
class KVSettingsPanel : public juce::Component
{
public:
    /** Message thread. */
    explicit KVSettingsPanel (KVEditorModel& model);

    /** Message thread. Takes the MIDI settings as they are now, before the page shows. */
    void refresh();

    /** Message thread. */
    juce::Button& getCloseButton() noexcept { return closeButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KVEditorModel& model;
    KVDrawableButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSettingsPanel)
};
