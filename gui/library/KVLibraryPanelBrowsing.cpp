// The library page's views, the trees' rows and selection, search, genre, "Randomize All" and the
// lanes' activity lights.
#include "gui/common/KVImages.h"
#include "gui/library/KVBrowserButtons.h"
#include "gui/library/KVPackHeader.h"
#include "gui/library/KVPresetTree.h"
#include "gui/library/KVSampleLane.h"
#include "gui/library/KVSampleTree.h"
#include "shared/KVColours.h"

// Switches the view by changing which parts are visible. When the view asked for is already up
// nothing happens, not even the expanding of its section, so callers that need fresh content have
// to update the list themselves.
void KVLibraryPanel::showContent (ContentType content, bool expandSection)
{
    if (getContentType() == content)
        return;

    // Set without notification because the headers' onClick calls this method, and the preset
    // list's visibility, which the check above reads, has not changed yet.
    presetsHeader->setToggleState (content == presets, juce::dontSendNotification);
    samplesHeader->setToggleState (content == samples, juce::dontSendNotification);

    // Asking for the concertina's whole height makes this section take all the room the other can
    // give up.
    if (expandSection)
        concertina->setPanelSize (content == presets ? presetTree.get() : sampleTree.get(), concertina->getHeight(),
                                  true);

    if (content == presets)
    {
        // The list is filled and its row selected before it becomes visible, so the content of the
        // last visit does not show first.
        presetList->updateContent (false);
        presetList->selectPreset (model.getLoadedPreset());
        presetList->setVisible (true);
        sampleList->setVisible (false);
        packHeader->setVisible (model.getPresetFolders().folder == KVPresetFolder::pack);
        genreBox->setVisible (true);
        // A pack header shown here takes its place at once rather than at the next layout.
        resized();
        return;
    }

    sampleList->updateContent (false);
    presetList->setVisible (false);
    packHeader->setVisible (false);
    sampleList->setVisible (true);
    genreBox->setVisible (false);

    if (savePresetPanel->isVisible())
        hideSavePanel();
}

// Brings the model up to date first, since the rows are built from the folders it reports, and
// then shows the view.
void KVLibraryPanel::prepareToShow (ContentType content)
{
    model.refreshPresetLibrary();
    packsUpdated();
    model.refreshSampleLibrary();
    sampleDirectoriesUpdated();
    showContent (content, true);

    if (content == presets)
        packHeader->presetsFolderChanged();

    selectBrowsedPresetRow (false);
    samplesFolderChanged();

    // Repeats what showContent does on a switch, because that call returns early when this view
    // was already up and the list would keep its content from before the refresh.
    if (content == presets)
    {
        presetList->updateContent (false);
        presetList->selectPreset (model.getLoadedPreset());
    }
    else
    {
        sampleList->updateContent (false);
    }
}

void KVLibraryPanel::setSavePresetPanelVisible (bool show)
{
    model.previewPreset ({});

    if (show)
    {
        prepareToShow (presets);
        const auto loaded = model.getLoadedPreset();
        const auto pack = model.getPackWithImportedPreset (loaded);
        // The folder is set before the panel is shown: presetsFolderChanged hides the save panel,
        // so the other order could close it again at once.
        model.setPresetBrowserFolder (pack >= 0 ? KVPresetFolder::pack : KVPresetFolder::user,
                                      pack >= 0 ? pack : (short)-1);

        auto& name = savePresetPanel->getNameEditor();
        // The loaded preset's first character tells its kind and is not part of the name. "FBass"
        // is offered as "Bass (edit)", "IKit/Pad" as "Pad", and with another first letter just
        // that letter is dropped. An empty string leaves the field empty.
        if (loaded.startsWith ("F"))
            name.setText (loaded.substring (1) + " (edit)", true);
        else if (loaded.startsWith ("I"))
            name.setText (loaded.fromLastOccurrenceOf ("/", false, false), true);
        else
            name.setText (loaded.substring (1), true);
        name.toFront (false);

        const auto tags = model.getLoadedPresetTags();
        // Ids are one above the tag numbers, so tag 0 selects the item with id 1; id 0 would clear
        // the box.
        for (int k = 0; k < 3; ++k)
            savePresetPanel->getTagCombo (k).setSelectedId (tags[(size_t)k] + 1, juce::dontSendNotification);
    }

    savePresetPanel->setVisible (show);

    if (show)
    {
        // Focus can be taken only by a component that is showing, so this waits until the panel is
        // visible.
        savePresetPanel->getNameEditor().grabKeyboardFocus();
        savePresetPanel->getNameEditor().selectAll();
    }

    resized();
}

void KVLibraryPanel::hideSavePanel()
{
    model.previewPreset ({});
    savePresetPanel->setVisible (false);
    resized();
}

//==============================================================================

