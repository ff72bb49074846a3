#include "library/KVPresetManager.h"

#include "core/KVManager.h"
#include "shared/KVStateXml.h"
#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"

namespace
{
// Copies every file under `source` whose relative path is missing under `target`; never
// overwrites. False when the source is not a folder or any copy fails.
bool copyMissingFiles (const juce::File& source, const juce::File& target)
{
    if (!source.isDirectory())
        return false;

    bool ok = true;

    for (const auto& entry : juce::RangedDirectoryIterator (source, true, "*", juce::File::findFiles))
    {
        const auto destination = target.getChildFile (entry.getFile().getRelativePathFrom (source));

        if (destination.exists())
            continue;

        ok = destination.getParentDirectory().createDirectory() && entry.getFile().copyFileTo (destination) && ok;
    }

    return ok;
}

juce::String nameOf (const juce::String& id)
{
    return id.substring (1);
}
} // namespace

KVPresetManager::KVPresetManager (KVManager& owner, KVSampleManager& samples)
    : manager (owner), sampleManager (samples),
      factoryFolder (KVStorage::getInstance().presetsFolder.getChildFile ("Factory")),
      userFolder (KVStorage::getInstance().presetsFolder.getChildFile ("User")),
      importedFolder (KVStorage::getInstance().presetsFolder.getChildFile ("Imported")),
      imageCacheFolder (KVStorage::getInstance().presetsFolder.getChildFile ("ImageCache")),
      libraryFile (KVStorage::getInstance().presetsFolder.getChildFile ("library.kvx")),
      loadedPreset ("F" + KVGlobal::initPresetName)
{
    runStartUpSteps();
}

void KVPresetManager::runStartUpSteps()
{
    const auto reportFailure = [this]
    { manager.popupController->addPopupMessage (KVPopupType::presetSystemFailed, {}, {}, nullptr); };

    // 1. The factory content installed with the plug-in: only what is missing is copied.
    const auto source = vek::FileUtils::factoryContentFolder();

    if (source.isDirectory())
    {
        bool ok =
            copyMissingFiles (source.getChildFile ("Factory Samples"), KVStorage::getInstance().factorySamplesFolder);

        if (ok && source.getChildFile ("Presets/Factory").isDirectory())
            ok = copyMissingFiles (source.getChildFile ("Presets/Factory"), factoryFolder);

        if (!ok)
            reportFailure();
    }

    // 2. Newly installed samples are seen.
    sampleManager.updateContent();

    // 3. The preset folders; at the first failure the preset steps end here.
    for (const auto& folder : { factoryFolder, userFolder, importedFolder, imageCacheFolder })
    {
        if (!folder.createDirectory())
        {
            reportFailure();
            return;
        }
    }

    // 4. The lists.
    updateContent();

    // 5. The INIT preset, rewritten when missing or written by another version.
    const auto initFile = factoryFolder.getChildFile (KVGlobal::initPresetName + KVGlobal::presetFileExtension);
    const auto existed = initFile.existsAsFile();
    const auto initRoot = KVStateXml::readOuterElement (initFile);

    if (initRoot == nullptr || initRoot->getStringAttribute ("pv") != KVStateXml::programVersion)
        if (!savePreset ("F" + KVGlobal::initPresetName, { 0, 0, 0 }))
            reportFailure();

    // 6. The factory identifiers, without INIT.
    factoryIds.clear();
    for (const auto& entry : juce::RangedDirectoryIterator (factoryFolder, false, "*" + KVGlobal::presetFileExtension,
                                                            juce::File::findFiles))
        if (entry.getFile().getFileName() != initFile.getFileName())
            factoryIds.insert ("F" + entry.getFile().getFileNameWithoutExtension());

    // 7. The first run loads the default preset.
    if (!existed)
        loadPreset (KVGlobal::defaultPreset, 0);
}

void KVPresetManager::updateContent()
{
    userIds.clear();

    for (const auto& entry :
         juce::RangedDirectoryIterator (userFolder, false, "*" + KVGlobal::presetFileExtension, juce::File::findFiles))
        userIds.insert ("U" + entry.getFile().getFileNameWithoutExtension());
}

juce::File KVPresetManager::getPresetFile (const juce::String& id) const
{
    const auto name = nameOf (id);

    // A name that tries to climb out of its folder gets a file that cannot exist.
    if (name.contains ("..") || name.startsWithChar ('/') || name.containsChar ('\\'))
        return {};

    if (id.startsWithChar ('F'))
        return factoryFolder.getChildFile (name + KVGlobal::presetFileExtension);

    if (id.startsWithChar ('I'))
        return importedFolder.getChildFile (name + KVGlobal::presetFileExtension);

    if (name.containsChar ('/'))
        return {};

    return userFolder.getChildFile (name + KVGlobal::presetFileExtension);
}

juce::String KVPresetManager::displayName (const juce::String& id)
{
    if (id.startsWithChar ('I'))
        return id.containsChar ('/') ? id.fromLastOccurrenceOf ("/", false, false) : id;

    return nameOf (id);
}

bool KVPresetManager::savePreset (const juce::String& id, const std::array<uint8_t, 3>& tags)
{
    if (id.isEmpty())
        return false;

    if (!id.startsWithChar ('F') && factoryIds.count ("F" + nameOf (id)) > 0)
        return false;

    const auto file = getPresetFile (id);

    if (file == juce::File())
        return false;

    juce::XmlElement root (KVGlobal::presetXmlTag);
    manager.saveStateToXml (&root, true);
    root.setAttribute ("t0", tags[0]);
    root.setAttribute ("t1", tags[1]);
    root.setAttribute ("t2", tags[2]);

    if (!KVStateXml::writeDocument (root, file))
        return false;

    loadedPreset = id;
    loadedTags = tags;

    if (!id.startsWithChar ('F') && !id.startsWithChar ('I'))
        userIds.insert (id);

    listeners.call ([this] (Listener& l) { l.loadedPresetChanged (loadedPreset); });

    if (previewedPreset.isNotEmpty())
    {
        setPreviewedPreset ({});
        listeners.call ([this] (Listener& l) { l.previewedPresetChanged (previewedPreset); });
    }

    return true;
}

void KVPresetManager::loadPreset (const juce::String& id, LoadingMode mode)
{
    const auto root = KVStateXml::readDocument (getPresetFile (id));

    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::presetXmlTag))
    {
        manager.popupController->addPopupMessage (KVPopupType::presetLoadFailed, displayName (id), {}, nullptr);
        return;
    }

    manager.loadStateFromXml (root.get(), true);

    if (mode != 0)
    {
        setPreviewedPreset (id);
        return;
    }

    adoptLoadedPreset (id, *root);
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
        loadedTags[(size_t)i] = (uint8_t)KVStateXml::readInt (root, "t" + juce::String (i), 0);
    setPreviewedPreset ({});
    listeners.call ([this] (Listener& l) { l.loadedPresetChanged (loadedPreset); });
    listeners.call ([this] (Listener& l) { l.previewedPresetChanged (previewedPreset); });
}

void KVPresetManager::setPreviewedPreset (const juce::String& id)
{
    previewedPreset = id;
    previewing = id.isNotEmpty();
}
