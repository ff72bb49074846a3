#include "gui/library/KVPresetList.h"

#include "shared/KVColours.h"
#include "shared/KVGlobal.h"

namespace
{
enum Folder : uint8_t
{
    allPresets = 0,
    factory = 1,
    user = 2,
    favourites = 3,
    onePack = 4
};

/** The browsed folder's identifiers: each group in natural order, INIT first where it is listed. */
juce::StringArray rowsOf (const KVEditorModel::PresetFolders& f)
{
    juce::StringArray rows;
    const auto init = "F" + KVGlobal::initPresetName; // never in the factory set: listed once, first

    switch (f.folder)
    {
        case allPresets:
            rows.add (init);
            rows.addArray (f.factory);
            rows.addArray (f.user);
            // Factory and user presets added to a pack are listed once, from their own set.
            for (const auto& pack : f.packs)
                for (const auto& id : pack.ids)
                    if (id.startsWith ("I"))
                        rows.add (id);
            break;
        case factory:
            rows.add (init);
            rows.addArray (f.factory);
            break;
        case user:
            rows.addArray (f.user);
            break;
        case favourites:
            rows.addArray (f.favourites);
            break;
        case onePack:
            if (f.pack >= 0 && f.pack < (int)f.packs.size())
                rows.addArray (f.packs[(size_t)f.pack].ids);
            break;
        default:
            break;
    }
    return rows;
}
} // namespace

KVPresetList::KVPresetList (KVEditorModel& m) : model (m)
{
    setOpaque (true);
    setRootItemVisible (false);
    setOpenCloseButtonsVisible (false);
    setMultiSelectEnabled (true);
    setColour (juce::TreeView::backgroundColourId, KVColours::controlExtra);
    getViewport()->setScrollBarsShown (true, false);

    updateContent();
    model.addListener (static_cast<KVPresetLibraryListener*> (this));
}

KVPresetList::~KVPresetList()
{
    model.removeListener (static_cast<KVPresetLibraryListener*> (this));
}

void KVPresetList::updateContent()
{
    const auto folders = model.getPresetFolders();
    browsingFavourites = folders.folder == favourites;
    rowIds = rowsOf (folders);
}

void KVPresetList::loadNextPreset (int8_t step)
{
    const auto n = rowIds.size();

    if (n == 0)
        return;

    const auto i = rowIds.indexOf (model.getLoadedPreset());
    // The rows follow through the library's loadedPresetChanged notice; the list itself stays.
    model.loadPreset (rowIds[i < 0 ? 0 : ((i + step) % n + n) % n]);
}

void KVPresetList::presetsFolderChanged()
{
    updateContent();
}

void KVPresetList::favoritePresetsUpdated()
{
    if (browsingFavourites)
        updateContent();
}
