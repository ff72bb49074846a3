// The loading half of the sample library: given files, dropped groups, random files of a folder,
// and the stepping and dicing through a track's folder that any thread may ask for.
#include "library/KVSampleManager.h"

#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"
#include "library/KVLibraryModel.h"

void KVSampleManager::loadIntoTrack (KVTrackIndex track, const juce::File& file)
{
    if (track >= KVSampleNavigator::numTracks)
        return;

    // No engine lock: the load only starts a job, and its result reaches the render at a block's
    // start. The render holds the sequencer's lock for whole blocks and must never wait for this.
    model.librarySequencer().getTracks()[track]->getAudioFile().loadFromFile (vek::File (file), true);
}

juce::File KVSampleManager::currentSampleOf (KVTrackIndex track) const
{
    // The navigation worker's view of the track, under the file name's own lock: the render reads
    // the sample under the unit lock and must not wait for this worker.
    return model.librarySequencer().getTracks()[track]->getAudioFile().getFile().file;
}

void KVSampleManager::loadSample (const vek::File& file, KVTrackIndex track)
{
    if (file.file.getFullPathName().isEmpty() || !file.file.existsAsFile())
        return;

    loadIntoTrack (track, file.file);
}

void KVSampleManager::loadSamples (const juce::StringArray& paths, uint8_t firstTrack)
{
    for (int i = 0; i < paths.size(); ++i)
        if (KVSampleLibraryDocument::isAbsolute (paths[i]))
            loadIntoTrack ((uint8_t)((firstTrack + i) % KVSampleNavigator::numTracks), juce::File (paths[i]));
}

void KVSampleManager::loadRandomSample (const juce::File& folder, KVTrackIndex track)
{
    const auto listing = KVSampleNavigator::listFolder (folder, audioWildcard);
    if (listing.isEmpty())
        return;

    const auto chosen = listing[model.libraryRandom().nextInt (listing.size())];
    if (chosen.existsAsFile())
        loadIntoTrack (track, chosen);
}

void KVSampleManager::randomSiblingSample (KVTrackIndex track) noexcept
{
    navigator.requestRandom (track);
}

void KVSampleManager::loadSiblingSample (KVTrackIndex track, short step) noexcept
{
    navigator.requestStep (track, step);
}
