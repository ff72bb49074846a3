#pragma once

#include "library/KVSampleLibraryDocument.h"
#include "library/KVSampleLibraryWriter.h"
#include "library/KVSampleNavigator.h"
#include "library/KVSampleOrder.h"
#include "shared/KVModelListeners.h"
#include "shared/KVTypes.h"
#include "shared/vek/File.h"
#include "shared/vek/ListenerList.h"

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

class KVLibraryModel;
enum class KVPopupType : uint8_t;

/**
    The sample library of one plug-in instance: where the library lives on disk (the root), the
    samples loaded from elsewhere (user samples), favourites and custom folders, all kept in
    "slibrary.kvx"; the turning of the sample strings stored in documents into files and back;
    and the loading of samples into the six tracks, including stepping and dicing through the
    folder of a track's current sample.

    Everything here runs on the message thread unless its comment says otherwise. The collections
    change only there; the library file is written from a copy, by one background writer.

    "Factory Samples" always lies in the default root: sample strings under it resolve there even
    when the library file names another root, so factory presets keep finding their samples.
*/
class KVSampleManager
{
public:
    template<typename T>
    using CompareNatural = KVCompareNatural<T>;
    using FileSet = std::set<vek::File, CompareNatural<vek::File>>;

    using Listener = KVSampleLibraryListener;

    /** Message thread. Binds every track's sample-string resolver and load hook to this library,
        reads the library file and makes sure "Exported Loops" exists under the root. */
    explicit KVSampleManager (KVLibraryModel& model);
    /** Message thread. A library change still waiting to be written is written now. */
    ~KVSampleManager();

    // ---- Library ----------------------------------------------------------------------------

    /** Message thread. Rereads the library file. A file that gives no library at all (not a
        regular file, past the XML bounds, not our XML, another document) changes nothing: it is
        set aside, reported once and written anew from the current library, once per process
        (KVSetAside::once). Unusable entries are left out and reported once (until the
        content changes). */
    void updateContent();
    /** Message thread. Queues a write of the current collections (see KVSampleLibraryWriter). */
    void saveContent();

    /** Any thread; takes the root's lock briefly. The file a stored sample string names; `version`
        is the document's format version. Never fails; existence is not checked. */
    vek::File getFileFromSampleString (juce::String sampleString, uint8_t version) const;
    /** Any thread; takes the root's lock briefly. The sample string a document stores for `file`:
        its path relative to the root inside the root (or inside the factory samples), otherwise
        its full path. */
    juce::String getSampleString (const juce::File& file) const;
    /** Any thread; takes the root's lock briefly. */
    juce::File getRootFolder() const;
    /** Any thread. The user's Music folder / Zentrova / Tavorin. */
    static const juce::File& getDefaultRoot();

    /** Message thread (the tracks' load hook). Remembers a file loaded from outside the root and
        the custom folders, and saves the library. */
    void addToUserSamples (const vek::File& file);
    /** Message thread. Announces samplesFolderChanged; nothing is saved. */
    void setBrowserFolder (KVSampleFolder id, const vek::File& folder);
    /** Message thread. Saves and announces only on a change. */
    void setFavorite (const vek::File& file, bool favorite);
    /** Message thread. Forgets a user sample (and its favourite mark); the file stays on disk. */
    void removeFromUserSamples (const vek::File& file);
    /** Message thread. Deletes one file of "Exported Loops" (files elsewhere are left alone). */
    void removeExportedSample (const vek::File& file);
    /** Message thread. Empties "Exported Loops" and drops the favourites inside it. */
    void clearExportedSamples();
    /** Message thread. Removes the first custom folder with this exact path. */
    void removeDirectory (const vek::File& folder);
    /** Message thread. "Exported Loops" inside the current root. */
    juce::File getExportedFolder() const { return getRootFolder().getChildFile ("Exported Loops"); }

    // ---- Loading ----------------------------------------------------------------------------

    /** Message thread; takes no engine lock. Loads one existing file into a track. */
    void loadSample (const vek::File& file, KVTrackIndex track);
    /** Message thread; takes no engine lock. Loads dropped files into
        consecutive tracks from `firstTrack`, wrapping after the sixth; entries that are not
        absolute paths are skipped but keep their track. */
    void loadSamples (const juce::StringArray& paths, uint8_t firstTrack);
    /** Message thread (reads the folder); takes no engine lock. A random audio file of the
        folder into the track. */
    void loadRandomSample (const juce::File& folder, KVTrackIndex track);
    /** Any thread, the audio thread included; takes no lock, allocates nothing, never waits.
        Asks for a random other file of the folder of the track's sample; it replaces the track's
        sample once the navigation worker has chosen it and the track has read it. */
    void randomSiblingSample (KVTrackIndex track) noexcept;
    /** Any thread, the audio thread included; takes no lock, allocates nothing, never waits.
        Asks for the file `step` places on in the sorted folder of the track's sample, wrapping
        around; loaded like randomSiblingSample. */
    void loadSiblingSample (KVTrackIndex track, short step) noexcept;
    /** Any thread. Every navigation request so far has been handled. */
    bool isNavigationIdle() const noexcept { return navigator.isIdle(); }

    // ---- What the library holds -------------------------------------------------------------

    /** Message thread. The favourite samples. */
    const FileSet& getFavoriteSamples() const noexcept { return favoriteSamples; }
    /** Message thread. The samples loaded from outside the library's folders. */
    const FileSet& getUserSamples() const noexcept { return userSamples; }
    /** Message thread. The custom folders in file order; duplicates stay. */
    const std::vector<vek::File>& getDirectories() const noexcept { return directories; }
    /** Message thread. The kind of folder browsed, and the folder a custom one names. */
    KVSampleFolder getBrowserFolderId() const noexcept { return browserFolderId; }
    const vek::File& getBrowserFolder() const noexcept { return browserFolder; }
    /** Any thread. The wildcard of the audio files the library reads. */
    const juce::String& getAudioWildcard() const noexcept { return audioWildcard; }

    /** Message thread. Registers or drops a listener of the library's notices. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    friend struct KVSampleManagerTestAccess;

    void loadIntoTrack (KVTrackIndex track, const juce::File& file);
    juce::File currentSampleOf (KVTrackIndex track) const;
    void setRootFolder (const juce::File& root);
    void reportDamage (const juce::MemoryBlock& content, const KVSampleLibraryDocument::Problems& problems);
    void report (KVPopupType type, const juce::String& text) const;
    bool isUnderLibrary (const juce::File& file) const;

    KVLibraryModel& model;
    FileSet favoriteSamples;
    FileSet userSamples;
    std::vector<vek::File> directories; ///< custom folders in file order; duplicates stay
    const juce::File libraryFile;
    KVSampleFolder browserFolderId = KVSampleFolder::user;
    vek::File browserFolder;
    const juce::String audioWildcard;
    vek::ListenerList<Listener> listeners;
    KVSampleLibraryWriter writer;

    mutable juce::SpinLock rootLock; ///< guards rootFolder for readers on other threads
    juce::File rootFolder;
    juce::int64 reportedDamage = 0; ///< hash of the damaged content last reported
    KVSampleNavigator navigator;    ///< last: its worker calls into everything above

    JUCE_DECLARE_NON_COPYABLE (KVSampleManager)
};
