#include "library/KVPresetManager.h"

#include "engine/playhead/KVPlayhead.h"
#include "engine/sequencer/KVSequencer.h"
#include "engine/track/KVTrack.h"
#include "library/KVFirstRun.h"
#include "library/KVLibraryModel.h"
#include "library/KVSampleManager.h"
#include "library/KVTrialFactoryContent.h"
#include "shared/KVLook.h"
#include "shared/KVSetAside.h"
#include "shared/KVStateXml.h"
#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"
#include "shared/vek/TemporaryFiles.h"
#include "shared/vek/ThreadPool.h"

#include <utility>

namespace
{
juce::String nameOf (const juce::String& id)
{
    return id.substring (1);
}

// A name from a document or the library file stays inside the folder it is meant for.
bool isSafeRelativeName (const juce::String& name, bool mayHaveFolder)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar ('\0'))
        return false;

    const auto parts = juce::StringArray::fromTokens (name, "/", {});

    if (!mayHaveFolder && parts.size() > 1)
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;

    return true;
}

juce::File presetsFolder (const char* name)
{
    return KVStorage::getInstance().getPresetsFolder().getChildFile (name);
}
} // namespace

KVPresetManager::KVPresetManager (KVLibraryModel& owner, KVSampleManager& samples)
    : model (owner), sampleManager (samples), factoryFolder (presetsFolder ("Factory")),
      userFolder (presetsFolder ("User")), importedFolder (presetsFolder ("Imported")),
      imageCacheFolder (presetsFolder ("ImageCache")), libraryFile (presetsFolder ("library.kvx")),
      firstRunMarker (presetsFolder (".first-run")), loadedPreset ("F" + KVGlobal::initPresetName),
      libraryWriter (owner.libraryJobs(), libraryFile, &owner.libraryPopups()), popups (owner.libraryPopups())
{
    runStartUpSteps();
}

KVPresetManager::~KVPresetManager() = default;

void KVPresetManager::runStartUpSteps()
{
    // A folder that is full or read-only fails every step that writes: the user is told once.
    bool failureReported = false;
    const auto reportFailure = [this, &failureReported]
    {
        if (!std::exchange (failureReported, true))
            model.libraryPopups().addPopupMessage (KVPopupType::presetSystemFailed, {}, {}, nullptr);
    };
    const auto initFile = getPresetFile ("F" + KVGlobal::initPresetName);

    // 0. Before anything is written: whether this process takes part in a first run.
    KVFirstRun::processStarting (initFile, firstRunMarker);

    // 1. The factory content installed with the plug-in: only what is missing is copied. A path
    // something else occupies is named to the user, since only they can clear it.
    juce::StringArray blocked;
    if (!KVTrialFactoryContent::install (vek::FileUtils::factoryContentFolder(),
                                         KVStorage::getInstance().getFactorySamplesFolder(), factoryFolder, &blocked))
        reportFailure();
    if (!blocked.isEmpty())
        model.libraryPopups().addPopupMessage (KVPopupType::factoryContentBlocked, blocked.joinIntoString ("\n"), {},
                                               nullptr);

    // Temporaries of saves a killed host left behind (old ones only: another instance may be
    // saving now).
    vek::TemporaryFiles::sweep (KVStorage::getInstance().getPresetsFolder(), true, juce::RelativeTime::minutes (2));
    vek::TemporaryFiles::sweep (vek::FileUtils::storagePath, false, juce::RelativeTime::minutes (2));

    // 2. Newly installed samples are seen.
    sampleManager.updateContent();

    // 3. The preset folders; at the first failure the preset steps end here.
    for (const auto& folder : { factoryFolder, userFolder, importedFolder, imageCacheFolder })
    {
        if (!KVTrialFactoryContent::ensureDirectory (folder))
        {
            reportFailure();
            return;
        }
    }

    // 4. The library file and the user presets.
    updateContent();

    // 5. The INIT preset, rewritten when missing or written by another version. A first start
    // makes the first run's marker before INIT exists: another process that finds INIT without
    // the marker knows that the run has ended.
    const auto existed = initFile.existsAsFile();
    if (!existed)
        firstRunMarker.create();

    auto init = KVStateXml::readOuterElementChecked (initFile);

    // A FIFO or a device in INIT's place is kept for the user to look at, as other library files
    // are, and a new INIT is written.
    if (init.getStatus() == KVStateXml::ReadStatus::notAFile)
        if (const auto aside = KVSetAside::once (initFile); aside != juce::File())
            model.libraryPopups().addPopupMessage (KVPopupType::libraryFileSetAside, aside.getFileName(), {}, nullptr);

    const auto initRoot = init.takeRoot();

    if (initRoot == nullptr || initRoot->getStringAttribute ("pv") != KVStateXml::programVersion)
        if (!savePreset ("F" + KVGlobal::initPresetName, { 0, 0, 0 }))
            reportFailure();

    // 6. The factory identifiers, without INIT.
    buildFactorySet();

    // 7. The first run loads the default preset. A host's plug-in scan builds an instance that
    // never plays and would use up the first run; the run ends when an instance first plays, and
    // until then every new instance starts with the default preset, as does every instance of a
    // process started during the run until one of its own plays (KVFirstRun). The load itself waits
    // until the instance is used (loadFirstStartPreset): a scan decodes no samples.
    firstStartDue = !existed || firstRunMarker.existsAsFile() || KVFirstRun::holdsThisProcess();
}

