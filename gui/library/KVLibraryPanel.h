#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"
#include "gui/library/KVPresetList.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The library page: presets, packs and samples, and the panel that saves a preset. It is never
    hidden: closed, it is parked behind the header, so opening it is a move. This version holds
    what the editor uses (its close button, its preset list, its save panel and the two calls that
    prepare it); the browser itself comes with its own panels. Message thread only.
*/
class KVLibraryPanel : public juce::Component
{
public:
    enum ContentType : uint8_t
    {
        presets = 0, ///< presets and packs
        samples = 1
    };

    /** Message thread. */
    explicit KVLibraryPanel (KVEditorModel& model);

    /** Message thread. Refreshes the content and shows the presets or the samples view. */
    void prepareToShow (ContentType content);
    /** Message thread. Shows or hides the save panel; showing it switches to the presets view. */
    void setSavePresetPanelVisible (bool visible);

    /** Message thread. The button that closes the page; the page also clicks it after a load or save. */
    juce::Button& getCloseButton() noexcept { return closeButton; }
    /** Message thread. The list the header's previous and next arrows walk. */
    KVPresetList& getPresetList() noexcept { return presetList; }
    /** Message thread. The save panel, shown over the browser while a preset is being saved. */
    juce::Component& getSavePresetPanel() noexcept { return savePresetPanel; }
    /** Message thread. The view last prepared. */
    ContentType getContentType() const noexcept { return contentType; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KVEditorModel& model;
    KVDrawableButton closeButton;
    KVPresetList presetList;
    juce::Component savePresetPanel;
    ContentType contentType = presets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVLibraryPanel)
};
