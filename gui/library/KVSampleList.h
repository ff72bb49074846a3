#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/vek/ViewportDragScroller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The library's list of sample files: the files of the folder chosen in the sample tree,
    filtered by the search text. A row previews its file while its play button is held, marks it
    as a favourite, shows it in the file manager and, among the user samples and exported loops,
    takes it out of the library; a double-click loads it into the active track, and a drag carries
    it ("sf" + path) to the sample lanes. The list rebuilds itself from the sample library's
    notices. Message thread only.
*/
class KVSampleList : public juce::TreeView, KVSampleLibraryListener
{
public:
    class RootItem;
    class SampleItem;

    /** Message thread. */
    explicit KVSampleList (KVEditorModel& model);
    ~KVSampleList() override;

    juce::String searchText;     ///< rows whose file name lacks it are left out
    bool dragInProgress = false; ///< a row started a drag; cleared by the next release on a row

    /** Message thread. Rebuilds the rows for the browsed folder; with `keepSelection` the selected
        file stays selected. The scroll position always stays. */
    void updateContent (bool keepSelection);

    /** Message thread. The listed files, in display order. */
    juce::Array<juce::File> getRowFiles() const;
    /** Message thread. Row `index`, or null. */
    SampleItem* getRow (int index) const;
    /** Message thread. The browser folder the rows were listed for (2 user samples, 5 exported
        loops: the rows have an erase button). */
    KVSampleFolder getListedFolder() const noexcept { return listedFolder; }

    /** Message thread. What the rows share. */
    KVEditorModel& getModel() noexcept { return model; }
    vek::ViewportDragScroller& getDragScroller() noexcept { return *dragScroller; }

    void resized() override;
    /** Message thread. Delete takes the selected row's file out, as its erase button does. */
    bool keyPressed (const juce::KeyPress&) override;
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void itemDragMove (const SourceDetails&) override {}

private:
    void samplesFolderChanged() override;
    void userSamplesUpdated() override;
    void favoriteSamplesUpdated() override;
    void exportedSamplesUpdated() override;

    /** The browsed folder's files in natural order of paths, and whether they are all favourites. */
    juce::Array<juce::File> listedFiles (const KVEditorModel::SampleFolders& folders, bool& allFavourite) const;

    KVEditorModel& model;
    std::unique_ptr<RootItem> root;
    std::unique_ptr<vek::ViewportDragScroller> dragScroller;
    KVSampleFolder listedFolder = KVSampleFolder::user;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSampleList)
};

/** The invisible root row; every file row is a direct child. Message thread. */
class KVSampleList::RootItem : public juce::TreeViewItem
{
public:
    bool mightContainSubItems() override { return true; }
};

/** One listed file; its row component exists while the row is visible. Message thread. */
class KVSampleList::SampleItem : public juce::TreeViewItem
{
public:
    class SampleComponent;

    /** Message thread. `exists` is judged here, once. */
    SampleItem (KVSampleList& list, const juce::File& file, bool favourite);

    /** Message thread. Takes the file out of the library: forgets a user sample, or deletes an
        exported loop; nothing in other folders. */
    void erase();

    KVSampleList& list;
    const juce::File file;
    bool isFavourite = false;
    const bool exists; ///< a file (not a folder) that existed when the row was built

    bool mightContainSubItems() override { return false; }
    int getItemWidth() const override { return list.getWidth(); }
    int getItemHeight() const override { return (int)(list.getHeight() * 7 / 100.0); }
    bool canBeSelected() const override { return true; }
    void itemDoubleClicked (const juce::MouseEvent&) override {}
    std::unique_ptr<juce::Component> createItemComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleItem)
};