void KVPresetManager::loadFirstStartPreset()
{
    if (firstStartDue.exchange (false))
        loadPreset (KVGlobal::defaultPreset, LoadingMode::load);
}

void KVPresetManager::endFirstRun()
{
    KVFirstRun::endInThisProcess();
    KVFirstRun::endRun (firstRunMarker);
}

void KVPresetManager::buildFactorySet()
{
    const auto initName = KVGlobal::initPresetName + KVGlobal::presetFileExtension;
    factoryIds.clear();

    for (const auto& entry : juce::RangedDirectoryIterator (factoryFolder, false, "*" + KVGlobal::presetFileExtension,
                                                            juce::File::findFiles))
        if (entry.getFile().getFileName() != initName)
            factoryIds.insert ("F" + entry.getFile().getFileNameWithoutExtension());
}

juce::File KVPresetManager::getPresetFile (const juce::String& id) const
{
    const auto name = nameOf (id);
    const auto origin = id[0];

    if (!isSafeRelativeName (name, origin == 'I'))
        return {};

    const auto fileName = name + KVGlobal::presetFileExtension;

    if (origin == 'I')
        return importedFolder.getChildFile (fileName);

    return (origin == 'F' ? factoryFolder : userFolder).getChildFile (fileName);
}

juce::String KVPresetManager::displayName (const juce::String& id)
{
    if (id.startsWithChar ('I'))
        return id.containsChar ('/') ? id.fromLastOccurrenceOf ("/", false, false) : id;

    return nameOf (id);
}

uint8_t KVPresetManager::readTag (const juce::XmlElement& root, int index)
{
    // A tag indexes the list of genre names; a number outside it reads as the nearest end.
    return (uint8_t)KVStateXml::readInt (root, "t" + juce::String (index), 0, 0, KVLook::presetTags.size() - 1);
}

juce::String KVPresetManager::spellingOnDisk (const juce::String& id) const
{
    if (id.startsWithChar ('F') || id.startsWithChar ('I'))
        return id;

    // The set ignores case; the file system does not. A save of "beat" over "Beat" writes Beat.
    if (const auto existing = userIds.find ("U" + nameOf (id)); existing != userIds.end())
        return *existing;

    return id;
}

bool KVPresetManager::savePreset (const juce::String& requested, const std::array<uint8_t, 3>& tags)
{
    if (requested.isEmpty())
        return false;

    // Factory names are not for user presets, in any letter case.
    if (!requested.startsWithChar ('F') && factoryIds.count ("F" + nameOf (requested)) > 0)
        return false;

    const auto id = spellingOnDisk (requested);
    const auto file = getPresetFile (id);

    if (file == juce::File())
        return false;

    // The document is taken from the model here, on the message thread, and written through a
    // temporary file renamed over the old one: a failed write leaves the old preset.
    juce::XmlElement root (KVGlobal::presetXmlTag);
    model.saveStateToXml (&root, true);
    root.setAttribute ("t0", tags[0]);
    root.setAttribute ("t1", tags[1]);
    root.setAttribute ("t2", tags[2]);

    if (!KVTrialFactoryContent::ensureDirectory (file.getParentDirectory()) || file.isDirectory()
        || !KVStateXml::writeDocument (root, file))
        return false;

    loadedPreset = id;
    loadedTags = tags;

    if (!id.startsWithChar ('F') && !id.startsWithChar ('I'))
        userIds.insert (id);

    listeners.call ([this] (Listener& l) { l.loadedPresetChanged (loadedPreset); });

    if (previewedPreset.isNotEmpty())
    {
        // The previewed state stays as the loaded preset; the backup is not restored.
        setPreviewedPreset ({});
        listeners.call ([this] (Listener& l) { l.previewedPresetChanged (previewedPreset); });
    }

    return true;
}

