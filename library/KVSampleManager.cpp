#include "library/KVSampleManager.h"

#include "core/KVManager.h"
#include "engine/KVTrack.h"
#include "shared/KVStateXml.h"
#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"

KVSampleManager::KVSampleManager (KVManager& owner)
    : manager (owner), libraryRoot (KVStorage::getInstance().libraryFolder),
      libraryFile (vek::FileUtils::storagePath.getChildFile ("slibrary.kvx"))
{
    for (auto t : KVGlobal::allTracks)
    {
        auto& track = *manager.sequencer.tracks[t];
        track.sampleResolver = [this] (const juce::String& reference, uint8_t version)
        { return getFileFromSampleString (reference, version); };
        track.audioFile.onFileLoaded = [this] (const vek::File& file) { addToUserSamples (file); };
    }

    updateContent();

    const auto exported = libraryRoot.getChildFile ("Exported Loops");
    if (!exported.isDirectory())
        exported.createDirectory();
}

void KVSampleManager::updateContent()
{
    const auto root = KVStateXml::readDocument (libraryFile);

    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::sampleLibraryXmlTag))
        return;

    const auto path = root->getStringAttribute ("path");
    libraryRoot = path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path)
                                                                         : KVStorage::getInstance().libraryFolder;

    const auto readFiles = [&root] (const char* tag, std::set<vek::File>& into)
    {
        into.clear();
        if (const auto* e = KVStateXml::findChild (root.get(), tag))
            for (auto* child : e->getChildIterator())
                if (const auto text = child->getAllSubText(); juce::File::isAbsolutePath (text))
                    into.insert (vek::File (juce::File (text)));
    };

    readFiles ("User", userSamples);
    readFiles ("Favorite", favourites);

    customFolders.clear();
    if (const auto* e = KVStateXml::findChild (root.get(), "Directories"))
        for (auto* child : e->getChildIterator())
            if (const auto text = child->getAllSubText(); juce::File::isAbsolutePath (text))
                customFolders.add (juce::File (text));
}

vek::File KVSampleManager::getFileFromSampleString (juce::String reference, uint8_t version) const
{
    if (reference.isEmpty())
        return {};

    reference = reference.replaceCharacter ('\\', '/');
    const auto& defaultRoot = KVStorage::getInstance().libraryFolder;
    const auto isAbsolute = reference.startsWithChar ('/') || reference.startsWithChar ('~');

    if (version == 1 && isAbsolute && !libraryRoot.getFullPathName().equalsIgnoreCase (defaultRoot.getFullPathName())
        && juce::File (reference).isAChildOf (defaultRoot))
        reference = juce::File (reference).getRelativePathFrom (defaultRoot);

    return vek::File (libraryRoot.getChildFile (reference));
}

bool KVSampleManager::isCovered (const juce::File& file) const
{
    if (file.isAChildOf (libraryRoot))
        return true;

    for (const auto& folder : customFolders)
        if (file.isAChildOf (folder))
            return true;

    return false;
}

void KVSampleManager::addToUserSamples (const vek::File& file)
{
    if (userSamples.count (file) > 0 || isCovered (file.file))
        return;

    userSamples.insert (file);
    listeners.call (&Listener::userSamplesUpdated);
}
