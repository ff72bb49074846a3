// Packs: creating, renaming and editing them, their presets, removing them, their images and
// their export.
#include "library/KVPresetManager.h"

#include "library/CreatePackImageJob.h"
#include "library/ExportPackJob.h"
#include "library/KVLibraryModel.h"
#include "library/KVPresetNames.h"
#include "library/KVSampleManager.h"
#include "shared/vek/TemporaryFiles.h"
#include "shared/vek/ThreadPool.h"

namespace
{
bool isUserId (const juce::String& id)
{
    return !id.startsWithChar ('F') && !id.startsWithChar ('I');
}
} // namespace

// Queues work for the message thread and returns without waiting. The weak reference is resolved
// there, when the work is due, so work for a manager destroyed in the meantime is dropped.
void KVPresetManager::deliver (juce::WeakReference<KVPresetManager> library,
                               std::function<void (KVPresetManager&)> work)
{
    juce::MessageManager::callAsync (
        [library, work = std::move (work)]
        {
            if (auto* owner = library.get())
                work (*owner);
        });
}

// Returns the new pack's index, or -1 for a blank name, a full list or a name already in use; only
// the last of these shows a popup.
KVPackIndex KVPresetManager::createPack (const juce::String& name, const juce::String& author,
                                   const juce::String& description, const PendingImage& image)
{
    // At most 32767 packs exist, so the highest index, 32766, still fits the int16_t cast below.
    if (name.trim().isEmpty() || packs.size() >= 0x7fff)
        return -1;

    for (const auto& pack : packs)
    {
        if (pack->name == name)
        {
            model.libraryPopups().addPopupMessage (KVPopupType::packNameExists, name, {}, nullptr);
            return -1;
        }
    }

    auto pack = std::make_unique<Pack>();
    pack->name = name;
    pack->author = author;
    pack->description = description;
    pack->imageName = image.name;
    pack->image = image.image;
    packs.push_back (std::move (pack));

    browserPack = (int16_t)(packs.size() - 1);
    saveContent();
    return browserPack;
}

// Returns the name the pack has afterwards, which is the old one when the typed name is refused,
// or an empty string for an index outside the list.
juce::String KVPresetManager::renamePack (KVPackIndex index, const juce::String& typed)
{
    if (index < 0 || (size_t)index >= packs.size())
        return {};

    auto& pack = *packs[(size_t)index];
    const auto name = typed.trim();

    // Typing " Drums " for the pack "Drums" ends here without a save. It also keeps the loop below
    // from reporting the pack as a duplicate of itself.
    if (name.isEmpty() || name == pack.name)
        return pack.name;

    for (const auto& other : packs)
    {
        if (other->name == name)
        {
            model.libraryPopups().addPopupMessage (KVPopupType::packNameExists, name, {}, nullptr);
            return pack.name;
        }
    }

    // Only the name changes: the pack's own presets keep their identifiers and their folder.
    pack.name = name;
    saveContent();
    return pack.name;
}

void KVPresetManager::setPackAuthor (KVPackIndex index, const juce::String& author)
{
    if (index < 0 || (size_t)index >= packs.size())
        return;

    packs[(size_t)index]->author = author;
    saveContent();
}

void KVPresetManager::setPackDescription (KVPackIndex index, const juce::String& description)
{
    if (index < 0 || (size_t)index >= packs.size())
        return;

    packs[(size_t)index]->description = description;
    saveContent();
}

void KVPresetManager::addPresetsToPack (KVPackIndex index, const juce::StringArray& ids)
{
    if (index < 0 || (size_t)index >= packs.size())
        return;

    auto& target = *packs[(size_t)index];

    // A factory or user preset is in at most one pack; a pack preset never joins another pack.
    for (const auto& id : ids)
    {
        if (id.isEmpty() || id.startsWithChar ('I'))
            continue;

        // Leaving the other packs before joining the target is what keeps the one-pack rule; the
        // target is skipped because the insert below has no effect on an identifier it already
        // holds.
        for (auto& pack : packs)
            if (pack.get() != &target)
                pack->ids.erase (id);

        target.ids.insert (id);
    }

    saveContent();
}

// Factory and user presets leave the set at once and are saved together at the end. Each pack
// preset gets its own question, and `removed` is called once per confirmed deletion, never for the
// presets that left at once. The callback holds copies of the identifier and of `removed`, since
// the answer may come after this method has returned.
void KVPresetManager::takePresetsOutOfPack (KVPackIndex index, const juce::StringArray& ids, std::function<void()> removed)
{
    if (index < 0 || (size_t)index >= packs.size())
        return;

    auto& pack = *packs[(size_t)index];

    for (const auto& id : ids)
    {
        if (!id.startsWithChar ('I'))
        {
            pack.ids.erase (id);
            continue;
        }

        // A pack preset exists only in its pack: taking it out deletes it, once the user agrees.
        popups.addPopupMessage (KVPopupType::presetDelete, displayName (id),
                                [this, id, removed] (int answer)
                                {
                                    // The answer comes after the save below: this deletion saves
                                    // again, and the caller's list drops the row.
                                    if (answer == 1 && removePreset (id, false, true) && removed)
                                        removed();
                                });
    }

    saveContent();
}

void KVPresetManager::askToRemovePack (KVPackIndex index)
{
    if (index < 0 || (size_t)index >= packs.size())
        return;

    // The pack is remembered by weak reference, not by index, because the list may change while
    // the question is open.
    const juce::WeakReference<Pack> asked (packs[(size_t)index].get());

    popups.addPopupMessage (KVPopupType::packRemove, asked->name,
                            [this, asked] (int answer)
                            {
                                // Answer 0 also deletes the pack's user presets and imported
                                // samples, 1 keeps both, and any other answer leaves the pack
                                // alone.
                                if (answer != 0 && answer != 1)
                                    return;

                                // Finds the pack's present index. If the pack has gone, the
                                // reference is null and matches no entry; the same holds for the
                                // rest of the loop once removePack has erased it.
                                for (size_t i = 0; i < packs.size(); ++i)
                                    if (packs[i].get() == asked.get())
                                        removePack ((KVPackIndex)i, answer == 0, answer == 0);
                            });
}