void KVLibraryPanel::selectBrowsedPresetRow (bool deselectOthers)
{
    const auto folders = model.getPresetFolders();
    juce::TreeViewItem* row = nullptr;

    // Pack rows come first under "Packs", so a pack's index is also its row. With two packs, index
    // 2 finds the "Create New Pack +" row, which the id check below rejects, and a larger index
    // beyond the rows gives null.
    if (folders.folder == KVPresetFolder::pack)
        row = folders.pack >= 0 ? packsItem->getSubItem (folders.pack) : nullptr;
    else
        row = presetRootItem->getSubItem (kvIndex (folders.folder));

    // A pack past the rows, or a new pack's form reached this way, selects nothing.
    if (row == nullptr
        || (folders.folder == KVPresetFolder::pack
            && dynamic_cast<BrowserPresetItem*> (row)->id != BrowserPresetItem::pack))
        return;

    // No notification: the row follows the folder already browsed and must not choose it again.
    row->setSelected (true, deselectOthers, juce::dontSendNotification);
}

bool KVLibraryPanel::packRowsOutOfDate() const
{
    const auto folders = model.getPresetFolders();
    // Before the first packsUpdated there are no rows, which makes this -3; that equals no pack
    // count, so the rows count as out of date.
    const auto rows = packsItem->getNumSubItems() - 3; // the pack rows come before the three fixed ones

    if (rows != (int)folders.packs.size())
        return true;

    // Names are compared in order, so a rename or a changed order is noticed even when the count
    // stays the same.
    for (int i = 0; i < rows; ++i)
        if (static_cast<BrowserPresetItem*> (packsItem->getSubItem (i))->name != folders.packs[(size_t)i].name)
            return true;

    return false;
}

void KVLibraryPanel::presetsFolderChanged()
{
    hideSavePanel();

    // A pack removed after the library's question (or elsewhere) leaves rows that name no pack.
    if (packRowsOutOfDate())
        packsUpdated();

    // Cleared separately because selectBrowsedPresetRow may find no row and return, which would
    // leave the former folder's row selected.
    presetTree->clearSelectedItems();
    selectBrowsedPresetRow (true);

    // The folder can change while the samples are shown. The header then stays hidden, and
    // showContent decides again when the presets return.
    if (model.getPresetFolders().folder == KVPresetFolder::pack && presetList->isVisible())
        packHeader->setVisible (true);
    else
        packHeader->setVisible (false);

    resized();
}

void KVLibraryPanel::packsUpdated()
{
    using Item = BrowserPresetItem;
    packsItem->clearSubItems();
    const auto folders = model.getPresetFolders();
    juce::TreeViewItem* toSelect = nullptr;

    // The limit keeps the last index at 32767, the largest a short can hold, which is the type
    // pack indices are passed in.
    for (size_t i = 0; i < folders.packs.size() && i < 0x8000; ++i)
    {
        auto* row = new Item (this, Item::pack, folders.packs[i].name, nullptr, false);
        packsItem->addSubItem (row);
        if (folders.folder == KVPresetFolder::pack && folders.pack == (int)i)
            toSelect = row;
    }

    auto* newPackRow = new Item (this, Item::newPack, "Create New Pack +", nullptr, false);
    packsItem->addSubItem (newPackRow);
    // A negative index in the pack folder stands for the form of a new pack, so its row is the one
    // selected.
    if (folders.folder == KVPresetFolder::pack && folders.pack < 0)
        toSelect = newPackRow;

    packsItem->addSubItem (new Item (this, Item::importRow, {}, nullptr, false));
    packsItem->addSubItem (new Item (this, Item::browseRow, {}, nullptr, false));

    // Unlike selectBrowsedPresetRow this notifies the row. The call comes last, when all rows
    // exist, so whatever the row sets off finds a complete tree.
    if (toSelect != nullptr)
        toSelect->setSelected (true, true, juce::sendNotification);
}

void KVLibraryPanel::sampleDirectoriesUpdated()
{
    using Item = BrowserSampleItem;
    // Taken before the rows are deleted, as it records which of them were open and selected; the
    // scroll position is left out.
    const auto openness = sampleTree->getOpennessState (false);
    sampleRootItem->clearSubItems();
    const auto folders = model.getSampleFolders();

    const auto add = [this] (Item::Id id, const juce::File& folder, const juce::String& name, juce::Drawable* icon)
    { sampleRootItem->addSubItem (new Item (this, id, 0, folder, name, icon)); };

    add (Item::all, {}, "All", nullptr);
    // This row is left out when its folder does not exist, so a row's position says nothing about
    // its folder and samplesFolderChanged has to search by id.
    if (folders.factorySamples.isDirectory())
        add (Item::factory, folders.factorySamples, "Factory Samples", nullptr);
    add (Item::user, {}, "User Samples", nullptr);
    add (Item::favourites, {}, "Favorites", KVImages::get ("love_off"));
    add (Item::imported, folders.importedSamples, "Imported Samples", nullptr);
    for (const auto& folder : folders.custom)
        add (Item::custom, folder, folder.getFullPathName(), nullptr);
    add (Item::addFolder, {}, "Add Custom Folder +", nullptr);

    if (openness != nullptr)
    {
        // Restoring the selection notifies the rows, which can ask isRebuildingSampleRows() to
        // tell it from a user's choice. The setter puts the flag back when the block ends.
        const juce::ScopedValueSetter<bool> rebuilding (rebuildingSampleRows, true);
        sampleTree->restoreOpennessState (*openness, true);
    }
}

