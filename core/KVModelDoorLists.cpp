// The door's block for the library's preset and sample lists: rows, favourites, names and tags.
#include "core/KVManager.h"
#include "core/KVModelDoor.h"
#include "shared/KVGlobal.h"
#include "shared/KVStateXml.h"

namespace
{
// Turns the manager's set into a list of plain files in the order in which the set is walked. The
// result is a copy, so later changes to the set don't reach a list already handed out.
std::vector<juce::File> filesOf (const KVSampleManager::FileSet& set)
{
    std::vector<juce::File> files;
    files.reserve (set.size());

    for (const auto& f : set)
        files.push_back (f.file);

    return files;
}

// Maps an empty juce::File to a default vek::File, so that "no file" isn't passed on as a wrapped
// empty path.
vek::File sampleOf (const juce::File& file)
{
    return file == juce::File() ? vek::File() : vek::File (file);
}
} // namespace

// Reads the tags from the preset's file through its outer element, without loading the preset. On
// false the caller's array is left as it was, so check the result before using the tags.
bool KVModelDoor::readPresetTags (const juce::String& id, std::array<uint8_t, 3>& tags) const
{
    const auto root = KVStateXml::readOuterElement (manager.getPresetManager().getPresetFile (id));

    // The null test must come first, as a file that can't be read gives no element. The tag name
    // is compared without regard to case.
    if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::presetXmlTag))
        return false;

    for (int i = 0; i < 3; ++i)
        tags[(size_t)i] = KVPresetManager::readTag (*root, i);

    return true;
}

// First half of a pair: getPreloadedPreset reads the header that the preset manager holds.
void KVModelDoor::preloadPreset (const juce::String& id)
{
    manager.getPresetManager().preloadPreset (id);
}

KVEditorModel::PreloadedPreset KVModelDoor::getPreloadedPreset() const
{
    const auto& header = manager.getPresetManager().getPreloadedHeader();
    PreloadedPreset p;
    // The id tells which preset the header belongs to. Compare it with the wanted one before using
    // the tags and samples.
    p.id = header.id;
    p.tags = header.tags;

    // One entry for each of the six tracks, reduced to the plain file.
    for (size_t t = 0; t < 6; ++t)
        p.samples[t] = header.samples[t].file;

    return p;
}

void KVModelDoor::setPresetFavourite (const juce::String& id, bool favourite)
{
    manager.getPresetManager().setFavorite (id, favourite);
}

bool KVModelDoor::renamePreset (const juce::String& id, const juce::String& typed)
{
    // Names keep no outer spaces; a blank name is no name, and the row keeps its old one.
    const auto name = typed.trim();
    // The blank test stands first, so the library isn't asked at all: "  Kick " is renamed to
    // "Kick", while a name of three spaces returns false at once. False can also be the library's
    // own answer.
    return name.isNotEmpty() && manager.getPresetManager().renamePreset (id, name);
}

bool KVModelDoor::setPresetTags (const juce::String& id, const std::array<uint8_t, 3>& tags)
{
    return manager.getPresetManager().setTagsForPreset (id, tags);
}

bool KVModelDoor::removePreset (const juce::String& id)
{
    return manager.getPresetManager().removePreset (id, false, true);
}

void KVModelDoor::takePresetsOutOfPack (short pack, const juce::StringArray& ids, std::function<void()> removed)
{
    // The callback is moved on and the door keeps no copy; the preset manager holds it from here.
    manager.getPresetManager().takePresetsOutOfPack (pack, ids, std::move (removed));
}

std::vector<juce::File> KVModelDoor::getFavouriteSamples() const
{
    return filesOf (manager.getSampleManager().getFavoriteSamples());
}

std::vector<juce::File> KVModelDoor::getUserSamples() const
{
    return filesOf (manager.getSampleManager().getUserSamples());
}

void KVModelDoor::setSampleFavourite (const juce::File& file, bool favourite)
{
    // The path goes through sampleOf, as in the two removals below, so all three treat an empty
    // file alike.
    manager.getSampleManager().setFavorite (sampleOf (file), favourite);
}

void KVModelDoor::removeFromUserSamples (const juce::File& file)
{
    manager.getSampleManager().removeFromUserSamples (sampleOf (file));
}

void KVModelDoor::removeExportedSample (const juce::File& file)
{
    manager.getSampleManager().removeExportedSample (sampleOf (file));
}
