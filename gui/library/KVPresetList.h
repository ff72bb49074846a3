#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/vek/ViewportDragScroller.h"
#include "gui/library/KVPresetTagComboLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The library's list of presets: one row per preset of the browsed folder, filtered by the search
    text and one genre tag, in the browser's order; it keeps the selection, the open row and the
    scroll position across rebuilds, and steps to the next or previous preset for the header's
    arrows. The rows are rebuilt when the browsed folder changes (and, while the favourites are
    browsed, when they change); whoever else changes the library's presets calls `updateContent`.
    Message thread only.
*/
class KVPresetList : public juce::TreeView, KVPresetLibraryListener
{
public:
    class RootItem;
    class PresetItem;
    struct PresetComparator;

    /** Message thread. Lists the browsed folder at once. */
    explicit KVPresetList (KVEditorModel& model);
    ~KVPresetList() override;

    std::function<void()> onPresetLoaded; ///< after a row was loaded by double-click
    int rowUnit = 0;                      ///< pixels; closed rows are 7 % of it, open rows 47 %
    juce::String searchText;              ///< rows whose identifier lacks it are left out
    uint8_t tagFilter = 0;                ///< a genre tag index; 0 lists every tag
    bool dragInProgress = false;          ///< a row started dragging presets; rows ignore presses

    /** Message thread. Rebuilds the rows from the preset library; with `keepSelection` the
        selected row stays selected (and open). The scroll position always stays. */
    void updateContent (bool keepSelection);
    /** Message thread. Selects the first row of `id` alone and scrolls it into view. */
    void selectPreset (const juce::String& id);
    /** Message thread. Loads the preset `step` rows after the loaded one's row, wrapping both
        ways; the first row when the loaded preset is not listed; nothing when no row is. */
    void loadNextPreset (int8_t step);

    /** Message thread. The rows' preset identifiers, in display order. */
    juce::StringArray getRowIds() const;
    /** Message thread. Row `index`, or null. */
    PresetItem* getRow (int index) const;
    /** Message thread. The selected rows in list order. */
    juce::Array<PresetItem*> getSelectedRows() const;

    /** Message thread. Sets `rowUnit` and places the rows at their new heights at once, so that
        no row is ever shown laid out for another unit. */
    void setRowUnit (int unit);
    /** Message thread. Makes the tree place its rows again after a row changed height. */
    void relayout();
    /** Message thread. Sorts the rows after `renamed` took a new name, and shows it. */
    void resortAfterRename (PresetItem& renamed);

    /** Message thread. Asks whether to delete `row`'s preset (popup 18); YES deletes it and
        rebuilds the list. Factory rows are never deleted. */
    void askToErase (const PresetItem& row);

    /** Message thread. What the rows share. */
    KVEditorModel& getModel() noexcept { return model; }
    KVPresetTagComboLAF& getTagComboLAF() noexcept { return tagComboLAF; }
    vek::ViewportDragScroller& getDragScroller() noexcept { return *dragScroller; }

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    /** Message thread. Delete asks to delete the selected preset; other keys as the tree has them. */
    bool keyPressed (const juce::KeyPress&) override;
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void itemDragMove (const SourceDetails&) override {}

private:
    void presetsFolderChanged() override;
    void favoritePresetsUpdated() override;
    /** The browsed folder's identifiers: each group in natural order, INIT first where listed. */
    juce::StringArray offeredIds (juce::StringArray& favourites, bool& allFavourite) const;
    bool matchesFilters (const juce::String& id) const;

    KVEditorModel& model;
    KVPresetTagComboLAF tagComboLAF{ false };
    std::unique_ptr<RootItem> root;
    std::unique_ptr<vek::ViewportDragScroller> dragScroller;
    juce::XmlElement relayoutState{ "X" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPresetList)
};

/** The invisible root row; every preset row is a direct child. Message thread. */
class KVPresetList::RootItem : public juce::TreeViewItem
{
public:
    bool mightContainSubItems() override { return true; }
};

/** Orders rows by their preset identifiers, naturally and ignoring case. Message thread. */
struct KVPresetList::PresetComparator
{
    /** Message thread. Negative, zero or positive as `a` sorts before, with or after `b`. */
    static int compareElements (juce::TreeViewItem* a, juce::TreeViewItem* b);
};
