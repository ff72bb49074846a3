#pragma once

#include "gui/common/KVDrawableButton.h"
#include "gui/library/KVPresetItem.h"

#include <array>
#include <memory>

/**
    The controls of a visible preset row: preview, rename, delete, favourite, open and close, three
    genre tags and, in the open part, six buttons with the preset's samples. A press selects rows,
    a double-click loads the preset, a drag (or a press held still for 400 ms) carries the selected
    presets to packs and sample lanes, or out of the browsed pack. Message thread only.
*/
class KVPresetList::PresetItem::PresetComponent : public juce::Component, KVPresetLibraryListener, juce::Timer
{
public:
    class SampleButton;

    /** Message thread. */
    explicit PresetComponent (PresetItem& item);
    ~PresetComponent() override;

    /** Message thread. The description of a drag of the selected rows: "p" + each identifier. */
    juce::var dragDescription() const;
    /** Message thread. The image of a drag of the selected rows. */
    juce::Image dragImage() const;
    /** Message thread. Starts dragging the selected rows. */
    void startDragging();
    /** Message thread. The selected rows were dropped on `target` (null: nowhere in the editor)
        outside the list: while one pack is browsed, they leave it, unless `target` is a pack row
        or a sample lane. */
    void dropOutside (const juce::Component* target);
    /** Message thread. The name editor's Return: renames the preset to the typed name. */
    void commitRename();

    PresetItem& item;
    std::unique_ptr<KVDrawableButton> playButton, editButton, eraseButton, loveButton, arrowButton;
    std::unique_ptr<juce::TextEditor> nameEditor; ///< non-factory rows only
    std::array<std::unique_ptr<juce::ComboBox>, 3> tagBoxes;
    std::array<std::unique_ptr<SampleButton>, 6> sampleButtons;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void loadedPresetChanged (juce::String id) override;
    void previewedPresetChanged (juce::String id) override;
    void preloadedPresetUpdated (juce::String id) override;

    void buildButtons();
    void buildEditor();
    void selectAlone();
    void selectOnPress (const juce::ModifierKeys& mods);
    void showPreloaded();
    void tagsChanged();
    void askToErase();

    KVEditorModel& model;
    std::array<int, 3> shownTags{ -1, -1, -1 }; ///< tag indices the combos last showed; -1 none

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComponent)
};

/**
    One of the six samples of an open preset row: holding the play icon previews the sample,
    dragging the button carries it ("sf" + path) to the sample lanes. Message thread only.
*/
class KVPresetList::PresetItem::PresetComponent::SampleButton : public juce::TextButton
{
public:
    /** Message thread. */
    explicit SampleButton (KVEditorModel& model);

    /** Message thread. Shows `file` (an empty file shows "---"). */
    void setSampleFile (const juce::File& file);
    const juce::File& getSampleFile() const noexcept { return sampleFile; }
    /** Message thread. The name shown: the file name without extension while the file exists. */
    juce::String shownName() const;
    /** Message thread. The image of a drag of this sample. */
    juce::Image dragImage() const;

    bool isPreviewing = false; ///< the play icon is held
    bool isDragging = false;   ///< a drag started since the press

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool, bool) override;

private:
    KVEditorModel& model;
    juce::File sampleFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleButton)
};
