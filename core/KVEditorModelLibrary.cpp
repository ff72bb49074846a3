// The door's library: presets, packs, sample folders and lists, previews and exports.
#include "core/KVEditorModel.h"

#include "core/KVEditorModelPackForm.h"
#include "core/KVManager.h"
#include "shared/KVGlobal.h"
#include "shared/KVStateXml.h"
#include "shared/KVStorage.h"

namespace
{
// The sign is tested before the cast, since -1 as a size_t would be a huge number. So -1, which
// stands for the pack still in the form, is not an index here.
bool isPackIndex (const KVPresetManager& library, KVPackIndex pack)
{
    return pack >= 0 && (size_t)pack < library.getPacks().size();
}

// Copies the files out in the set's own order, so the caller's list does not change when the
// library is updated later.
std::vector<juce::File> filesOf (const KVSampleManager::FileSet& set)
{
    std::vector<juce::File> files;
    files.reserve (set.size());

    for (const auto& f : set)
        files.push_back (f.file);

    return files;
}

// Turns the empty file into a default vek::File instead of building one from an empty path.
vek::File sampleOf (const juce::File& file)
{
    return file == juce::File() ? vek::File() : vek::File (file);
}
} // namespace

//==============================================================================
// The presets

juce::String KVEditorModel::getLoadedPreset() const
{
    return manager.getPresetManager().getLoadedPreset();
}

std::array<uint8_t, 3> KVEditorModel::getLoadedPresetTags() const
{
    return manager.getPresetManager().getLoadedTags();
}

juce::String KVEditorModel::getPreviewedPreset() const
{
    return manager.getPresetManager().getPreviewedPreset();
}

KVEditorModel::PresetFolders KVEditorModel::getPresetFolders() const
{
    const auto& library = manager.getPresetManager();
    // Keeps the order in which the set is walked; nothing is sorted here.
    const auto toArray = [] (const KVPresetManager::IdSet& ids)
    {
        juce::StringArray a;
        a.ensureStorageAllocated ((int)ids.size());
        for (const auto& id : ids)
            a.add (id);
        return a;
    };

    // Filled by position, so the order must follow the fields of PresetFolders. The packs start
    // empty and are added below.
    PresetFolders f{ toArray (library.getFactoryIds()),   toArray (library.getUserIds()),
                     toArray (library.getFavouriteIds()), {},
                     library.getBrowserFolder(),          library.getBrowserPack() };

    // A missing pack keeps its place, so the browsed index still names the same pack.
    for (const auto& pack : library.getPacks())
        f.packs.push_back (pack != nullptr ? PresetPack{ pack->name, toArray (pack->ids) } : PresetPack{});

    return f;
}

bool KVEditorModel::readPresetTags (const juce::String& id, std::array<uint8_t, 3>& tags) const
{
    const auto root = KVStateXml::readOuterElement (manager.getPresetManager().getPresetFile (id));

    // The root's name is compared without regard to case. On a file that gives no root element, or
    // a different one, the caller's `tags` stay untouched.
    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::presetXmlTag))
        return false;

    // Written only after the root has been accepted, so a false result never leaves the array half
    // filled.
    for (int i = 0; i < 3; ++i)
        tags[(size_t)i] = KVPresetManager::readTag (*root, i);

    return true;
}

KVEditorModel::PreloadedPreset KVEditorModel::getPreloadedPreset() const
{
    // Held by reference only while copying. The returned struct has its own values and stays as it
    // is when another preset is preloaded.
    const auto& header = manager.getPresetManager().getPreloadedHeader();
    PreloadedPreset p;
    p.id = header.id;
    p.tags = header.tags;

    for (size_t t = 0; t < 6; ++t)
        p.samples[t] = header.samples[t].file;

    return p;
}

void KVEditorModel::loadPreset (const juce::String& id)
{
    // Loading goes through the manager itself, while previewing and preloading go straight to the
    // preset manager.
    manager.loadPreset (id);
}

void KVEditorModel::previewPreset (const juce::String& id)
{
    manager.getPresetManager().previewPreset (id);
}

void KVEditorModel::refreshPresetLibrary()
{
    manager.getPresetManager().updateContent();
}

void KVEditorModel::setPresetBrowserFolder (KVPresetFolder folder, KVPackIndex pack)
{
    manager.getPresetManager().setBrowserFolder (folder, pack);
}

bool KVEditorModel::savePreset (const juce::String& id, const std::array<uint8_t, 3>& tags)
{
    return manager.getPresetManager().savePreset (id, tags);
}

