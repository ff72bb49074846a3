#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/common/KVTextButton.h"
#include "gui/library/KVPresetTagComboLAF.h"
#include "shared/KVPopupService.h"

#include <array>
#include <functional>
#include <memory>

class KVPresetList;

/**
    The "Save New Preset" box over the library's preset list: a name field, three tag combos and
    SAVE. A factory name or "INIT" is refused; a user or pack preset of the same name is replaced
    after a question. Message thread only.
*/
class KVSavePresetPanel : public juce::Component
{
public:
    /** Message thread. `presetList` is rebuilt after a save. */
    KVSavePresetPanel (KVEditorModel& model, KVPresetList& presetList);
    ~KVSavePresetPanel() override;

    /** Run after a successful save; the page closes itself with it. */
    std::function<void()> onSaved;

    /** Message thread. Saves the current state as preset `id` (origin letter included) with the
        combos' tags; a failure is reported and the panel stays as it is. */
    void savePresetWithName (const juce::String& id);
    /** Message thread. What SAVE and Return do: checks the typed name, asks before replacing. */
    void save();

    juce::TextEditor& getNameEditor() noexcept { return *nameEditor; }
    juce::ComboBox& getTagCombo (int i) noexcept { return *tagCombos[(size_t)juce::jlimit (0, 2, i)]; }
    juce::Button& getSaveButton() noexcept { return *saveButton; }
    juce::Button& getCloseButton() noexcept { return *closeButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KVEditorModel& model;
    KVPresetList& presetList;
    KVPresetTagComboLAF tagLook{ false };
    std::unique_ptr<juce::TextEditor> nameEditor;
    std::array<std::unique_ptr<juce::ComboBox>, 3> tagCombos;
    std::unique_ptr<KVTextButton> saveButton;
    std::unique_ptr<KVDrawableButton> closeButton;
    KVPopupOwner popups; // questions withdrawn when the panel goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSavePresetPanel)
};
