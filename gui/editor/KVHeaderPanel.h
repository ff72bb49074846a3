#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/editor/KVPresetController.h"
#include "gui/editor/KVTransportController.h"

#include <memory>

class KVPresetList;

/**
    The strip across the top of the editor: logo, transport, preset strip with undo and redo, and
    the MIDI-learn, settings, information and collapse buttons. The header carries out the logo,
    undo, redo and collapse; the page buttons carry no action of their own: the editor listens to
    them and opens and closes its pages. Message thread only.
*/
class KVHeaderPanel : public juce::Component
{
public:
    /** Message thread. `presets` is the library's preset list, for the preset strip's arrows; it
        must outlive the header. */
    KVHeaderPanel (KVEditorModel& model, KVPresetList& presets);
    ~KVHeaderPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Message thread. The toggles and buttons the editor listens to, to switch its pages. */
    juce::Button& getMidiButton() noexcept { return *midiButton; }
    juce::Button& getSettingsButton() noexcept { return *settingsButton; }
    juce::Button& getInfoButton() noexcept { return *infoButton; }
    juce::Button& getPresetButton() noexcept { return presetController->getPresetButton(); }
    juce::Button& getSaveButton() noexcept { return presetController->getSaveButton(); }

    /** Message thread. The header's own controls, for the MIDI-learn overlay and tests. */
    juce::Button& getLogoButton() noexcept { return *logoButton; }
    juce::Button& getUndoButton() noexcept { return *undoButton; }
    juce::Button& getRedoButton() noexcept { return *redoButton; }
    juce::Button& getCollapseButton() noexcept { return *collapseButton; }
    KVTransportController& getTransportController() noexcept { return *transportController; }
    KVPresetController& getPresetController() noexcept { return *presetController; }

private:
    KVEditorModel& model;
    std::unique_ptr<KVDrawableButton> logoButton;
    std::unique_ptr<KVTransportController> transportController;
    std::unique_ptr<KVPresetController> presetController;
    std::unique_ptr<KVDrawableButton> undoButton;
    std::unique_ptr<KVDrawableButton> redoButton;
    std::unique_ptr<KVDrawableButton> infoButton;
    std::unique_ptr<KVDrawableButton> settingsButton;
    std::unique_ptr<KVDrawableButton> collapseButton;
    std::unique_ptr<KVDrawableButton> midiButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVHeaderPanel)
};