void KVEditorModel::preloadPreset (const juce::String& id)
{
    manager.getPresetManager().preloadPreset (id);
}

void KVEditorModel::setPresetFavourite (const juce::String& id, bool favourite)
{
    manager.getPresetManager().setFavorite (id, favourite);
}

bool KVEditorModel::renamePreset (const juce::String& id, const juce::String& typed)
{
    // Names keep no outer spaces; a blank name is no name, and the row keeps its old one.
    const auto name = typed.trim();
    // False stands for a blank name as well as for a rename the preset manager turned down, so the
    // caller cannot tell the two apart. A name typed as "  Bass " is passed on as "Bass".
    return name.isNotEmpty() && manager.getPresetManager().renamePreset (id, name);
}

bool KVEditorModel::setPresetTags (const juce::String& id, const std::array<uint8_t, 3>& tags)
{
    return manager.getPresetManager().setTagsForPreset (id, tags);
}

bool KVEditorModel::removePreset (const juce::String& id)
{
    return manager.getPresetManager().removePreset (id, false, true);
}

//==============================================================================
// The packs

KVPackIndex KVEditorModel::getPackWithImportedPreset (const juce::String& id) const
{
    return manager.getPresetManager().getPackWithImportedPreset (id);
}

KVEditorModel::PackDetails KVEditorModel::getPackDetails (KVPackIndex pack) const
{
    const auto& library = manager.getPresetManager();

    // The pack still being made has no entry in the library. Only its image is held in the form,
    // so name, author and description come back empty.
    if (pack == -1)
        return { {}, {}, {}, packForm->image.image };

    // Any other index outside the list gives empty details, so a caller has to expect blank texts
    // and no image.
    if (!isPackIndex (library, pack))
        return {};

    const auto& p = *library.getPacks()[(size_t)pack];
    return { p.name, p.author, p.description, p.image };
}

KVPackIndex KVEditorModel::createPack (const juce::String& name, const juce::String& author,
                                       const juce::String& description)
{
    const auto pack = manager.getPresetManager().createPack (name, author, description, packForm->image);

    // A negative result means no pack was made, and the form then keeps its image for another try.
    // After a success it is cleared, or the next new pack would start with this one's picture.
    if (pack >= 0)
    {
        packForm->image.name = {};
        packForm->image.image = {};
    }

    return pack;
}

juce::String KVEditorModel::renamePack (KVPackIndex pack, const juce::String& typed)
{
    // Unlike renamePreset, this passes the typed text on untrimmed and returns whatever string the
    // preset manager answers with.
    return manager.getPresetManager().renamePack (pack, typed);
}

void KVEditorModel::setPackAuthor (KVPackIndex pack, const juce::String& author)
{
    manager.getPresetManager().setPackAuthor (pack, author);
}

void KVEditorModel::setPackDescription (KVPackIndex pack, const juce::String& description)
{
    manager.getPresetManager().setPackDescription (pack, description);
}

void KVEditorModel::setPackImage (KVPackIndex pack, const juce::File& file)
{
    // For -1 the form's image is handed over as the place to work on, the same one that
    // getPackDetails shows and createPack passes on. A pack in the library gets a null pointer
    // instead.
    manager.getPresetManager().setPackImage (pack, file, {}, pack == -1 ? &packForm->image : nullptr);
}

void KVEditorModel::addPresetsToPack (KVPackIndex pack, const juce::StringArray& ids)
{
    manager.getPresetManager().addPresetsToPack (pack, ids);
}

void KVEditorModel::takePresetsOutOfPack (KVPackIndex pack, const juce::StringArray& ids, std::function<void()> removed)
{
    // The callback is moved on and not called here, so when it runs is up to the preset manager.
    manager.getPresetManager().takePresetsOutOfPack (pack, ids, std::move (removed));
}

void KVEditorModel::askToRemovePack (KVPackIndex pack)
{
    manager.getPresetManager().askToRemovePack (pack);
}

void KVEditorModel::exportPack (KVPackIndex pack, const juce::File& target)
{
    manager.getPresetManager().exportPack (pack, target, {});
}

//==============================================================================
// The samples

