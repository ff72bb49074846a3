// The loading half of the sample library: given files, dropped groups, random files of a folder,
// and the stepping and dicing through a track's folder that any thread may ask for.
#include "library/KVSampleManager.h"

#include "engine/KVSequencer.h"
#include "engine/KVTrack.h"
#include "library/KVLibraryModel.h"

void KVSampleManager::loadIntoTrack (uint8_t track, const juce::File& file, bool flag)
{
    if (track >= KVSampleNavigator::numTracks)
        return;

    const juce::ScopedLock sl (model.librarySequencer().lock);
    model.librarySequencer().tracks[track]->audioFile.loadFromFile (vek::File (file), flag, true);
}

juce::File KVSampleManager::currentSampleOf (uint8_t track) const
{
    // The navigation worker's view of the track: a copy taken under the unit lock.
    auto& audioFile = model.librarySequencer().tracks[track]->audioFile;
    const juce::ScopedLock sl (audioFile.lock);
    return audioFile.file.file;
}

void KVSampleManager::loadSample (const vek::File& file, uint8_t track, bool flag)
{
    if (file.file.getFullPathName().isEmpty() || !file.file.existsAsFile())
        return;

    loadIntoTrack (track, file.file, flag);
}

void KVSampleManager::loadSamples (const juce::StringArray& paths, uint8_t firstTrack)
{
    const juce::ScopedLock sl (model.librarySequencer().lock);

    for (int i = 0; i < paths.size(); ++i)
        if (KVSampleLibraryDocument::isAbsolute (paths[i]))
            loadIntoTrack ((uint8_t)((firstTrack + i) % KVSampleNavigator::numTracks), juce::File (paths[i]), true);
}

void KVSampleManager::loadRandomSample (const juce::File& folder, uint8_t track)
{
    const auto listing = KVSampleNavigator::listFolder (folder, audioWildcard);
    if (listing.isEmpty())
        return;

    const auto chosen = listing[model.libraryRandom().nextInt (listing.size())];
    if (chosen.existsAsFile())
        loadIntoTrack (track, chosen, true);
}

void KVSampleManager::randomSiblingSample (uint8_t track) noexcept
{
    navigator.requestRandom (track);
}

void KVSampleManager::loadSiblingSample (uint8_t track, short step) noexcept
{
    navigator.requestStep (track, step);
}
