// The door's library page: the preset and sample libraries, packs, lanes and the preview player.
#include "core/KVManager.h"
#include "core/KVModelDoor.h"
#include "core/KVModelDoorSteps.h"
#include "engine/track/KVTrack.h"
#include "shared/KVStorage.h"

namespace
{
// Tells whether a number names a listed pack. With three packs, 0 to 2 pass, while -1 and 3 fail;
// getPackDetails gives -1 a meaning of its own before it asks here.
bool isPackIndex (const KVPresetManager& library, short pack)
{
    return pack >= 0 && (size_t)pack < library.getPacks().size();
}

using KVModelDoorSteps::oneStep;
} // namespace

void KVModelDoor::refreshPresetLibrary()
{
    manager.getPresetManager().updateContent();
}

void KVModelDoor::refreshSampleLibrary()
{
    manager.getSampleManager().updateContent();
}

std::array<uint8_t, 3> KVModelDoor::getLoadedPresetTags() const
{
    return manager.getPresetManager().getLoadedTags();
}

short KVModelDoor::getPackWithImportedPreset (const juce::String& id) const
{
    return manager.getPresetManager().getPackWithImportedPreset (id);
}

KVEditorModel::PackDetails KVModelDoor::getPackDetails (short pack) const
{
    const auto& library = manager.getPresetManager();

    // -1 stands for the pack that is still being made. Only its image is known here: setPackImage
    // puts it into pendingPackImage, and createPack uses it up.
    if (pack == -1)
        return { {}, {}, {}, pendingPackImage.image };

    // A number outside the list gives empty details, which keeps the indexing below within bounds.
    if (!isPackIndex (library, pack))
        return {};

    const auto& p = *library.getPacks()[(size_t)pack];
    return { p.name, p.author, p.description, p.image };
}

void KVModelDoor::setPresetBrowserFolder (KVPresetFolder folder, short pack)
{
    manager.getPresetManager().setBrowserFolder (folder, pack);
}

bool KVModelDoor::savePreset (const juce::String& id, const std::array<uint8_t, 3>& tags)
{
    return manager.getPresetManager().savePreset (id, tags);
}

short KVModelDoor::createPack (const juce::String& name, const juce::String& author, const juce::String& description)
{
    // The pending image goes along with the texts, so an image for a new pack must be set before
    // this call.
    const auto pack = manager.getPresetManager().createPack (name, author, description, pendingPackImage);

    // A negative result counts as failure. The pending image is then kept, so another try with a
    // different name still has it.
    if (pack >= 0)
    {
        // Name and image are emptied together, so that the next new pack doesn't start with the
        // picture of this one.
        pendingPackImage.name = {};
        pendingPackImage.image = {};
    }

    return pack;
}

// The typed name is handed on as it is; renamePreset, in contrast, trims its text first.
juce::String KVModelDoor::renamePack (short pack, const juce::String& typed)
{
    return manager.getPresetManager().renamePack (pack, typed);
}

void KVModelDoor::setPackAuthor (short pack, const juce::String& author)
{
    manager.getPresetManager().setPackAuthor (pack, author);
}

void KVModelDoor::setPackDescription (short pack, const juce::String& description)
{
    manager.getPresetManager().setPackDescription (pack, description);
}

void KVModelDoor::setPackImage (short pack, const juce::File& file)
{
    // For -1 the manager is given the door's pending image to work with, as there is no pack yet
    // to hold it. For other numbers the pointer is null.
    manager.getPresetManager().setPackImage (pack, file, {}, pack == -1 ? &pendingPackImage : nullptr);
}

void KVModelDoor::addPresetsToPack (short pack, const juce::StringArray& ids)
{
    manager.getPresetManager().addPresetsToPack (pack, ids);
}

void KVModelDoor::askToRemovePack (short pack)
{
    manager.getPresetManager().askToRemovePack (pack);
}

void KVModelDoor::exportPack (short pack, const juce::File& target)
{
    manager.getPresetManager().exportPack (pack, target, {});
}

KVEditorModel::SampleFolders KVModelDoor::getSampleFolders() const
{
    const auto& samples = manager.getSampleManager();
    SampleFolders f;
    // The factory folder comes from the storage singleton, while the other folders come from the
    // sample manager.
    f.factorySamples = KVStorage::getInstance().getFactorySamplesFolder();
    // getChildFile only builds the path and creates nothing, so the folder need not exist on disk.
    f.importedSamples = samples.getRootFolder().getChildFile ("Imported Samples");

    // Just the plain file of each directory entry is copied, so the page holds no reference into
    // the manager's list.
    for (const auto& d : samples.getDirectories())
        f.custom.push_back (d.file);

    f.folder = samples.getBrowserFolderId();
    f.browsed = samples.getBrowserFolder().file;
    f.audioWildcard = samples.getAudioWildcard();
    return f;
}