KVEditorModel::SampleFolders KVEditorModel::getSampleFolders() const
{
    const auto& samples = manager.getSampleManager();
    SampleFolders f;
    // This folder comes from the storage, not from the sample manager's root, so the two can lie
    // in different places.
    f.factorySamples = KVStorage::getInstance().getFactorySamplesFolder();
    // getChildFile only builds a path. It neither creates the folder nor checks that it exists, so
    // callers must allow for a missing one. The folder name must match the one on disk.
    f.importedSamples = samples.getRootFolder().getChildFile ("Imported Samples");

    for (const auto& d : samples.getDirectories())
        f.custom.push_back (d.file);

    // The folder kind and the browsed directory are read together, so the pair describes one
    // browser state.
    f.folder = samples.getBrowserFolderId();
    f.browsed = samples.getBrowserFolder().file;
    return f;
}

juce::String KVEditorModel::getAudioWildcard() const
{
    return manager.getSampleManager().getAudioWildcard();
}

std::vector<juce::File> KVEditorModel::getFavouriteSamples() const
{
    return filesOf (manager.getSampleManager().getFavoriteSamples());
}

std::vector<juce::File> KVEditorModel::getUserSamples() const
{
    return filesOf (manager.getSampleManager().getUserSamples());
}

void KVEditorModel::refreshSampleLibrary()
{
    manager.getSampleManager().updateContent();
}

void KVEditorModel::setSampleBrowserFolder (KVSampleFolder folder, const juce::File& browsed)
{
    // An empty `browsed` is passed on as a default vek::File, for folder kinds that need no
    // directory of their own.
    manager.getSampleManager().setBrowserFolder (folder, browsed == juce::File() ? vek::File() : vek::File (browsed));
}

void KVEditorModel::removeSampleDirectory (const juce::File& folder)
{
    manager.getSampleManager().removeDirectory (vek::File (folder));
}

void KVEditorModel::setSampleFavourite (const juce::File& file, bool favourite)
{
    manager.getSampleManager().setFavorite (sampleOf (file), favourite);
}

void KVEditorModel::removeFromUserSamples (const juce::File& file)
{
    manager.getSampleManager().removeFromUserSamples (sampleOf (file));
}

void KVEditorModel::removeExportedSample (const juce::File& file)
{
    manager.getSampleManager().removeExportedSample (sampleOf (file));
}

void KVEditorModel::previewSample (const juce::File& file)
{
    // An empty file does not end the call: play still runs, with a default vek::File.
    // stopSamplePreview is the separate way to stop.
    manager.getSamplePlayer().play (file == juce::File() ? vek::File() : vek::File (file), {});
}

void KVEditorModel::stopSamplePreview()
{
    manager.getSamplePlayer().stop();
}

//==============================================================================
// The exports

juce::File KVEditorModel::getExportedLoopsFolder() const
{
    // A path under the same root as the imported samples; asking for it does not create the
    // folder.
    return manager.getSampleManager().getRootFolder().getChildFile ("Exported Loops");
}

juce::File KVEditorModel::createExportFile (const juce::File& folder, ExportKind kind, juce::Time when) const
{
    // The cast carries the number across, so ExportKind and FileKind must list their kinds in the
    // same order with the same values. A kind added to one has to be added to the other. The time
    // comes from the caller, not from the clock here.
    return KVExportManager::createExportFile (folder, (KVExportManager::FileKind)kind, when);
}

bool KVEditorModel::isExporting() const
{
    return manager.getExportManager().isExporting();
}

float KVEditorModel::getExportProgress() const
{
    return manager.getExportManager().getProgress();
}

uint8_t KVEditorModel::getExportRootNote() const
{
    return manager.getExportManager().getRootNote();
}

bool KVEditorModel::exportAudioFile (KVExportTarget which, const juce::File& file, std::function<void()> onFinished)
{
    // The callback is moved to the export manager. The returned flag comes back at once from the
    // call and is separate from `onFinished`.
    return manager.getExportManager().exportAudioFile (which, file, std::move (onFinished));
}

void KVEditorModel::cancelAudioExport()
{
    manager.getExportManager().cancelAudioExport();
}

bool KVEditorModel::exportMidiSequence (KVExportTarget which, const juce::File& file)
{
    return manager.getExportManager().exportMidiSequence (which, file);
}

void KVEditorModel::setExportRootNote (uint8_t note)
{
    manager.getExportManager().setRootNote (note);
}

void KVEditorModel::setExportCallbacks (std::function<void (uint8_t)> rootNoteChanged,
                                        std::function<void()> renderStopped)
{
    // Both callbacks are handed over in one call, so a caller that wants to replace one must pass
    // the other again too. Whatever they capture has to live as long as they can still be called.
    manager.getExportManager().setCallbacks (std::move (rootNoteChanged), std::move (renderStopped));
}

void KVEditorModel::setExportPageOpen (bool open)
{
    manager.getExportManager().setPageOpen (open);
}
