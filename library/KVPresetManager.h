#pragma once

#include "library/KVSampleLibraryWriter.h"
#include "shared/KVModelListeners.h"
#include "shared/KVPopupService.h"
#include "shared/KVTypes.h"
#include "shared/vek/File.h"
#include "shared/vek/ListenerList.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class KVLibraryModel;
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
    /** Whether a preset load makes the preset the loaded one, or previews it. */
    enum class LoadingMode : uint8_t
    {
        load,
        preview
    };

    /** A pack of presets, as the library file lists it. Background jobs refer to a pack weakly:
        a pack removed while its image is made is never touched. */
    struct Pack
    {
        juce::String name, author, description, sfolder, imageName;
        juce::Image image;
        IdSet ids;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Pack)
    };

    /** The image of a pack about to be created, held by the browser's pack editor until the pack
        is made; the image job refers to it weakly, so the editor may close while the job runs. */
    struct PendingImage
    {
        juce::String name; ///< the PNG's file name in ImageCache, without extension
        juce::Image image;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PendingImage)
    };

    class CreatePackImageJob;
    class ExportPackJob;

    /** The preset last opened in the browser. */
    struct PresetHeader
    {
        juce::String id;
        std::array<vek::File, 6> samples{};
        std::array<uint8_t, 3> tags{};
    };

    using Listener = KVPresetLibraryListener;

    /** Message thread. Runs the start-up steps: installs missing factory content, creates the
        preset folders, reads the library, keeps the INIT preset current and, on the first run,
        loads the default preset. */
    KVPresetManager (KVLibraryModel& model, KVSampleManager& sampleManager);
    /** Message thread. A library file write still waiting is written now. */
    ~KVPresetManager();

    /** Message thread. Reloads favourites and packs from the library file (a missing, damaged or
        foreign file keeps them; one past the XML bounds is set aside, reported once and written
        anew from them) and rescans the User folder. */
    void updateContent();

    /** Message thread. Queues a write of the library file from a copy of the favourites and packs
        taken now; writes never overlap and a failed one leaves the previous file. */
    void saveContent();

    /** Message thread. Writes the current state as preset `id` with `tags` (through a temporary
        file). False when refused (empty, a user name that is a factory preset's, a name that
        escapes its folder) or not written; a failure leaves the old file. */
    bool savePreset (const juce::String& id, const std::array<uint8_t, 3>& tags);

    /** Message thread. The first half of a preset load: ends the playback a preview started, then
        reads preset `id`'s document and checks that it is a preset. Null, after a message, for a
        missing or foreign file. The caller installs the document, then calls presetInstalled(). */
    std::unique_ptr<juce::XmlElement> readPresetToLoad (const juce::String& id);

    /** Message thread; takes the callback lock when a preview starts the transport. The second
        half: `root`, preset `id`'s document just installed, becomes the loaded preset or the
        previewed one. A newer format, which the install refused, becomes neither. */
    void presetInstalled (const juce::String& id, const juce::XmlElement& root, LoadingMode mode);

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
        every new instance, is over, for this process too (KVFirstRun). */
    void endFirstRun();

    /** Message thread, or the host's thread that prepares playback (never the audio thread; file
        I/O). Loads the first run's default preset when it is still due. A new instance of the first
        run defers it until it is asked to play, to show its editor or for its state, so that a
        host's plug-in scan pays nothing for it. */
    void loadFirstStartPreset();

    /** Any thread. Drops a default preset still due: a state applied before it wins over it. */
    void skipFirstStartPreset() noexcept { firstStartDue = false; }

    /** Any thread. Whether the first run's default preset is still to be loaded. */
    bool isFirstStartPresetDue() const noexcept { return firstStartDue.load(); }

    // ---- Preset editing (KVPresetManagerEditing.cpp) -------------------------------------------

    /** Message thread. Deletes the preset's file and drops the identifier from the user set, the
        favourites and (unless `keepInPacks`) its pack; ends a preview of it. With `save` the
        library file is rewritten when favourites or a pack changed. False (nothing changed) when
        the file exists and cannot be deleted. */
    bool removePreset (const juce::String& id, bool keepInPacks, bool save);

    /** Message thread. Renames a user or pack preset to `newName` as typed; a pack preset stays in
        its pack's folder. Refused with a message when the name is taken (popup 8) or the file
        cannot be moved or the name is not a plain file name (popup 7). True when renamed. */
    bool renamePreset (const juce::String& id, const juce::String& newName);

    /** Message thread. Marks or unmarks a favourite; announces and saves only on a change. */
    void setFavorite (const juce::String& id, bool favourite);

    /** Message thread. Rewrites the preset file's genre tags through a temporary file; a missing,
        foreign or unwritable file changes nothing and gives false. */
    bool setTagsForPreset (const juce::String& id, const std::array<uint8_t, 3>& tags);

    /** Message thread. Chooses the browser folder and pack (-1 when out of range); always
        announces presetsFolderChanged. */
    void setBrowserFolder (KVPresetFolder folder, KVPackIndex pack);

    /** Message thread. The index of the first pack whose name is the pack part of an "I"
        identifier (exactly), or -1. */
    KVPackIndex getPackWithImportedPreset (const juce::String& id) const;

    // ---- Packs (KVPresetManagerPacks.cpp) --------------------------------------------------------

    /** Message thread. Appends a pack named `name` as typed, with a copy of `image`, and browses it;
        returns its index. -1 for a blank name, or (with popup 4) for a name another pack has. */
    KVPackIndex createPack (const juce::String& name, const juce::String& author, const juce::String& description,
                      const PendingImage& image);

    /** Message thread. Renames a pack to the trimmed `typed` text (popup 4 when another pack has
        it); returns the pack's name afterwards, for the name editor. */
    juce::String renamePack (KVPackIndex pack, const juce::String& typed);

    /** Message thread. Author and description as typed; saved. Nothing for an invalid index. */
    void setPackAuthor (KVPackIndex pack, const juce::String& author);
    void setPackDescription (KVPackIndex pack, const juce::String& description);

    /** Message thread. Moves factory and user presets into a pack (out of every other pack); pack
        presets are ignored. Always saves once. */
    void addPresetsToPack (KVPackIndex pack, const juce::StringArray& ids);

    /** Message thread. Takes presets out of a pack: factory and user presets leave its set, a pack
        preset is deleted after the user confirms (popup 18), and the library is saved again then.
        Saves once. `removed` (may be empty) runs after each confirmed deletion. */
    void takePresetsOutOfPack (KVPackIndex pack, const juce::StringArray& ids, std::function<void()> removed = {});

    /** Message thread. Asks whether to remove a pack (popup 19 with its name); the answer 0
        removes it with its user presets and imported samples, 1 the pack only, -1 nothing. The
        answer applies to the pack asked about, wherever it has moved; nothing when it is gone. */
    void askToRemovePack (KVPackIndex pack);

    /** Message thread. Removes a pack: deletes its own presets and import folder, with the flags
        also the user presets it holds and its folder of imported samples. Only a plain folder name
        (one non-empty component) that no other pack uses is ever deleted. */
    void removePack (KVPackIndex pack, bool deleteUserPresets, bool deleteImportedSamples);

    /** Message thread. Gives a pack (or, with pack -1, `pending`, which may be null) the image of
        `file` or `image`, scaled and written in the background; with neither it clears the image at
        once. The job's result is dropped when the pack or `pending` is gone by then. */
    void setPackImage (KVPackIndex pack, const juce::File& file, const juce::Image& image, PendingImage* pending);

    /** Message thread. Exports a pack into an archive in the background. A target that cannot be
        written is reported (popup 3) and no job starts. `onDone` (may be empty) runs on the message
        thread with whether the archive was written, unless the library has gone by then; a failed
        archive is reported with popup 3 and deleted, and an existing file stays until a new archive
        replaces it. */
    void exportPack (KVPackIndex pack, const juce::File& target, std::function<void (bool written)> onDone);

    /** Any thread. The file of an identifier in the folder of its origin; an empty file for a name
        that would escape its folder. Existence is not checked. */
    juce::File getPresetFile (const juce::String& id) const;

    /** Any thread (read without a lock): whether a preset preview runs. */
    bool isPreviewing() const noexcept { return previewing.load(); }

    /** Any thread. The display name of an identifier: the name without its origin (for a pack's
        preset the text after the last "/"). */
    static juce::String displayName (const juce::String& id);

    /** Any thread. A genre tag as a preset stores it: its leading integer, limited to the indices of
        KVLook::presetTags. */
    static uint8_t readTag (const juce::XmlElement& root, int index);

    // ---- What the library holds ------------------------------------------------------------------

    /** Message thread, or the state reader under the callback lock. The factory identifiers, which
        the start-up steps refill. */
    const IdSet& getFactoryIds() const noexcept { return factoryIds; }
    /** Message thread. The user identifiers found in the User folder. */
    const IdSet& getUserIds() const noexcept { return userIds; }
    /** Message thread. The favourite identifiers. */
    const IdSet& getFavouriteIds() const noexcept { return favouriteIds; }
    /** Message thread. The packs in the library file's order; an entry may be null. */
    const std::vector<std::unique_ptr<Pack>>& getPacks() const noexcept { return packs; }

    /** Message thread, or the state writer. The loaded preset's identifier. */
    const juce::String& getLoadedPreset() const noexcept { return loadedPreset; }
    /** Message thread. The loaded preset's three genre tags. */
    const std::array<uint8_t, 3>& getLoadedTags() const noexcept { return loadedTags; }
    /** Message thread. The previewed preset's identifier, empty while none is previewed (other
        threads ask isPreviewing()). */
    const juce::String& getPreviewedPreset() const noexcept { return previewedPreset; }
    /** Message thread. The header preloadPreset() read last. */
    const PresetHeader& getPreloadedHeader() const noexcept { return preloadedHeader; }
    /** Message thread. The browsed folder and pack (-1 when no pack is browsed). */
    KVPresetFolder getBrowserFolder() const noexcept { return browserFolder; }
    KVPackIndex getBrowserPack() const noexcept { return browserPack; }

    /** Message thread. Registers or drops a listener of the library's notices. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    friend struct KVPresetManagerTestAccess;

    void runStartUpSteps();
    void buildFactorySet();
    void readLibraryFile();
    std::unique_ptr<juce::XmlElement> libraryDocument() const;
    /** The identifier a save writes: the existing user identifier that differs only in case, so
        one file and one set entry stay one. */
    juce::String spellingOnDisk (const juce::String& id) const;
    void setPreviewedPreset (const juce::String& id);
    /** Both halves of a load, for a preview and the first start's default preset. */
    void loadPreset (const juce::String& id, LoadingMode mode);
    void startTransportFromRangeStart();
    /** Message thread; takes the callback lock: the audio thread sets the flag while it follows the host. */
    bool isTransportPlaying() const;
    /** Makes `id` the loaded preset with the tags of `root`, ends any preview, and announces both. */
    void adoptLoadedPreset (const juce::String& id, const juce::XmlElement& root);

    /** The pack whose set holds a pack preset: its named pack when that holds it, else the first
        pack that does; -1 when none. */
    KVPackIndex packHolding (const juce::String& id) const;
    /** Any thread. Runs `work` on the message thread if the library still exists then; the weak
        reference is made on the message thread and only copied elsewhere. */
    static void deliver (juce::WeakReference<KVPresetManager> library, std::function<void (KVPresetManager&)> work);

    IdSet factoryIds, userIds, favouriteIds;
    std::vector<std::unique_ptr<Pack>> packs;
    KVLibraryModel& model;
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
    KVPresetFolder browserFolder = KVPresetFolder::factory;
    KVPackIndex browserPack = -1;
    vek::ListenerList<Listener> listeners;

    std::atomic<bool> previewing{ false };
    std::atomic<bool> firstStartDue{ false };
    KVSampleLibraryWriter libraryWriter;
    KVPopupOwner popups; ///< questions whose answers refer to this library

    JUCE_DECLARE_WEAK_REFERENCEABLE (KVPresetManager)

    JUCE_DECLARE_NON_COPYABLE (KVPresetManager)
};
