/*
 * Turns the model's presets into the tree's rows and acts on those rows. Identifiers flow from
 * offeredIds, which picks them by browsed folder, through matchesFilters into the new rows that
 * updateContent builds and swaps in. A rebuild destroys all earlier rows, so row pointers must not
 * be kept across it; the callbacks that run later hold an identifier and a safe pointer to the
 * list instead. Height changes and renames keep the row objects and only have them placed again.
 */
#include "gui/library/KVPresetList.h"

#include "gui/library/KVPresetComponent.h"
#include "shared/KVColours.h"
#include "shared/KVGlobal.h"
#include "shared/KVPopupService.h"

#include <set>

namespace
{
/** Natural order ignoring case, as the library's sets compare (membership ignores case too). */
struct NaturalLess
{
    bool operator() (const juce::String& a, const juce::String& b) const { return a.compareNatural (b, false) < 0; }
};
} // namespace

int KVPresetList::PresetComparator::compareElements (juce::TreeViewItem* a, juce::TreeViewItem* b)
{
    const auto* first = dynamic_cast<PresetItem*> (a);
    const auto* second = dynamic_cast<PresetItem*> (b);
    // Whole identifiers are compared, so the origin letter counts before the name; within one
    // origin "UKick 2" comes before "UKick 10". Items that are not preset rows compare as equal.
    return first != nullptr && second != nullptr ? first->id.compareNatural (second->id, false) : 0;
}

KVPresetList::KVPresetList (KVEditorModel& m) : model (m), root (std::make_unique<RootItem>())
{
    setOpaque (true);
    setRootItemVisible (false);
    setOpenCloseButtonsVisible (false);
    setMultiSelectEnabled (true);
    setColour (juce::TreeView::backgroundColourId, KVColours::controlExtra);
    getViewport()->setScrollBarsShown (true, false);
    setRootItem (root.get());
    dragScroller = std::make_unique<vek::ViewportDragScroller> (*getViewport());

    // Fills the list before the listener is registered, so the rows do not depend on a first
    // notice from the model.
    updateContent (false);
    model.addListener (static_cast<KVPresetLibraryListener*> (this));
}

KVPresetList::~KVPresetList()
{
    // The order matters: notices stop first, then the tree lets go of the root it does not own
    // before the rows are destroyed. The scroller goes while the viewport it was built on still
    // exists, since that belongs to the base class.
    model.removeListener (static_cast<KVPresetLibraryListener*> (this));
    setRootItem (nullptr);
    root.reset();
    dragScroller.reset();
}

juce::StringArray KVPresetList::offeredIds (juce::StringArray& favouriteIds, bool& allFavourite) const
{
    const auto f = model.getPresetFolders();
    juce::StringArray ids;
    const auto init = "F" + KVGlobal::initPresetName; // never in the factory set: listed once, first
    favouriteIds = f.favourites;
    // When the favourites are browsed every listed row is one, so updateContent can mark them
    // without a lookup.
    allFavourite = f.folder == KVPresetFolder::favourites;

    switch (f.folder)
    {
        case KVPresetFolder::all:
            ids.add (init);
            ids.addArray (f.factory);
            ids.addArray (f.user);
            // Factory and user presets added to a pack are listed once, from their own set.
            for (const auto& pack : f.packs)
                for (const auto& id : pack.ids)
                    if (id.startsWith ("I"))
                        ids.add (id);
            break;
        case KVPresetFolder::factory:
            ids.add (init);
            ids.addArray (f.factory);
            break;
        case KVPresetFolder::user:
            ids.addArray (f.user);
            break;
        case KVPresetFolder::favourites:
            ids.addArray (f.favourites);
            break;
        case KVPresetFolder::pack:
            // A pack index out of range leaves the list empty.
            if (f.pack >= 0 && f.pack < (int)f.packs.size())
                ids.addArray (f.packs[(size_t)f.pack].ids);
            break;
        default:
            break;
    }
    return ids;
}

bool KVPresetList::matchesFilters (const juce::String& id) const
{
    // The whole identifier is searched: its origin letter and a pack preset's pack name too.
    if (searchText.isNotEmpty() && !id.containsIgnoreCase (searchText))
        return false;

    if (tagFilter == 0)
        return true;

    std::array<uint8_t, 3> tags{};
    // Tags are read only for presets that passed the search and only while a tag is chosen. A
    // preset whose tags cannot be read is left out then; otherwise a match in one of its three
    // tags is enough.
    return model.readPresetTags (id, tags) && (tags[0] == tagFilter || tags[1] == tagFilter || tags[2] == tagFilter);
}

void KVPresetList::updateContent (bool keepSelection)
{
    juce::String keptId;
    bool keptOpen = false;

    // Of several selected rows only the first is remembered. Its identifier is copied, as the row
    // itself does not outlive the rebuild.
    if (auto* selected = keepSelection ? dynamic_cast<PresetItem*> (getSelectedItem (0)) : nullptr)
    {
        keptId = selected->id;
        keptOpen = selected->isOpen();
    }

    // Read before the swap and set again at the end, because replacing the root changes what the
    // viewport shows.
    const auto viewY = getViewport()->getViewPositionY();
    juce::StringArray favouriteList;
    bool allFavourite = false;
    const auto ids = offeredIds (favouriteList, allFavourite);
    const std::set<juce::String, NaturalLess> favouriteSet (favouriteList.begin(), favouriteList.end());
    const auto loaded = model.getLoadedPreset();
    const auto previewed = model.getPreviewedPreset();

    auto newRoot = std::make_unique<RootItem>();
    PresetItem* restored = nullptr;

    for (const auto& id : ids)
    {
        if (!matchesFilters (id))
            continue;

        auto* row = new PresetItem (*this, id, id == loaded, previewed.isNotEmpty() && id == previewed,
                                    allFavourite || favouriteSet.count (id) > 0);
        // The new root takes ownership of the row.
        newRoot->addSubItem (row);

        if (restored == nullptr && keptId.isNotEmpty() && id == keptId)
            restored = row;
    }

    // The remembered row is selected and opened before the tree takes the rows, so that the tree
    // places them once, at their final heights.
    if (restored != nullptr)
    {
        restored->setSelected (true, false);

        // Opening goes through itemOpennessChanged, so a rebuild that keeps an open row also
        // preloads its preset again.
        if (keptOpen)
            restored->openAtOnce();
    }

    // The tree holds a plain pointer to its root, so it must release the old one before the move
    // assignment destroys it.
    setRootItem (nullptr);
    root = std::move (newRoot);
    setRootItem (root.get());
    getViewport()->setViewPosition (0, viewY);
}

