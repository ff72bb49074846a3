/*
 * Shows the browsed folder's samples as a flat list of tree rows. A notice from the model leads to
 * updateContent, which gets the files from listedFiles, filters them by the search text, builds a
 * complete new root and swaps it in. Rows are thus replaced rather than updated, so a row pointer
 * is stale after a rebuild and the selection is carried over by path. Erasing runs the other way,
 * from the key or row to the model.
 */
#include "gui/library/KVSampleList.h"

#include "gui/library/KVSampleComponent.h"
#include "shared/KVColours.h"

#include <algorithm>

namespace
{
juce::Array<juce::File> audioFilesIn (const juce::File& folder, bool recursive, const juce::String& wildcard)
{
    // An unset or missing folder lists as empty, and so does a path that names a file.
    if (!folder.isDirectory())
        return {};

    // An empty wildcard matches every file, not none.
    return folder.findChildFiles (juce::File::findFiles, recursive, wildcard.isEmpty() ? "*" : wildcard);
}

/** Natural order of full paths ignoring case, as the sample library orders its sets. */
void sortNaturally (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   // Digits compare as numbers and case is ignored, so "kick2" comes before
                   // "Kick10". Paths that differ in case alone, such as "A.wav" and "a.wav",
                   // compare as 0 and get a fixed order from the plain comparison.
                   const auto natural = a.getFullPathName().compareNatural (b.getFullPathName(), false);
                   return natural != 0 ? natural < 0 : a.getFullPathName() < b.getFullPathName();
               });
}

juce::Array<juce::File> arrayOf (const std::vector<juce::File>& files)
{
    juce::Array<juce::File> a;
    a.ensureStorageAllocated ((int)files.size());
    for (const auto& f : files)
        a.add (f);
    return a;
}
} // namespace

KVSampleList::KVSampleList (KVEditorModel& m) : model (m), root (std::make_unique<RootItem>())
{
    setOpaque (true);
    // With the root hidden, its children look like a plain list. There are none until the first
    // updateContent.
    setRootItemVisible (false);
    setOpenCloseButtonsVisible (false);
    setColour (juce::TreeView::backgroundColourId, KVColours::controlExtra);
    getViewport()->setScrollBarsShown (true, false);
    setRootItem (root.get());
    dragScroller = std::make_unique<vek::ViewportDragScroller> (*getViewport());
    model.addListener (static_cast<KVSampleLibraryListener*> (this));
}

KVSampleList::~KVSampleList()
{
    // Notices stop first, so no rebuild can start during teardown. The tree then lets go of the
    // root before the root is deleted.
    model.removeListener (static_cast<KVSampleLibraryListener*> (this));
    setRootItem (nullptr);
    root.reset();
    dragScroller.reset();
}

// User samples and favourites come back in the model's own order; only folders read from disk
// reach the sort at the end. An unknown folder code gives an empty list.
juce::Array<juce::File> KVSampleList::listedFiles (const KVEditorModel::SampleFolders& f, bool& allFavourite) const
{
    allFavourite = false;
    juce::Array<juce::File> files;

    switch (f.folder)
    {
        case KVSampleFolder::all:
        case KVSampleFolder::factory:
            files = audioFilesIn (f.factorySamples, true, model.getAudioWildcard());
            break;
        case KVSampleFolder::user:
            return arrayOf (model.getUserSamples());
        case KVSampleFolder::favourites:
            allFavourite = true;
            return arrayOf (model.getFavouriteSamples());
        case KVSampleFolder::imported:
            files = audioFilesIn (f.importedSamples, true, model.getAudioWildcard());
            break;
        case KVSampleFolder::exported:
            files = audioFilesIn (model.getExportedLoopsFolder(), true, model.getAudioWildcard());
            break;
        case KVSampleFolder::custom:
            // The tree lists the folder's sub-folders as rows of their own.
            files = audioFilesIn (f.browsed, false, model.getAudioWildcard());
            break;
        default:
            break;
    }

    sortNaturally (files);
    return files;
}

