#include "library/KVSampleManager.h"

#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"
#include "library/KVLibraryModel.h"
#include "shared/KVRegularFile.h"
#include "shared/KVSetAside.h"
#include "shared/KVStateXml.h"
#include "shared/KVStorage.h"
#include "shared/KVText.h"
#include "shared/vek/FileUtils.h"
#include "shared/vek/ThreadPool.h"

#include <algorithm>
#include <iterator>

namespace
{
const juce::String factoryFolderName{ "Factory Samples" };

// A folder contains what lies below it as a path, not what merely shares its text.
bool isInside (const juce::File& file, const juce::File& folder)
{
    return folder != juce::File() && file.isAChildOf (folder);
}
} // namespace

KVSampleManager::KVSampleManager (KVLibraryModel& owner)
    : model (owner), libraryFile (vek::FileUtils::storagePath.getChildFile ("slibrary.kvx")),
      audioWildcard (owner.librarySequencer().getTracks()[0]->getAudioFile().getFormatWildcard()),
      writer (owner.libraryJobs(), libraryFile, &owner.libraryPopups()), rootFolder (getDefaultRoot()),
      navigator (
          audioWildcard, [this] (uint8_t t) { return currentSampleOf (t); },
          [this] (uint8_t t, const juce::File& file) { loadIntoTrack (t, file); })
{
    for (auto t : KVGlobal::allTracks)
    {
        auto& track = *model.librarySequencer().getTracks()[t];
        track.setSampleResolver ([this] (juce::String sampleString, uint8_t version)
                                 { return getFileFromSampleString (std::move (sampleString), version); });
        track.getAudioFile().setOnFileLoaded ([this] (const vek::File& file) { addToUserSamples (file); });
    }

    updateContent();

    if (const auto exported = getExportedFolder(); !exported.isDirectory())
        exported.createDirectory();
}

KVSampleManager::~KVSampleManager() = default;

const juce::File& KVSampleManager::getDefaultRoot()
{
    return KVStorage::getInstance().getLibraryFolder();
}

juce::File KVSampleManager::getRootFolder() const
{
    const juce::SpinLock::ScopedLockType sl (rootLock);
    return rootFolder;
}

void KVSampleManager::setRootFolder (const juce::File& root)
{
    const juce::SpinLock::ScopedLockType sl (rootLock);
    rootFolder = root;
}

void KVSampleManager::report (KVPopupType type, const juce::String& text) const
{
    model.libraryPopups().addPopupMessage (type, text, {}, nullptr);
}

// ---- Library file ------------------------------------------------------------------------------

void KVSampleManager::updateContent()
{
    // The file's bytes reach JUCE's text and XML code only once they are strict UTF-8, within the
    // XML bounds and free of markup our writer never makes (KVStateXml::parseTextChecked): JUCE's
    // parser reads past the end of malformed text, recurses once per nesting level and loops
    // forever on a comment followed by text. Only a regular file is read at all (KVRegularFile):
    // a FIFO in its place would block this thread, a device would never end.
    juce::MemoryBlock content;
    KVStateXml::ReadResult read (KVStateXml::ReadStatus::damaged);
    switch (KVRegularFile::read (libraryFile, KVStateXml::maxDocumentFileSize, content))
    {
        case KVRegularFile::Status::missing:
            return; // a first start: the defaults stand
        case KVRegularFile::Status::notRegular:
            read = KVStateXml::ReadResult (KVStateXml::ReadStatus::notAFile);
            break;
        case KVRegularFile::Status::tooLarge:
            read = KVStateXml::ReadResult (KVStateXml::ReadStatus::outOfBounds);
            break;
        case KVRegularFile::Status::unreadable:
            break;
        case KVRegularFile::Status::ok:
            if (const auto text = KVText::decodeUtf8 (content.getData(), content.getSize()))
                read = KVStateXml::parseTextChecked (*text);
            break;
    }

    const auto parsed = read.takeRoot();
    KVSampleLibraryDocument document;
    KVSampleLibraryDocument::Problems problems;
    const auto usable = KVSampleLibraryDocument::parse (parsed.get(), document, problems);

    // A file that gives no library at all would be refused at every read: it goes out of the way,
    // with a message, and the library as it stands is written in its place. Once per process: a
    // file that something keeps writing at the path is refused again at once, and the user has
    // been told; it is left there and the library stays as it is.
    if (!usable)
    {
        bool setAsideBefore = false;
        if (const auto aside = KVSetAside::once (libraryFile, &setAsideBefore); aside != juce::File())
        {
            report (KVPopupType::libraryFileSetAside, aside.getFileName());
            saveContent();
            return;
        }
        if (setAsideBefore)
            return;
    }

    reportDamage (content, problems);
    if (!usable)
        return; // cannot be moved: the library stays as it is, the file is rewritten after a change

    setRootFolder (document.root != juce::File() ? document.root : getDefaultRoot());
    userSamples.clear();
    for (const auto& f : document.userSamples)
        userSamples.insert (vek::File (f));
    favoriteSamples.clear();
    for (const auto& f : document.favoriteSamples)
        favoriteSamples.insert (vek::File (f));
    directories.clear();
    for (const auto& f : document.directories)
        directories.emplace_back (f);
}