void KVPresetList::selectPreset (const juce::String& id)
{
    if (id.isEmpty())
        return;

    // If no row has the identifier, for instance because a filter hides it, the selection stays as
    // it was.
    for (int i = 0; i < root->getNumSubItems(); ++i)
    {
        if (auto* row = getRow (i); row != nullptr && row->id == id)
        {
            row->setSelected (true, true);
            scrollToKeepItemVisible (row);
            return;
        }
    }
}

void KVPresetList::loadNextPreset (int8_t step)
{
    // Steps through the rows as listed, so presets left out by the search or tag filter are
    // skipped.
    const auto ids = getRowIds();
    const auto n = ids.size();

    if (n == 0)
        return;

    const auto i = ids.indexOf (model.getLoadedPreset());
    // The rows follow through the library's loadedPresetChanged notice; the list itself stays.
    model.loadPreset (ids[i < 0 ? 0 : ((i + step) % n + n) % n]);
}

juce::StringArray KVPresetList::getRowIds() const
{
    juce::StringArray ids;

    for (int i = 0; i < root->getNumSubItems(); ++i)
        if (auto* row = getRow (i))
            ids.add (row->id);

    return ids;
}

KVPresetList::PresetItem* KVPresetList::getRow (int index) const
{
    return dynamic_cast<PresetItem*> (root->getSubItem (index));
}

juce::Array<KVPresetList::PresetItem*> KVPresetList::getSelectedRows() const
{
    juce::Array<PresetItem*> rows;

    for (int i = 0; i < root->getNumSubItems(); ++i)
        if (auto* row = getRow (i); row != nullptr && row->isSelected())
            rows.add (row);

    return rows;
}

void KVPresetList::setRowUnit (int unit)
{
    if (unit == rowUnit)
        return;

    rowUnit = unit;
    // The tree ignores a root it already holds, so the root has to be taken out before it can be
    // set again.
    setRootItem (nullptr); // the tree places its rows again at once when it takes them back
    setRootItem (root.get());
}

void KVPresetList::relayout()
{
    // Used for its side effect: JUCE's restore ends by updating the visible items. The element's
    // tag is neither OPEN nor CLOSED, so no row's openness changes, and false leaves the selection
    // alone.
    restoreOpennessState (relayoutState, false);
}

void KVPresetList::resortAfterRename (PresetItem& renamed)
{
    if (root->getNumSubItems() >= 2)
    {
        PresetComparator comparator;
        // Sorting moves the existing row objects, so their open and selected states survive, which
        // a rebuild with updateContent (false) would lose.
        root->sortSubItems (comparator);
    }

    relayout();

    // The tree places the rows on its next update; the renamed row is shown after that.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<KVPresetList> (this), id = renamed.id]
        {
            if (safe == nullptr)
                return;

            for (int i = 0; i < safe->root->getNumSubItems(); ++i)
                if (auto* row = safe->getRow (i); row != nullptr && row->id == id)
                    return safe->scrollToKeepItemVisible (row);
        });
}

void KVPresetList::askToErase (const PresetItem& row)
{
    if (row.isFactory)
        return;

    model.getPopups().addPopupMessage (
        KVPopupType::presetDelete, row.displayName,
        [safe = juce::Component::SafePointer<KVPresetList> (this), id = row.id] (int answer)
        {
            if (answer != 1 || safe == nullptr)
                return;

            safe->model.removePreset (id);
            safe->updateContent (false);
        },
        nullptr);
}

bool KVPresetList::keyPressed (const juce::KeyPress& key)
{
    // The erase buttons' key acts on the selected row only, never on every showing row at once.
    if (key == juce::KeyPress (juce::KeyPress::deleteKey))
    {
        // With several rows selected, the topmost one is meant. The key counts as handled even
        // when nothing is selected.
        if (auto* row = dynamic_cast<PresetItem*> (getSelectedItem (0)))
            askToErase (*row);

        return true;
    }

    return juce::TreeView::keyPressed (key);
}

void KVPresetList::resized()
{
    // The scroll bar takes 2 % of the width, 6 px in a list 300 px wide.
    getViewport()->setScrollBarThickness ((int)(2.0 * getWidth() / 100.0));
    juce::TreeView::resized();
}

void KVPresetList::mouseDown (const juce::MouseEvent&)
{
    clearSelectedItems();
}

void KVPresetList::presetsFolderChanged()
{
    // The rebuild drops the selection; the loaded preset is then selected if the new folder lists
    // it.
    updateContent (false);
    selectPreset (model.getLoadedPreset());
}

void KVPresetList::favoritePresetsUpdated()
{
    // In other folders the set of rows does not depend on the favourites, so no rebuild is needed.
    if (model.getPresetFolders().folder == KVPresetFolder::favourites)
        updateContent (true);
}