void KVSampleList::updateContent (bool keepSelection)
{
    juce::String keptPath;

    // The path is kept because the row itself dies with the old root. With no row selected it
    // stays empty and nothing is selected again.
    if (auto* selected = keepSelection ? dynamic_cast<SampleItem*> (getSelectedItem (0)) : nullptr)
        keptPath = selected->file.getFullPathName();

    const auto viewY = getViewport()->getViewPositionY();
    const auto folders = model.getSampleFolders();
    listedFolder = folders.folder;
    bool allFavourite = false;
    const auto files = listedFiles (folders, allFavourite);
    const auto favourites = model.getFavouriteSamples();

    auto newRoot = std::make_unique<RootItem>();

    for (const auto& file : files)
    {
        // The extension is left out of the match: "KICK" finds "kick01.wav", but "wav" does not.
        if (searchText.isNotEmpty() && !file.getFileNameWithoutExtension().containsIgnoreCase (searchText))
            continue;

        const auto favourite =
            allFavourite || std::find (favourites.begin(), favourites.end(), file) != favourites.end();
        auto* row = new SampleItem (*this, file, favourite);
        newRoot->addSubItem (row);

        if (keptPath.isNotEmpty() && file.getFullPathName().equalsIgnoreCase (keptPath))
            row->setSelected (true, false);
    }

    // Assigning the new root deletes the old one with its rows, so the tree must drop its plain
    // pointer first.
    setRootItem (nullptr);
    root = std::move (newRoot);
    setRootItem (root.get());
    getViewport()->setViewPosition (0, viewY);
}

juce::Array<juce::File> KVSampleList::getRowFiles() const
{
    juce::Array<juce::File> files;

    for (int i = 0; i < root->getNumSubItems(); ++i)
        if (auto* row = getRow (i))
            files.add (row->file);

    return files;
}

KVSampleList::SampleItem* KVSampleList::getRow (int index) const
{
    return dynamic_cast<SampleItem*> (root->getSubItem (index));
}

void KVSampleList::resized()
{
    // The bar takes 2% of the width: 400 pixels give 8.
    getViewport()->setScrollBarThickness ((int)(getWidth() * 2 / 100.0));
    juce::TreeView::resized();
}

bool KVSampleList::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::deleteKey))
    {
        if (auto* row = dynamic_cast<SampleItem*> (getSelectedItem (0)))
            row->erase(); // last: the list rebuilds

        // The key counts as handled even when no row is selected or the folder allows no erasing.
        return true;
    }

    return juce::TreeView::keyPressed (key);
}

void KVSampleList::samplesFolderChanged()
{
    updateContent (false);
}

void KVSampleList::userSamplesUpdated()
{
    const auto folder = model.getSampleFolders().folder;

    if (folder == KVSampleFolder::all || folder == KVSampleFolder::user)
        updateContent (true);
}

void KVSampleList::favoriteSamplesUpdated()
{
    if (model.getSampleFolders().folder == KVSampleFolder::favourites)
        updateContent (true);
}

void KVSampleList::exportedSamplesUpdated()
{
    if (model.getSampleFolders().folder == KVSampleFolder::exported)
        updateContent (true);
}

//==============================================================================

KVSampleList::SampleItem::SampleItem (KVSampleList& l, const juce::File& f, bool favourite)
    : list (l), file (f), isFavourite (favourite), exists (f != juce::File() && f.existsAsFile())
{
}

// Goes by the folder the rows were built for, which the model may have left since. The model's
// notice can delete this row during the call, so nothing may touch its members afterwards.
void KVSampleList::SampleItem::erase()
{
    if (list.getListedFolder() == KVSampleFolder::user)
        list.getModel().removeFromUserSamples (file);
    else if (list.getListedFolder() == KVSampleFolder::exported)
        list.getModel().removeExportedSample (file);
}

std::unique_ptr<juce::Component> KVSampleList::SampleItem::createItemComponent()
{
    return std::make_unique<SampleComponent> (*this);
}
