#pragma once

#include "core/KVEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The library's list of presets: the presets of the browsed folder, in the order the browser shows
    them, and the stepping to the next or previous one that the header's arrows use. The rows are
    rebuilt when the browsed folder changes (and, while the favourites are browsed, when they
    change); whoever changes the library's presets calls `updateContent`. Message thread only.
*/
class KVPresetList : public juce::TreeView, KVPresetLibraryListener
{
public:
    /** Message thread. Lists the browsed folder at once. */
    explicit KVPresetList (KVEditorModel& model);
    ~KVPresetList() override;

    /** Message thread. Rebuilds the rows from the preset library. */
    void updateContent();

    /** Message thread. Loads the preset `step` rows after the loaded one's row, wrapping both
        ways; the first row when the loaded preset is not listed; nothing when no row is. */
    void loadNextPreset (int8_t step);

    /** Message thread. The rows' preset identifiers, in display order. */
    const juce::StringArray& getRowIds() const noexcept { return rowIds; }

private:
    void presetsFolderChanged() override;
    void favoritePresetsUpdated() override;

    KVEditorModel& model;
    juce::StringArray rowIds;
    bool browsingFavourites = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPresetList)
};