// Deletes presets first, then folders, then samples, and takes the pack out of the list last,
// because `pack` and usedByAnotherPack refer to the entry until then.
void KVPresetManager::removePack (KVPackIndex index, bool deleteUserPresets, bool deleteImportedSamples)
{
    if (index < 0 || (size_t)index >= packs.size())
        return;

    const auto& pack = *packs[(size_t)index];
    const auto ids = pack.ids; // removePreset may end a preview, which must not see the set change
    const auto usedByAnotherPack = [&] (auto&& uses)
    {
        for (const auto& other : packs)
            if (other.get() != &pack && uses (*other))
                return true;
        return false;
    };

    // The pack's own folders are those its own presets name; a folder another pack's presets also
    // name is not only this pack's, and a preset another pack lists stays.
    juce::StringArray ownFolders;

    for (const auto& id : ids)
    {
        const auto shared = usedByAnotherPack ([&] (const Pack& other) { return other.ids.count (id) > 0; });

        if (id.startsWithChar ('I'))
        {
            // The folder is noted even for a shared preset; the check below then keeps it, since
            // the other pack's identifier names the same folder.
            ownFolders.addIfNotAlreadyThere (KVPresetNames::importFolderOf (id));
            if (!shared)
                removePreset (id, true, true);
        }
        else if (isUserId (id) && deleteUserPresets && !shared)
        {
            // Factory identifiers match neither branch, so they only disappear with the pack's
            // set.
            removePreset (id, true, true);
        }
    }

    // Folders come from the identifiers because renaming a pack does not move them: "Beats", once
    // "Drums", still owns the folder "Drums" through "IDrums/Kick". If another pack lists
    // "IDrums/Snare", that folder stays.
    for (const auto& folderName : ownFolders)
    {
        const auto named = [&] (const Pack& other)
        {
            for (const auto& id : other.ids)
                if (KVPresetNames::importFolderOf (id) == folderName)
                    return true;
            return false;
        };

        if (const auto folder = KVPresetNames::plainChildFolder (importedFolder, folderName);
            folder != juce::File() && !usedByAnotherPack (named))
            folder.deleteRecursively();
    }

    if (deleteImportedSamples && !usedByAnotherPack ([&] (const Pack& other) { return other.sfolder == pack.sfolder; }))
    {
        const auto samples = sampleManager.getRootFolder().getChildFile ("Imported Samples");

        // A blank sfolder yields an empty file here, so the "Imported Samples" folder itself is
        // never the one deleted.
        if (const auto folder = KVPresetNames::plainChildFolder (samples, pack.sfolder); folder != juce::File())
            folder.deleteRecursively();
    }

    // Destroys the Pack, so `pack` must not be used below this line.
    packs.erase (packs.begin() + index);

    if (browserPack >= 0 && (size_t)browserPack >= packs.size())
        browserPack = -1;

    listeners.call ([] (Listener& l) { l.presetsFolderChanged(); });
    saveContent();
}

// Index -1 stands for no existing pack: the image then belongs to `pending`, the type createPack
// takes its image from. With neither a valid image nor an existing file, the current image is
// cleared.
void KVPresetManager::setPackImage (KVPackIndex index, const juce::File& file, const juce::Image& image,
                                    PendingImage* pending)
{
    if (index < -1 || (index >= 0 && (size_t)index >= packs.size()))
        return;

    Pack* pack = index >= 0 ? packs[(size_t)index].get() : nullptr;

    if (image.isValid() || file.existsAsFile())
    {
        // The job takes over from here, so the listener call and save below belong to clearing
        // only.
        model.libraryJobs().addJob (new CreatePackImageJob (*this, pack, pending, file, image), true);
        return;
    }

    if (pack != nullptr)
    {
        pack->imageName = {};
        pack->image = {};
    }
    else if (pending != nullptr)
    {
        pending->name = {};
        pending->image = {};
    }

    listeners.call ([index] (Listener& l) { l.packImageUpdated (index); });

    if (pack != nullptr)
        saveContent();
}

// Tests the target before queuing the job, so an unusable folder is reported by popup at once.
// `onDone` is handed to the job and is not called on the early returns.
void KVPresetManager::exportPack (KVPackIndex index, const juce::File& target, std::function<void (bool)> onDone)
{
    if (index < 0 || (size_t)index >= packs.size())
        return;

    // The archive is written next to the target and renamed over it when complete, so the folder
    // must take new files; an existing archive stays until then.
    const auto folder = target.getParentDirectory();
    const auto folderTakesFiles = [&]
    {
        // A missing parent folder is created here, before the export itself starts.
        if (target == juce::File() || target.isDirectory() || !(folder.isDirectory() || folder.createDirectory()))
            return false;
        // Really creating a file shows that the folder accepts one, which its mere existence would
        // not. The TemporaryFile deletes the probe when the lambda returns.
        const juce::TemporaryFile probe (target, vek::TemporaryFiles::siblingOf (target));
        return probe.getFile().create().wasOk();
    };

    if (!folderTakesFiles())
    {
        model.libraryPopups().addPopupMessage (KVPopupType::packExportFailed, {}, {}, nullptr);
        return;
    }

    model.libraryJobs().addJob (new ExportPackJob (*this, *packs[(size_t)index], target, std::move (onDone)), true);
}
