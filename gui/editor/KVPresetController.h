#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVTextButton.h"

#include <memory>

class KVPresetList;

/**
    The header's preset strip: the loaded preset's name with previous and next arrows over its two
    ends, then "Load" and "Save". The arrows step through the library's preset list; the name button
    and "Save" open the library's pages through the editor, which listens to them. Message thread only.
*/
class KVPresetController : public juce::Component
{
public:
    /** The loaded preset's name, grey while a preview runs. Clicking toggles it (the editor opens
        or closes the library); it fires on mouse-up. */
    class PresetButton : public juce::TextButton, KVPresetLibraryListener
    {
    public:
        /** Message thread. Shows the model's loaded preset and follows the preset library. */
        explicit PresetButton (KVEditorModel& model);
        ~PresetButton() override;

        /** Message thread. Shows preset `id` (origin letter and name): a pack preset by its own name,
            cut to 24 characters with ".." past 23; the tooltip keeps the pack's name. */
        void setPresetName (const juce::String& id);

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        void loadedPresetChanged (juce::String id) override;
        void previewedPresetChanged (juce::String id) override;

        KVEditorModel& model;
        bool previewing = false; // kept from the notices: paint reads no model
    };

    /** Message thread. `presets` is the library's preset list; it must outlive the strip. */
    KVPresetController (KVEditorModel& model, KVPresetList& presets);
    ~KVPresetController() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. The buttons the editor listens to. */
    PresetButton& getPresetButton() noexcept { return *presetButton; }
    juce::Button& getSaveButton() noexcept { return *saveButton; }
    /** Message thread. For tests and the MIDI-learn overlay. */
    juce::Button& getPreviousButton() noexcept { return *previousButton; }
    juce::Button& getNextButton() noexcept { return *nextButton; }
    juce::Button& getLoadButton() noexcept { return *loadButton; }

private:
    KVPresetList& presetList;
    std::unique_ptr<PresetButton> presetButton;
    std::unique_ptr<KVDrawableButton> previousButton;
    std::unique_ptr<KVDrawableButton> nextButton;
    std::unique_ptr<KVTextButton> loadButton;
    std::unique_ptr<KVTextButton> saveButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPresetController)
};