void KVModelDoor::setSampleBrowserFolder (KVSampleFolder folder, const juce::File& browsed)
{
    // An empty juce::File is turned into a default vek::File and isn't wrapped, so that "no
    // folder" has one form on the manager's side. previewSample does the same.
    manager.getSampleManager().setBrowserFolder (folder, browsed == juce::File() ? vek::File() : vek::File (browsed));
}

void KVModelDoor::removeSampleDirectory (const juce::File& folder)
{
    manager.getSampleManager().removeDirectory (vek::File (folder));
}

// The counterpart of getSamplePath that returns the file itself. It clamps the track in the same
// way and gives an empty File when nothing is loaded.
juce::File KVModelDoor::getSampleFile (int track) const
{
    const auto& file = manager.getSequencer().getTracks()[(size_t)juce::jlimit (0, 5, track)]->getAudioFile();
    return file.isLoaded() ? file.getFile().file : juce::File();
}

bool KVModelDoor::isSampleLocked (int track) const
{
    return manager.getDice().track (track).isSampleLocked();
}

void KVModelDoor::setSampleLocked (uint8_t track, bool locked)
{
    // The sample lock is set directly and opens no step, unlike the track lock in
    // setDiceTrackLocked.
    if (track <= 5)
        manager.getDice().track (track).setSampleLocked (locked, false);
}

void KVModelDoor::previewSample (const juce::File& file)
{
    // Previewing goes to the sample player alone: no track is touched and no step is opened.
    manager.getSamplePlayer().play (file == juce::File() ? vek::File() : vek::File (file), {});
}

void KVModelDoor::stopSamplePreview()
{
    manager.getSamplePlayer().stop();
}

void KVModelDoor::loadSample (uint8_t track, const juce::File& file)
{
    // The range test guards the call, so a wrong track opens no step.
    if (track <= 5)
        oneStep (manager.getActionManager(), *this,
                 [&] { manager.getSampleManager().loadSample (vek::File (file), track); });
}

void KVModelDoor::loadSamples (uint8_t firstTrack, const juce::StringArray& paths)
{
    // An empty drop records no step.
    if (firstTrack <= 5 && !paths.isEmpty())
        oneStep (manager.getActionManager(), *this,
                 [&] { manager.getSampleManager().loadSamples (paths, firstTrack); });
}

void KVModelDoor::loadRandomSample (uint8_t track, const juce::File& folder)
{
    // The folder comes from the caller, so this also works on a track without a sample.
    // randomSiblingSample needs a loaded one to take the folder from.
    if (track <= 5)
        oneStep (manager.getActionManager(), *this,
                 [&] { manager.getSampleManager().loadRandomSample (folder, track); });
}

void KVModelDoor::randomSiblingSample (uint8_t track)
{
    // The track must pass the range test before it is used as an index. On an empty track the
    // method ends before a step is opened, just as loadSiblingSample does.
    if (track <= 5 && manager.getSequencer().getTracks()[track]->getAudioFile().isLoaded())
        oneStep (manager.getActionManager(), *this, [&] { manager.getSampleManager().randomSiblingSample (track); });
}

void KVModelDoor::clearSample (uint8_t track)
{
    // Calls clear on the track itself, while clearTrack goes through the sequencer. An empty track
    // has nothing to clear and opens no step.
    if (track <= 5 && manager.getSequencer().getTracks()[track]->getAudioFile().isLoaded())
        oneStep (manager.getActionManager(), *this, [&] { manager.getSequencer().getTracks()[track]->clear(); });
}

std::array<bool, 6> KVModelDoor::randomizeAllSamples()
{
    // The braces set all six flags to false, so skipped tracks need no write of their own.
    std::array<bool, 6> diced{};
    // One step is wrapped around the whole loop, so the change to several tracks counts as a
    // single edit. With a oneStep inside the loop, each track would make its own.
    oneStep (manager.getActionManager(), *this,
             [&]
             {
                 for (uint8_t t = 0; t < 6; ++t)
                 {
                     // Locked tracks and empty ones are passed over. If only tracks 0 and 3 have
                     // samples and 3 is locked, the result is true for track 0 alone.
                     if (manager.getDice().track (t).locked
                         || !manager.getSequencer().getTracks()[t]->getAudioFile().isLoaded())
                         continue;

                     manager.getSampleManager().randomSiblingSample (t);
                     // The flag records that a new sample was asked for; it doesn't report whether
                     // one was found.
                     diced[t] = true;
                 }
             });
    // The flags are filled inside the lambda, so they are right here only because oneStep has run
    // it by now.
    return diced;
}
