#pragma once

#include "library/KVSampleLibraryWriter.h"
#include "shared/vek/File.h"
#include "shared/vek/ListenerList.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <vector>

class KVManager;
class KVSampleManager;

/**
    The preset library: the preset folders, the sets of factory, user and favourite preset
    identifiers, the packs, the library file "library.kvx", the loaded, previewed and preloaded
    preset, and the preset files themselves. An identifier is its origin's letter ("F" factory,
    "I" a pack's folder, anything else user) followed by the preset's name.

    Everything runs on the message thread (at start-up on the thread that builds the plug-in),
    except the library file's writes, which a serial writer makes from a copy of the document.
*/
class KVPresetManager
{
public:
    /** Orders identifiers by JUCE's natural comparison, ignoring case (U2 before U10). */
    struct CompareNamesNatural
    {
        bool operator() (const juce::String& a, const juce::String& b) const { return a.compareNatural (b, false) < 0; }
    };

    using IdSet = std::set<juce::String, CompareNamesNatural>;
    using LoadingMode = int; // 0 load, anything else preview
    using FolderId = uint8_t;

    /** A pack of presets, as the library file lists it. */
    struct Pack
    {
        juce::String name, author, description, sfolder, imageName;
        juce::Image image;
        IdSet ids;
    };

    /** The preset last opened in the browser. */
    struct PresetHeader
    {
        juce::String id;
        std::array<vek::File, 6> samples{};
        std::array<uint8_t, 3> tags{};
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void loadedPresetChanged (juce::String id) { juce::ignoreUnused (id); }
        virtual void previewedPresetChanged (juce::String id) { juce::ignoreUnused (id); }
        virtual void preloadedPresetUpdated (juce::String id) { juce::ignoreUnused (id); }
        virtual void presetsFolderChanged() {}
        virtual void favoritePresetsUpdated() {}
        virtual void packsUpdated() {}
        virtual void packImageUpdated (short pack) { juce::ignoreUnused (pack); }
    };

    /** Message thread. Runs the start-up steps: installs missing factory content, creates the
        preset folders, reads the library, keeps the INIT preset current and, on the first run,
        loads the default preset. */
    KVPresetManager (KVManager& manager, KVSampleManager& sampleManager);
    /** Message thread. A library file write still waiting is written now. */
    ~KVPresetManager();

    /** Message thread. Reloads favourites and packs from the library file (a missing, damaged or
        foreign file keeps them) and rescans the User folder. */
    void updateContent();

    /** Message thread. Queues a write of the library file from a copy of the favourites and packs
        taken now; writes never overlap and a failed one leaves the previous file. */
    void saveContent();

    /** Message thread. Writes the current state as preset `id` with `tags` (through a temporary
        file). False when refused (empty, a user name that is a factory preset's, a name that
        escapes its folder) or not written; a failure leaves the old file. */
    bool savePreset (const juce::String& id, const std::array<uint8_t, 3>& tags);

    /** Message thread; takes the callback lock while it restores. Restores the state from preset
        `id`, as the loaded preset (mode 0) or the previewed one; a missing or foreign file is
        reported and changes nothing. */
    void loadPreset (const juce::String& id, LoadingMode mode);

    /** Message thread. Starts or switches a preview of `id`; an empty `id` ends the preview and
        restores the whole state from before it, stopping the transport if the preview started it. */
    void previewPreset (const juce::String& id);

    /** Message thread. Reads the samples and tags of preset `id` into the preloaded header. */
    void preloadPreset (const juce::String& id);

    /** Message thread. Makes `id` the loaded preset when its file is one of our presets; otherwise
        nothing changes and nothing is reported. */
    void setLoadedPreset (const juce::String& id);

    /** Message thread, or the host's thread that prepares playback (never the audio thread; file
        I/O). The instance is about to play: the first run, which loads the default preset into
        every new instance, is over. */
    void endFirstRun();

    /** Any thread. The file of an identifier in the folder of its origin; an empty file for a name
        that would escape its folder. Existence is not checked. */
    juce::File getPresetFile (const juce::String& id) const;

    /** Any thread (read without a lock): whether a preset preview runs. */
    bool isPreviewing() const noexcept { return previewing.load(); }

    /** Any thread. The display name of an identifier: the name without its origin (for a pack's
        preset the text after the last "/"). */
    static juce::String displayName (const juce::String& id);

    /** Any thread. A genre tag as a preset stores it: the low eight bits of its leading integer. */
    static uint8_t readTag (const juce::XmlElement& root, int index);

    IdSet factoryIds, userIds, favouriteIds;
    std::vector<std::unique_ptr<Pack>> packs;
    KVManager& manager;
    KVSampleManager& sampleManager;
    const juce::File factoryFolder, userFolder, importedFolder, imageCacheFolder, libraryFile;
    const juce::File firstRunMarker; ///< exists from the first start until an instance plays
    float packImageSize = 200.0f;
    juce::String loadedPreset;
    juce::String previewedPreset;
    PresetHeader preloadedHeader;
    std::array<uint8_t, 3> loadedTags{};
    std::unique_ptr<juce::XmlElement> previewBackup;
    bool previewStartedPlayback = false;
    FolderId browserFolder = 1;
    int16_t browserPack = -1;
    vek::ListenerList<Listener> listeners;

private:
    void runStartUpSteps();
    void buildFactorySet();
    void readLibraryFile();
    std::unique_ptr<juce::XmlElement> libraryDocument() const;
    /** The identifier a save writes: the existing user identifier that differs only in case, so
        one file and one set entry stay one. */
    juce::String spellingOnDisk (const juce::String& id) const;
    void setPreviewedPreset (const juce::String& id);
    void startTransportFromRangeStart();
    /** Makes `id` the loaded preset with the tags of `root`, ends any preview, and announces both. */
    void adoptLoadedPreset (const juce::String& id, const juce::XmlElement& root);

    std::atomic<bool> previewing{ false };
    KVSampleLibraryWriter libraryWriter;

    JUCE_DECLARE_NON_COPYABLE (KVPresetManager)
};
