#pragma once

#include "shared/vek/ListenerList.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <set>

class KVManager;
class KVSampleManager;

/**
    The preset library: the preset folders, the sets of factory and user preset identifiers, the
    loaded and the previewed preset, and the preset files themselves. An identifier is its
    origin's letter ("F" factory, "I" a pack's folder, anything else user) and the preset's name.
*/
class KVPresetManager
{
public:
    /** Orders identifiers by JUCE's natural comparison, ignoring case. */
    struct CompareNamesNatural
    {
        bool operator() (const juce::String& a, const juce::String& b) const { return a.compareNatural (b, false) < 0; }
    };

    using IdSet = std::set<juce::String, CompareNamesNatural>;
    using LoadingMode = int; // 0 load, anything else preview

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void loadedPresetChanged (juce::String id) { juce::ignoreUnused (id); }
        virtual void previewedPresetChanged (juce::String id) { juce::ignoreUnused (id); }
    };

    /** Message thread. Runs the start-up steps: installs missing factory content, creates the
        preset folders, refreshes the lists, keeps the INIT preset current and loads the first-run
        preset. */
    KVPresetManager (KVManager& manager, KVSampleManager& sampleManager);

    /** Message thread. Rescans the user presets. */
    void updateContent();

    /** Message thread. Writes the current state as preset `id` (through a temporary file); false
        when refused or not written. */
    bool savePreset (const juce::String& id, const std::array<uint8_t, 3>& tags);

    /** Message thread. Restores the state from preset `id`, as the loaded preset (mode 0) or the
        previewed one; a missing or foreign file is reported and changes nothing. */
    void loadPreset (const juce::String& id, LoadingMode mode);

    /** Message thread. Makes `id` the loaded preset when its file is one of our presets; otherwise
        nothing changes and nothing is reported. */
    void setLoadedPreset (const juce::String& id);

    /** Any thread. The file of an identifier in the folder of its origin. */
    juce::File getPresetFile (const juce::String& id) const;

    /** Audio thread or any other: whether a preset preview runs (read without a lock). */
    bool isPreviewing() const noexcept { return previewing.load(); }

    /** The display name of an identifier: the name without its origin (for a pack's preset the
        text after the last "/"). Any thread. */
    static juce::String displayName (const juce::String& id);

    IdSet factoryIds, userIds, favouriteIds;
    KVManager& manager;
    KVSampleManager& sampleManager;
    const juce::File factoryFolder, userFolder, importedFolder, imageCacheFolder, libraryFile;
    juce::String loadedPreset;
    juce::String previewedPreset;
    std::array<uint8_t, 3> loadedTags{};
    vek::ListenerList<Listener> listeners;

private:
    void runStartUpSteps();
    void setPreviewedPreset (const juce::String& id);
    /** Message thread. Makes `id` the loaded preset with the tags of its outer element `root`, ends any
        preview, and notifies both changes. */
    void adoptLoadedPreset (const juce::String& id, const juce::XmlElement& root);

    std::atomic<bool> previewing{ false };

    JUCE_DECLARE_NON_COPYABLE (KVPresetManager)
};
