// Editing presets: removing, renaming, favourites, genre tags, the browser's folder.
#include "library/KVPresetManager.h"

#include "library/KVLibraryModel.h"
#include "library/KVPresetNames.h"
#include "shared/KVGlobal.h"
#include "shared/KVStateXml.h"

namespace
{
// The first character of an identifier gives its kind: "F" for factory, "I" for a preset that
// belongs to a pack. Anything else is handled as a user preset, whose renamed identifiers start
// with "U".
bool isFactoryId (const juce::String& id)
{
    return id.startsWithChar ('F');
}

bool isPackId (const juce::String& id)
{
    return id.startsWithChar ('I');
}
} // namespace

// Takes the text between the leading "I" and the first "/" as a pack name, so "IDrums/Kick" looks
// for a pack called "Drums". Gives -1 when no pack bears that name now, even if one lists the
// preset.
KVPackIndex KVPresetManager::getPackWithImportedPreset (const juce::String& id) const
{
    if (!isPackId (id))
        return -1;

    const auto packName = id.substring (1).upToFirstOccurrenceOf ("/", false, false);

    // The last index tried is 32767, the largest a signed 16-bit value holds, so a match is never
    // cast to a negative number.
    for (size_t i = 0; i < packs.size() && i < 0x8000; ++i)
        if (packs[i]->name == packName)
            return (KVPackIndex)i;

    return -1;
}

KVPackIndex KVPresetManager::packHolding (const juce::String& id) const
{
    // A renamed pack no longer matches its presets' folder part; the set still says whose they are.
    if (const auto named = getPackWithImportedPreset (id); named >= 0 && packs[(size_t)named]->ids.count (id) > 0)
        return named;

    // Reached after a rename: if "Drums" is now "Beats", "IDrums/Kick" matches no name but is
    // still in the set of "Beats".
    for (size_t i = 0; i < packs.size() && i < 0x8000; ++i)
        if (packs[i]->ids.count (id) > 0)
            return (KVPackIndex)i;

    return -1;
}

// Returns false only when something is still on disk under this identifier, and then nothing else
// has changed. With keepInPacks the pack sets stay as they are, which removePack uses because it
// drops the whole pack afterwards.
bool KVPresetManager::removePreset (const juce::String& id, bool keepInPacks, bool save)
{
    // An identifier that names no file of ours (one that would escape its folder) has nothing to
    // delete, and leaves the sets like a preset whose file is already gone.
    if (const auto file = getPresetFile (id); file != juce::File())
    {
        if (file.isDirectory() || (file.existsAsFile() && !file.deleteFile()))
            return false;
    }

    if (!isFactoryId (id) && !isPackId (id))
        userIds.erase (id);

    if (previewedPreset.isNotEmpty() && previewedPreset == id)
        previewPreset ({});

    // Only favourites and pack membership count as a change to save; erasing from userIds does
    // not.
    bool changed = favouriteIds.erase (id) > 0;

    if (!keepInPacks)
    {
        if (isPackId (id))
        {
            if (const auto pack = packHolding (id); pack >= 0)
            {
                packs[(size_t)pack]->ids.erase (id);
                changed = true;
            }
        }
        else
        {
            for (auto& pack : packs)
            {
                if (pack->ids.erase (id) > 0)
                {
                    changed = true;
                    // Stopping at the first hit relies on addPresetsToPack, which keeps such a
                    // preset in one pack at most.
                    break;
                }
            }
        }
    }

    if (save && changed)
        saveContent();

    return true;
}