void KVPresetManager::loadPreset (const juce::String& id, LoadingMode mode)
{
    if (const auto root = readPresetToLoad (id))
    {
        model.loadStateFromXml (root.get(), true);
        presetInstalled (id, *root, mode);
    }
}

std::unique_ptr<juce::XmlElement> KVPresetManager::readPresetToLoad (const juce::String& id)
{
    if (isPreviewing() && previewStartedPlayback)
        model.libraryPlayhead().setPlaying (false);

    auto root = KVStateXml::readDocument (getPresetFile (id));

    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::presetXmlTag))
    {
        model.libraryPopups().addPopupMessage (KVPopupType::presetLoadFailed, displayName (id), {}, nullptr);
        return nullptr;
    }

    return root;
}

void KVPresetManager::presetInstalled (const juce::String& id, const juce::XmlElement& root, LoadingMode mode)
{
    // The state reader refuses a newer format with its own message; such a preset must not pose
    // as the loaded one, since the model still holds the previous state.
    if (KVStateXml::readInt (root, "v", KVStateXml::formatVersion) > KVStateXml::formatVersion)
    {
        if (mode == LoadingMode::preview && isPreviewing() && previewStartedPlayback)
            startTransportFromRangeStart();
        return;
    }

    if (mode == LoadingMode::preview)
    {
        setPreviewedPreset (id);
        if (!isTransportPlaying())
            startTransportFromRangeStart();
        return;
    }

    adoptLoadedPreset (id, root);
}

bool KVPresetManager::isTransportPlaying() const
{
    bool playing = false;
    model.libraryAtBlock ([&] { playing = model.libraryPlayhead().isPlaying(); });
    return playing;
}

void KVPresetManager::startTransportFromRangeStart()
{
    model.libraryAtBlock (
        [this]
        {
            auto& playhead = model.libraryPlayhead();
            playhead.rewind();
            playhead.setPlaying (true);
        });
}

void KVPresetManager::previewPreset (const juce::String& id)
{
    if (id == previewedPreset)
        return;

    if (previewedPreset.isEmpty())
    {
        previewBackup = std::make_unique<juce::XmlElement> (KVGlobal::presetXmlTag);
        model.saveStateToXml (previewBackup.get(), true);
        previewStartedPlayback = !isTransportPlaying();
    }

    if (id.isNotEmpty())
    {
        loadPreset (id, LoadingMode::preview);
    }
    else
    {
        if (previewStartedPlayback)
        {
            // The tracks fade out what they played before the transport stops.
            model.libraryAtBlock (
                [this]
                {
                    for (auto& track : model.librarySequencer().getTracks())
                        track->renderCrossfadeTail();
                    model.libraryPlayhead().setPlaying (false);
                });
        }

        model.loadStateFromXml (previewBackup.get(), true);
        setPreviewedPreset ({});
    }

    if (previewedPreset == id)
    {
        const auto announced = id;
        listeners.call ([announced] (Listener& l) { l.previewedPresetChanged (announced); });
    }
}

void KVPresetManager::preloadPreset (const juce::String& id)
{
    const auto root = KVStateXml::readOuterElement (getPresetFile (id));

    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::presetXmlTag))
    {
        model.libraryPopups().addPopupMessage (KVPopupType::presetLoadFailed, displayName (id), {}, nullptr);
        return;
    }

    preloadedHeader.id = id;

    for (int t = 0; t < 6; ++t)
        preloadedHeader.samples[(size_t)t] =
            sampleManager.getFileFromSampleString (root->getStringAttribute ("s" + juce::String (t)), 2);

    for (int i = 0; i < 3; ++i)
        preloadedHeader.tags[(size_t)i] = readTag (*root, i);

    listeners.call ([this] (Listener& l) { l.preloadedPresetUpdated (preloadedHeader.id); });
}

void KVPresetManager::setLoadedPreset (const juce::String& id)
{
    const auto root = KVStateXml::readOuterElement (getPresetFile (id));

    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::presetXmlTag))
        return;

    adoptLoadedPreset (id, *root);
}

void KVPresetManager::adoptLoadedPreset (const juce::String& id, const juce::XmlElement& root)
{
    loadedPreset = id;
    for (int i = 0; i < 3; ++i)
        loadedTags[(size_t)i] = readTag (root, i);
    setPreviewedPreset ({});
    listeners.call ([this] (Listener& l) { l.loadedPresetChanged (loadedPreset); });
    listeners.call ([this] (Listener& l) { l.previewedPresetChanged (previewedPreset); });
}

void KVPresetManager::setPreviewedPreset (const juce::String& id)
{
    previewedPreset = id;
    previewing = id.isNotEmpty();
}