void KVLibraryPanel::samplesFolderChanged()
{
    const auto folders = model.getSampleFolders();
    juce::TreeViewItem* row = nullptr;

    for (int i = 0; i < sampleRootItem->getNumSubItems() && row == nullptr; ++i)
    {
        auto* item = static_cast<BrowserSampleItem*> (sampleRootItem->getSubItem (i));

        // Fixed folders match by id alone. Custom folders share one id, so their paths decide,
        // compared without regard to case. Without a match the selection stays as it is.
        if (folders.folder != KVSampleFolder::custom
                ? item->id == kvIndex (folders.folder)
                : item->id == BrowserSampleItem::custom
                      && item->folder.getFullPathName().equalsIgnoreCase (folders.browsed.getFullPathName()))
            row = item;
    }

    if (row != nullptr)
        row->setSelected (true, true, juce::dontSendNotification);
}

//==============================================================================

void KVLibraryPanel::search (const juce::String& text)
{
    searchText = text;
    // Turns the item id into the tag: id 3 gives tag 2, while id 1 and no selection both give 0,
    // no filter. genreChanged gets the same number from the item index.
    tagFilter = (uint8_t)(genreBox->getSelectedId() >= 2 ? genreBox->getSelectedId() - 1 : 0);
    presetList->searchText = searchText;
    presetList->tagFilter = tagFilter;

    // A hidden list receives the new filter but is not refilled; showContent does that when it
    // comes into view.
    if (presetList->isVisible())
        presetList->updateContent (true);

    sampleList->searchText = searchText;

    if (sampleList->isVisible())
        sampleList->updateContent (true);
}

void KVLibraryPanel::genreChanged()
{
    hideSavePanel();
    // Read from the box itself, so text that search has not been given yet counts too.
    searchText = searchBox->getText();
    const auto index = genreBox->getSelectedItemIndex();
    tagFilter = (uint8_t)std::max (index, 0);
    presetList->searchText = searchText;
    presetList->tagFilter = tagFilter;

    if (presetList->isVisible())
        presetList->updateContent (true);

    // Index 0 means no filter, so the box goes back to its grey prompt. It is set without
    // notification, as onChange would otherwise run this method again.
    if (index == 0)
    {
        genreBox->setText ("Genre/Style", juce::dontSendNotification);
        genreBox->setColour (juce::ComboBox::textColourId, KVColours::textGrey);
    }
    else
    {
        genreBox->setColour (juce::ComboBox::textColourId, KVColours::textActive);
    }
}

void KVLibraryPanel::randomizeAll()
{
    const auto diced = model.randomizeAllSamples();

    for (int t = 0; t < 6; ++t)
    {
        if (!diced[(size_t)t])
            continue;

        if (t == 0)
            flashLaneDice (0);
        else
            // The page may be gone by then (the editor closed): the flash then does nothing.
            juce::Timer::callAfterDelay (t * 40,
                                         [safe = juce::Component::SafePointer<KVLibraryPanel> (this), t]
                                         {
                                             if (safe != nullptr)
                                                 safe->flashLaneDice (t);
                                         });
    }
}

void KVLibraryPanel::flashLaneDice (int index)
{
    auto& blink = getLane (index).blinkImage;
    // The animator fades a snapshot of the icon, so it has to be opaque and visible first, also
    // when an earlier flash left it transparent.
    blink.setAlpha (1.0f);
    blink.setVisible (true);

    if (blink.isShowing())
        juce::Desktop::getInstance().getAnimator().animateComponent (&blink, blink.getBounds(), 0.0f, 450, true, 1.0,
                                                                     1.0);
    else
        blink.setVisible (false);
}

bool KVLibraryPanel::pollSounding()
{
    const auto display = model.readDisplay();
    auto changed = false;

    for (size_t i = 0; i < 6; ++i)
    {
        // A track without a sample stays unlit even if the display reports it as sounding. One
        // reading of the display serves all six lanes, and just the buttons whose state changed
        // are touched.
        const auto on = display.playing && display.sounding[i] && model.getSampleFile ((int)i) != juce::File();
        if (on != sounding[i])
        {
            sounding[i] = on;
            lanes[i]->trackButton.setToggleState (on, juce::dontSendNotification);
            changed = true;
        }
    }
    return changed;
}

void KVLibraryPanel::activeTrackChanged (uint8_t)
{
    // The lanes are stacked, so the first and last together span the column. All of it is
    // repainted because the call names one track and not the one that was active before.
    const auto column = lanes[0]->getBounds().getUnion (lanes[5]->getBounds());
    repaint (column.getIntersection (getLocalBounds()));
}