void KVSampleManager::reportDamage (const juce::MemoryBlock& content, const KVSampleLibraryDocument::Problems& problems)
{
    // The library file is reread each time the browser opens: one message per damaged content.
    if (!problems.any())
    {
        reportedDamage = 0;
        return;
    }
    // FNV-1a over the file's bytes.
    juce::uint64 fnv = 14695981039346656037ull;
    for (size_t i = 0; i < content.getSize(); ++i)
        fnv = (fnv ^ static_cast<const uint8_t*> (content.getData())[i]) * 1099511628211ull;
    const auto hash = (juce::int64) (fnv | 1);
    if (hash == reportedDamage)
        return;
    reportedDamage = hash;

    if (problems.unreadable || problems.badRoot)
        report (KVPopupType::sampleLocationFailed, {});
    if (!problems.badSamples.isEmpty())
        report (KVPopupType::missingSamples, problems.badSamples.joinIntoString ("\r\n"));
    if (!problems.badFolders.isEmpty())
        report (KVPopupType::customFolderRejected, {});
}

void KVSampleManager::saveContent()
{
    KVSampleLibraryDocument document;
    if (const auto root = getRootFolder(); root != getDefaultRoot())
        document.root = root;
    for (const auto& f : userSamples)
        document.userSamples.push_back (f.file);
    for (const auto& f : favoriteSamples)
        document.favoriteSamples.push_back (f.file);
    for (const auto& f : directories)
        document.directories.push_back (f.file);

    writer.write (document.toXml());
}

// ---- Sample strings ----------------------------------------------------------------------------

vek::File KVSampleManager::getFileFromSampleString (juce::String s, uint8_t version) const
{
    if (s.isEmpty())
        return {};

    s = s.replaceCharacter ('\\', '/');
    const auto& defaultRoot = getDefaultRoot();
    const auto root = getRootFolder();

    // Version 1 stored full paths: those inside the default root follow a moved library.
    if (version == 1 && KVSampleLibraryDocument::isAbsolute (s) && root != defaultRoot)
        if (const juce::File stored (s); isInside (stored, defaultRoot))
            s = stored.getRelativePathFrom (defaultRoot);

    if (!KVSampleLibraryDocument::isAbsolute (s) && s.upToFirstOccurrenceOf ("/", false, false) == factoryFolderName)
        return vek::File (defaultRoot.getChildFile (s));

    return vek::File (root.getChildFile (s));
}

juce::String KVSampleManager::getSampleString (const juce::File& file) const
{
    const auto& defaultRoot = getDefaultRoot();
    const auto root = getRootFolder();

    if (isInside (file, KVStorage::getInstance().getFactorySamplesFolder()))
        return file.getRelativePathFrom (defaultRoot);

    if (isInside (file, root))
    {
        // A moved root's own "Factory Samples" would be read back from the default root.
        const auto relative = file.getRelativePathFrom (root);
        if (relative.upToFirstOccurrenceOf ("/", false, false) != factoryFolderName)
            return relative;
    }

    return file.getFullPathName();
}

// ---- Collections -------------------------------------------------------------------------------

bool KVSampleManager::isUnderLibrary (const juce::File& file) const
{
    if (isInside (file, getRootFolder()) || isInside (file, KVStorage::getInstance().getFactorySamplesFolder()))
        return true;

    for (const auto& folder : directories)
        if (isInside (file, folder.file))
            return true;

    return false;
}

void KVSampleManager::addToUserSamples (const vek::File& file)
{
    if (file.file == juce::File() || userSamples.count (file) > 0 || isUnderLibrary (file.file))
        return;

    userSamples.insert (file);
    saveContent();
    listeners.call (&Listener::userSamplesUpdated);
}

void KVSampleManager::setBrowserFolder (KVSampleFolder id, const vek::File& folder)
{
    browserFolderId = id;
    browserFolder = folder;
    listeners.call (&Listener::samplesFolderChanged);
}

void KVSampleManager::setFavorite (const vek::File& file, bool favorite)
{
    if (favorite == (favoriteSamples.count (file) > 0))
        return;

    if (favorite)
        favoriteSamples.insert (file);
    else
        favoriteSamples.erase (file);

    listeners.call (&Listener::favoriteSamplesUpdated);
    saveContent();
}

void KVSampleManager::removeFromUserSamples (const vek::File& file)
{
    if (userSamples.erase (file) == 0)
        return;

    favoriteSamples.erase (file);
    saveContent();
    listeners.call (&Listener::userSamplesUpdated);
}

void KVSampleManager::removeExportedSample (const vek::File& file)
{
    // The browser only offers exported loops; anything else is never deleted from here.
    if (!isInside (file.file, getExportedFolder()))
        return;

    file.file.deleteFile();
    if (favoriteSamples.erase (file) > 0)
        saveContent();
    listeners.call (&Listener::exportedSamplesUpdated);
}

void KVSampleManager::clearExportedSamples()
{
    const auto exported = getExportedFolder();
    exported.deleteRecursively();
    exported.createDirectory();

    for (auto it = favoriteSamples.begin(); it != favoriteSamples.end();)
        it = isInside (it->file, exported) ? favoriteSamples.erase (it) : std::next (it);

    saveContent();
    listeners.call (&Listener::favoriteSamplesUpdated);
    listeners.call (&Listener::exportedSamplesUpdated);
}

void KVSampleManager::removeDirectory (const vek::File& folder)
{
    const auto path = folder.file.getFullPathName();
    const auto it = std::find_if (directories.begin(), directories.end(),
                                  [&path] (const vek::File& d) { return d.file.getFullPathName() == path; });
    if (it == directories.end())
        return;

    directories.erase (it);
    saveContent();
    browserFolderId = KVSampleFolder::user;
    browserFolder = {};
    listeners.call (&Listener::sampleDirectoriesUpdated);
    listeners.call (&Listener::samplesFolderChanged);
}