// Checks the name, moves the file, then carries the new identifier into every place that held the
// old one. The move is the last step that can fail, so a false result leaves sets and current
// presets untouched.
bool KVPresetManager::renamePreset (const juce::String& id, const juce::String& newName)
{
    // The prefix keeps its "/": renaming "IDrums/Kick" to "Snare" gives "IDrums/" + "Snare", while
    // "UKick" becomes "USnare".
    const auto prefix = isPackId (id) ? id.upToLastOccurrenceOf ("/", true, false) : juce::String ("U");
    const auto newId = prefix + newName;

    if (newId == id)
        return false;

    const auto oldFile = getPresetFile (id);
    const auto newFile = getPresetFile (newId);
    const auto saveFailed = [&]
    {
        model.libraryPopups().addPopupMessage (KVPopupType::presetSaveFailed, displayName (id), {}, nullptr);
        return false;
    };

    // The new name is one file name: it never moves the preset into another folder.
    if (!KVPresetNames::isPlain (newName) || oldFile == juce::File() || newFile == juce::File())
        return saveFailed();

    // Another preset of that name, in any letter case for the sets, or a file already there (a
    // pack preset's neighbour), is never replaced.
    const auto taken = factoryIds.count ("F" + newId.substring (1)) > 0 || (!isPackId (id) && userIds.count (newId) > 0)
                       || newFile.exists();

    if (taken)
    {
        model.libraryPopups().addPopupMessage (KVPopupType::presetNameExists, newId.substring (1), {}, nullptr);
        return false;
    }

    if (!oldFile.existsAsFile() || !oldFile.moveFileTo (newFile))
        return saveFailed();

    bool packChanged = false;

    if (!isPackId (id))
    {
        userIds.erase (id);
        userIds.insert (newId);

        for (auto& pack : packs)
        {
            if (pack->ids.erase (id) > 0)
            {
                pack->ids.insert (newId);
                packChanged = true;
                break;
            }
        }
    }
    else if (const auto pack = packHolding (id); pack >= 0)
    {
        // packHolding searches for the old identifier, so it has to run before this erase.
        packs[(size_t)pack]->ids.erase (id);
        packs[(size_t)pack]->ids.insert (newId);
        packChanged = true;
    }

    if (loadedPreset == id)
    {
        loadedPreset = newId;
        listeners.call ([this] (Listener& l) { l.loadedPresetChanged (loadedPreset); });
    }
    else if (previewedPreset.isNotEmpty() && previewedPreset == id)
    {
        setPreviewedPreset (newId);
    }

    if (preloadedHeader.id == id)
        preloadedHeader.id = newId;

    // One save covers both sets: a renamed favourite also writes the pack change, and a rename
    // that touches neither skips the save.
    if (favouriteIds.erase (id) > 0)
    {
        favouriteIds.insert (newId);
        saveContent();
    }
    else if (packChanged)
    {
        saveContent();
    }

    return true;
}

void KVPresetManager::setFavorite (const juce::String& id, bool favourite)
{
    if ((favouriteIds.count (id) > 0) == favourite)
        return;

    if (favourite)
        favouriteIds.insert (id);
    else
        favouriteIds.erase (id);

    listeners.call ([] (Listener& l) { l.favoritePresetsUpdated(); });
    saveContent();
}

// Rewrites the preset's file with the attributes t0, t1 and t2; tags {4, 0, 9} are stored as
// t0="4", t1="0", t2="9". The copies in memory follow only after a successful write, so they don't
// show tags the file lacks.
bool KVPresetManager::setTagsForPreset (const juce::String& id, const std::array<uint8_t, 3>& tags)
{
    const auto file = getPresetFile (id);
    const auto root = KVStateXml::readDocument (file);

    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::presetXmlTag))
        return false;

    // Existing attributes keep their places; everything else in the file stays as it was.
    for (int i = 0; i < 3; ++i)
        root->setAttribute ("t" + juce::String (i), tags[(size_t)i]);

    if (!KVStateXml::writeDocument (*root, file))
        return false;

    if (preloadedHeader.id == id)
    {
        preloadedHeader.tags = tags;
        listeners.call ([this] (Listener& l) { l.preloadedPresetUpdated (preloadedHeader.id); });
    }

    if (loadedPreset == id)
        loadedTags = tags;

    return true;
}

void KVPresetManager::setBrowserFolder (KVPresetFolder folder, KVPackIndex pack)
{
    browserFolder = folder;
    // An index outside the list becomes -1: with three packs, 2 is kept and 3 is not.
    browserPack = pack >= 0 && (size_t)pack < packs.size() ? pack : (int16_t)-1;
    listeners.call ([] (Listener& l) { l.presetsFolderChanged(); });
}
