#pragma once

#include "library/KVPresetManager.h"
#include "library/KVSampleManager.h"

/** Test-only reach into the preset library: sets a test arranges directly, and the folders it
    checks on disk. Same thread rules as the library itself (message thread). */
struct KVPresetManagerTestAccess
{
    using IdSet = KVPresetManager::IdSet;
    using Packs = std::vector<std::unique_ptr<KVPresetManager::Pack>>;

    static IdSet& factoryIds (KVPresetManager& p) { return p.factoryIds; }
    static IdSet& userIds (KVPresetManager& p) { return p.userIds; }
    static IdSet& favouriteIds (KVPresetManager& p) { return p.favouriteIds; }
    static Packs& packs (KVPresetManager& p) { return p.packs; }
    static juce::String& loadedPreset (KVPresetManager& p) { return p.loadedPreset; }
    static KVPresetManager::PresetHeader& preloadedHeader (KVPresetManager& p) { return p.preloadedHeader; }

    static const juce::File& factoryFolder (const KVPresetManager& p) { return p.factoryFolder; }
    static const juce::File& userFolder (const KVPresetManager& p) { return p.userFolder; }
    static const juce::File& importedFolder (const KVPresetManager& p) { return p.importedFolder; }
    static const juce::File& imageCacheFolder (const KVPresetManager& p) { return p.imageCacheFolder; }
    static const juce::File& libraryFile (const KVPresetManager& p) { return p.libraryFile; }
    static const juce::File& firstRunMarker (const KVPresetManager& p) { return p.firstRunMarker; }
    static float packImageSize (const KVPresetManager& p) { return p.packImageSize; }
};

/** Test-only reach into the sample library: collections a test arranges directly, the library
    file and its writer. Same thread rules as the library itself (message thread). */
struct KVSampleManagerTestAccess
{
    using FileSet = KVSampleManager::FileSet;

    static FileSet& favoriteSamples (KVSampleManager& s) { return s.favoriteSamples; }
    static FileSet& userSamples (KVSampleManager& s) { return s.userSamples; }
    static std::vector<vek::File>& directories (KVSampleManager& s) { return s.directories; }
    static const juce::File& libraryFile (const KVSampleManager& s) { return s.libraryFile; }
    static const KVSampleLibraryWriter& writer (const KVSampleManager& s) { return s.writer; }
};
