#pragma once

#include "shared/KVDisplayState.h"
#include "shared/KVMidiFlashTarget.h"
#include "shared/KVModelListeners.h"
#include "shared/KVTypes.h"
#include "shared/KVUndoSteps.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class KVBaseUnit;
class KVManager;
class KVPopupService;

/**
    The editor's door into the model: everything a panel reads, edits and follows, without the
    central model, the engine or the libraries in sight. A panel includes this header and the
    widget kit only. One per plug-in instance, owned by the processor; it outlives every editor.

    The calls are arranged by model area, one section each: transport, pattern, tracks, units and
    dice, library, performance, MIDI, history; then the editor's own view state and the notices. A
    new command goes into its area's section here, and its body into that area's file:
    core/KVEditorModelTransport.cpp, ...Pattern, ...Tracks, ...Dice, ...Library, ...Performance,
    ...Midi, and core/KVEditorModel.cpp for history, view state and notices. An undoable command
    wraps its change in `edit`, the door's one undo-step bracket; there is no other.

    - Edits are commands. Each records its own undo step, unless the value does not change (then
      nothing is recorded) or a gesture is open (then it joins the gesture's one step).
    - A gesture (a drag over steps, slices, faders or controllers; a tempo drag) is one undo step
      from `beginGesture` to the end of the returned `Gesture`: its `end()` at mouse-up, or its
      destruction when the panel goes, or `endAllGestures` when the editor closes mid-gesture. An
      undo in the middle of a gesture closes its step; the gesture's next edit opens another.
    - Values drawn at frame rate come from `readDisplay`: a whole copy of one audio block.
    - The notices the model classes send reach panels through `addListener`; after an undo, a redo,
      a snapshot recall, a preset or a host state, `KVStateListener::stateReplaced` follows once.

    Everything here is for the message thread unless a call says otherwise. Reads that take a
    model lock say so: panels call them from their notices and keep what they draw, never from
    `paint`.
*/
class KVEditorModel final : public KVUndoSteps
{
public:
    /** Message thread. */
    explicit KVEditorModel (KVManager& manager);
    /** Message thread. Closes any open gesture. */
    ~KVEditorModel() override;

    //==============================================================================================
    // ---- Transport: play, tempo, quantization, the playback range, the published block ---------

    /** The transport as the header shows it. */
    struct Transport
    {
        bool playing = false;
        bool syncToHost = true;
        bool performanceMode = false;
        double tempo = 120.0;
        KVQuantization quantization = KVQuantization::eighth;
    };

    /** Any thread but the audio thread; takes no model lock. The newest whole copy of one block. */
    KVDisplayState readDisplay() const;
    /** Takes no lock the render takes (reads the transport's published copy). */
    Transport getTransport() const;
    /** Takes no lock the render takes. The playback range, fractions of the loop. */
    juce::Range<double> getPlaybackRange() const;

    /** Not an undo step. */
    void setPlaying (bool playing);
    /** Not an undo step. */
    void setSyncToHost (bool sync);
    /** Not an undo step. */
    void setPerformanceMode (bool on);
    /** Undo step. A tempo not finite and positive changes nothing; others are clamped (KVTempo.h). */
    void setTempo (double bpm);
    /** Undo step. */
    void setQuantization (KVQuantization q);
    /** Undo step; runs at the render's next block while it plays. The playback range, written
        without a `rangeChanged` notice (the range bar is its only follower and shows it already). */
    void setPlaybackRange (juce::Range<double> range);
    /** Called on the message thread when the transport starts and after every loop end; an empty
        function removes it. Whoever sets it empties it before going away. */
    void setLoopCallback (std::function<void()> callback);

    //==============================================================================================
    // ---- Pattern: the steps, their locks, the sequencer's playback settings --------------------
    // Each command is one undo step.

    using Steps = std::array<std::array<bool, 6>, 16>; // [step][track]

    /** The pattern's playback settings and the master volume. */
    struct SequencerSettings
    {
        bool polyMode = false;
        uint8_t smooth = 20;
        bool applyEffectsInCueMode = true;
        uint8_t masterVolume = 90;
    };

    /** Any thread but the render; takes no lock the render takes (reads the sequencer's published
        copy). The pattern, [step][track]. */
    Steps getPattern() const;
    /** As getPattern(). The step locks, [step][track]. */
    Steps getLockedSteps() const;
    /** As getPattern(). */
    SequencerSettings getSequencerSettings() const;

    void setTrackActiveOnStep (KVTrackIndex track, uint8_t step, bool active);
    void setStepLocked (KVTrackIndex track, uint8_t step, bool locked);
    /** Rotates the pattern one step later (direction > 0) or earlier. */
    void shift (int8_t direction);
    /** One of the settings the sequence bar and the mixer set: `polyMode`, `smooth` or
        `masterVolume`; another field changes nothing. Nothing is recorded when the pattern already
        holds `value`. */
    template<typename Value>
    void setSequencerSetting (Value SequencerSettings::*field, std::type_identity_t<Value> value);
    /** Not an undo step. */
    void setApplyEffectsInCueMode (bool apply);

    //==============================================================================================
    // ---- Tracks: settings, mixer, slices, samples and pitch scales -----------------------------
    // Tracks 0-5. Each command is one undo step (or joins the open gesture's), unless it says
    // otherwise.

    /** One track's settings. */
    struct TrackSettings
    {
        KVSlicerMode slicerMode = KVSlicerMode::slices16;
        int sliceCount = 16;
        KVTrackFactor trackFactor = KVTrackFactor::x1;
        KVPitchMode pitchMode = KVPitchMode::pitchOnly;
        uint16_t pitchScale = 4;
        int8_t pitch = 0;
        bool trim = false;
        int16_t offset = 0;
        bool solo = false;
        bool mute = false;
        uint8_t volume = 90;
        int8_t pan = 0;
    };

    /** One slice's values as the grid shows them. */
    struct SliceValues
    {
        uint8_t target = 0; // Re-arrange: the slice that plays in this one's place
        bool reverse = false;
        uint8_t density = 0; // index into KVGlobal::densityFactors
        uint8_t volume = 90;
        int8_t pitch = 0;
    };

    /** One track's slices, slice locks and place in its file, copied together. */
    struct TrackSlices
    {
        std::array<SliceValues, 64> slices{};
        std::array<std::array<bool, 64>, 5> locked{}; // [unit 0-4][slice]
        int sliceCount = 16;
        KVTrackFactor trackFactor = KVTrackFactor::x1;
        int16_t offset = 0;
        uint8_t segment = 0;
    };

    /** Any thread but the render; takes no lock the render takes (reads the track's published copy). */
    TrackSettings getTrackSettings (KVTrackIndex track) const;
    /** As getTrackSettings. */
    TrackSlices getTrackSlices (KVTrackIndex track) const;
    /** Track `track`'s sample name without its extension; empty while none is loaded. */
    juce::String getSampleName (KVTrackIndex track) const;
    /** Track `track`'s sample file; empty while none is loaded. */
    juce::File getSampleFile (KVTrackIndex track) const;
    /** Lock-free. Level `level` (0-10) of track `track`'s waveform summary, or null while it is not
        complete. The summary is written on the message thread only; the pointer is good until the
        track's next `waveformUpdated`. */
    const std::vector<float>* getWaveform (KVTrackIndex track, int level) const;

    /** One of the settings the mixer and the track bar set: `volume`, `pan`, `solo`, `mute`,
        `pitch` (semitones), `trackFactor`, `slicerMode` (a new slice count resets the track's units:
        their slices no longer line up), `trim` or `pitchMode`; another field does not link or changes
        nothing. Nothing is recorded when the track already holds `value`. */
    template<typename Value>
    void setTrackSetting (KVTrackIndex track, Value TrackSettings::*field, std::type_identity_t<Value> value);
    /** Every track's mixer settings and the master volume back to their defaults. */
    void resetMixer();
    /** The slice offset, wrapped into the track's offset range. */
    void setOffset (KVTrackIndex track, int16_t offset);
    /** Slice `slice` (0-63) of unit `unit` (0-4) of `track` to `value` (kept in the unit's range);
        sends no notice: the editing panel repaints. */
    void setSlice (KVTrackIndex track, KVUnitType unit, uint8_t slice, int value);
    /** Exchanges the re-arrange targets of slices `a` and `b` in one write on the render between
        blocks; no notice. */
    void swapSliceTargets (KVTrackIndex track, uint8_t a, uint8_t b);
    /** Every slice of the unit in one track back to its default, locks kept (whatever the lock
        mode); notifies `unitUpdated`. resetUnit (unit) acts on the selected tracks. */
    void resetTrackUnit (KVTrackIndex track, KVUnitType unit);
    /** No notice. */
    void setSliceLocked (KVTrackIndex track, KVUnitType unit, uint8_t slice, bool locked);
    /** Clears every slice lock of the unit; notifies `unitUpdated`. */
    void resetLockedSlices (KVTrackIndex track, KVUnitType unit);
    /** Unloads the sample, resets the track and clears its pattern row. */
    void clearTrack (KVTrackIndex track);

    // The samples. The loads finish in the background; a folder or a missing file loads nothing.
    void loadSample (KVTrackIndex track, const juce::File& file);
    /** Takes the sequencer lock. Dropped files into consecutive tracks from `firstTrack`: path i
        loads into track (firstTrack + i) mod 6. An empty list records no step. */
    void loadSamples (KVTrackIndex firstTrack, const juce::StringArray& paths);
    /** Takes the sequencer lock. A random audio file directly inside `folder`. */
    void loadRandomSample (KVTrackIndex track, const juce::File& folder);
    /** Lists the folder. Whether loadRandomSample finds a file directly inside `folder`. */
    bool folderHoldsSamples (const juce::File& folder) const;
    /** Another file of the folder of `track`'s sample: `step` places on (wrapping), or a random one
        for step 0. Nothing (and no step) while the track has no sample. */
    void loadSiblingSample (KVTrackIndex track, int step);
    /** Unloads the track's sample; its settings and pattern stay. Nothing while none is loaded. */
    void clearSample (KVTrackIndex track);
    /** One undo step (also when nothing changes): a random sibling sample for every loaded track
        whose dice are not locked; returns which tracks were diced. */
    std::array<bool, 6> randomizeAllSamples();

    // The pitch scales. "Selected tracks" are all six while the active track is 0, else the active one.
    /** Sets the selected tracks' scale (1-67) and moves their unlocked slice pitches onto it. */
    void setPitchScale (uint16_t scaleId);
    /** Moves every unlocked slice pitch of the selected tracks onto the track's scale. */
    void fitToScale();
    /** Not an undo step. Called on the message thread with track `track`'s new scale id whenever it
        changes (MIDI, loading, undo included); an empty function removes it. Whoever sets it
        empties it before going away. */
    void setPitchScaleCallback (KVTrackIndex track, std::function<void (uint16_t)> callback);

    //==============================================================================================
    // ---- Units and dice: the global dice, the dice tracks, the unit dice and the loop counters --
    // "Selected tracks" are all six while the active track is 0, else the active one. Each command
    // is one undo step (or joins the open gesture's) unless it says otherwise.

    /** The global dice settings and the loop counters the audio thread advances. */
    struct DiceSettings
    {
        KVDiceMode mode = KVDiceMode::regular;
        bool sequenceActive = true;
        bool lockMode = false; // the grid then edits locks instead of values
        bool sequenceInfinityActive = false;
        uint8_t sequenceInfinityFactor = 1;
        uint8_t sequenceInfinityCounter = 0;
        bool disintegrationActive = false;
        uint8_t disintegrationFactor = 4;
        uint8_t disintegrationCounter = 4;
    };

    /** One track's dice switches and infinity. */
    struct DiceTrackSettings
    {
        std::array<bool, 5> active{}; // per slice unit 0-4: included in the global dice
        bool locked = false;
        bool infinityActive = false;
        uint8_t infinityFactor = 1;
        int infinityCounter = 0;
    };

    /** One slice unit's dice settings in one dice track. */
    struct UnitDice
    {
        bool fixed = false;
        int value = 0;
        juce::Range<int> range, limits;
    };

    /** Any thread; takes no lock: flags and counters are atomics the audio thread writes. */
    DiceSettings getDiceSettings() const;
    /** As getDiceSettings. */
    DiceTrackSettings getDiceTrackSettings (KVTrackIndex track) const;
    /** Takes no lock; units 0-4. */
    UnitDice getUnitDice (KVTrackIndex track, KVUnitType unit) const;
    /** Takes no lock. The slices the Density dice gives a value to. */
    uint8_t getDensitySlices (KVTrackIndex track) const;
    /** Takes the dice lock. From 0 to the largest slice count of the six tracks. */
    juce::Range<int> getFlexibleLimits() const;
    /** Takes the dice lock. The random range of Re-arrange (unit 0) or of every other unit. */
    juce::Range<int> getGlobalRange (KVUnitType unit) const;
    /** Takes no lock. The sequence dice's complexity (0-2). */
    KVDiceSequenceMode getSequenceMode() const;
    /** Takes no lock. The sequence dice's anchor track (0 none, 1-6). */
    uint8_t getSequenceAnchorTrack() const;
    /** Whether track `track`'s dice leave its sample (sample lock), or leave the track (lock). */
    bool isSampleLocked (KVTrackIndex track) const;

    /** One throw of the global dice (pattern and, unless Remix, the tracks' slices). */
    void randomize();
    /** The slice dice of one track; a dice-locked track keeps its slices. */
    void randomizeTrack (KVTrackIndex track);
    /** Not an undo step. */
    void setLockMode (bool on);
    /** Takes the callback lock. Not an undo step: the momentary dice goes down (keeps a copy and
        dices) or up (puts the copy back); a repeated press or a release without a press does
        nothing. */
    void setMomentaryDiceDown (bool down);

    // Each an undo step, recorded also when nothing changes, except the switches and factors.
    void setDiceMode (KVDiceMode mode);
    /** Clears every step lock and the slice locks of the selected tracks. */
    void resetLocks();
    /** The pattern, the tracks and the dice settings back to their defaults. */
    void resetPatternAndDice();
    void setDisintegrationActive (bool on);
    /** Factors outside 1-16 change nothing. */
    void setDisintegrationFactor (uint8_t loops);
    /** The infinity of the active unit: the sequence's while it is the sequencer, otherwise the
        selected tracks'. */
    void setInfinityActive (bool on);
    /** As setInfinityActive; the loop counters stay. Factors outside 1-16 change nothing. */
    void setInfinityFactor (uint8_t loops);
    /** Dices one unit now: the pattern for the sequencer (whatever its dice switch says), else the
        unit's slices in the selected tracks whose dice track is not locked. */
    void diceUnit (KVUnitType unit);
    /** In lock mode clears the unit's locks (step locks for the sequencer), otherwise resets it
        (clears the pattern for the sequencer) in the selected tracks. */
    void resetUnit (KVUnitType unit);
    /** Whether the global dice includes `unit`: the sequence switch for the sequencer, else the
        unit's switch in the selected dice tracks. Nothing is recorded when none changes. */
    void setUnitDiceActive (KVUnitType unit, bool on);
    void setDiceTrackLocked (KVTrackIndex track, bool locked);
    /** Sets the sample lock without a notice; not an undo step. */
    void setSampleLocked (KVTrackIndex track, bool locked);

    // Recorded only when something changes.
    void setSequenceMode (KVDiceSequenceMode mode);
    /** Stored without a notice: the anchor's own stepper shows it already. */
    void setSequenceAnchorTrack (uint8_t track);
    /** Dice with the fixed value (true) or within the range, in the selected dice tracks. */
    void setUnitDiceFixed (KVUnitType unit, bool fixed);
    /** A track whose limits exclude `value` keeps its own. */
    void setUnitDiceValue (KVUnitType unit, int value);
    /** The range's start (`setUnitDiceRangeMin`) or end; the other end follows where it must.
        Re-arrange and Reverse with all tracks selected set the global range within the flexible
        limits and copy it to every track whose limits allow. */
    void setUnitDiceRangeMin (KVUnitType unit, int start);
    void setUnitDiceRangeMax (KVUnitType unit, int end);
    /** A track whose Re-arrange limits exclude `count` keeps its own. */
    void setDensitySlices (uint8_t count);

    //==============================================================================================
    // ---- Library: presets, packs, sample folders and lists, previews, exports ------------------
    // None of these is an undo step. Packs are named by their index in the library's order.

    /** A pack of the preset library: its name and its presets' identifiers in natural order. */
    struct PresetPack
    {
        juce::String name;
        juce::StringArray ids;
    };

    /** The preset library's sets as the browser lists them, each in natural order of identifiers. */
    struct PresetFolders
    {
        juce::StringArray factory, user, favourites;
        std::vector<PresetPack> packs;                   // in the library's pack order
        KVPresetFolder folder = KVPresetFolder::factory; // browsed
        KVPackIndex pack = -1;                           // the browsed pack, -1 none
    };

    /** A pack as its header shows it; with index -1 the image waiting for a new pack. */
    struct PackDetails
    {
        juce::String name, author, description;
        juce::Image image;
    };

    /** The preset a list row opened last: its six samples (empty where none) and three tags. */
    struct PreloadedPreset
    {
        juce::String id;
        std::array<juce::File, 6> samples{};
        std::array<uint8_t, 3> tags{};
    };

    /** The sample library's folders as the browser lists them. */
    struct SampleFolders
    {
        juce::File factorySamples;                    ///< may be missing
        juce::File importedSamples;                   ///< the root's "Imported Samples"
        std::vector<juce::File> custom;               ///< the custom folders in the library's order
        KVSampleFolder folder = KVSampleFolder::user; ///< browsed
        juce::File browsed;                           ///< the browsed folder (factory, imported and custom)
    };

    /** What a default export file name is for. */
    enum class ExportKind
    {
        loop,     ///< the audio export
        sequence, ///< the MIDI export of all tracks
        pattern   ///< the MIDI export of one track
    };

    // The presets.
    /** The loaded preset's identifier ("F", "U" or "I" and the name); empty when none. */
    juce::String getLoadedPreset() const;
    /** The loaded preset's three genre tags. */
    std::array<uint8_t, 3> getLoadedPresetTags() const;
    /** The preset being previewed; empty while no preview runs. */
    juce::String getPreviewedPreset() const;
    /** The preset library's sets, packs and browsed folder. */
    PresetFolders getPresetFolders() const;
    /** Reads the three genre tags of preset `id`'s file; false when it is missing or not a preset. */
    bool readPresetTags (const juce::String& id, std::array<uint8_t, 3>& tags) const;
    PreloadedPreset getPreloadedPreset() const;

    /** Loads preset `id`: the state is replaced (`stateReplaced` follows). */
    void loadPreset (const juce::String& id);
    /** Ends a running preset preview with an empty `id`, or previews `id`. */
    void previewPreset (const juce::String& id);
    /** Rereads the preset library's file and user folder. */
    void refreshPresetLibrary();
    /** Browses a preset folder (and pack); always announces presetsFolderChanged. */
    void setPresetBrowserFolder (KVPresetFolder folder, KVPackIndex pack);
    /** Writes the current state as preset `id` (origin letter included); false when refused or not
        written. */
    bool savePreset (const juce::String& id, const std::array<uint8_t, 3>& tags);
    /** Reads preset `id`'s samples and tags into the preloaded preset; an unreadable file is
        reported (popup 6) and leaves it. preloadedPresetUpdated follows a read. */
    void preloadPreset (const juce::String& id);
    /** Marks or unmarks a favourite; favoritePresetsUpdated and a save follow only a change. */
    void setPresetFavourite (const juce::String& id, bool favourite);
    /** Renames a user or pack preset to the trimmed `typed` name; false (and nothing changes) for
        a blank or unchanged name, or when refused, which is reported (popups 7 and 8). */
    bool renamePreset (const juce::String& id, const juce::String& typed);
    /** Rewrites the tags in the preset's file through a temporary file; false when it could not. */
    bool setPresetTags (const juce::String& id, const std::array<uint8_t, 3>& tags);
    /** Deletes a preset's file and drops it from every set; saves the library. False when its
        file could not be deleted. */
    bool removePreset (const juce::String& id);

    // The packs.
    /** The pack named by a pack preset's identifier, or -1. */
    KVPackIndex getPackWithImportedPreset (const juce::String& id) const;
    /** The details of pack `pack`; -1 gives only the waiting image; empty past the list. */
    PackDetails getPackDetails (KVPackIndex pack) const;
    /** Makes a pack with the waiting image and browses it; its index, or -1 (a name taken is
        reported). The waiting image is then cleared. */
    KVPackIndex createPack (const juce::String& name, const juce::String& author, const juce::String& description);
    /** Renames a pack to the trimmed text (a name taken is reported); the pack's name afterwards. */
    juce::String renamePack (KVPackIndex pack, const juce::String& typed);
    void setPackAuthor (KVPackIndex pack, const juce::String& author);
    void setPackDescription (KVPackIndex pack, const juce::String& description);
    /** Gives pack `pack` (-1: the waiting image) the picture of `file`, made in the background;
        an empty file clears it at once. packImageUpdated follows. */
    void setPackImage (KVPackIndex pack, const juce::File& file);
    /** Moves factory and user presets into a pack, out of every other pack. */
    void addPresetsToPack (KVPackIndex pack, const juce::StringArray& ids);
    /** Takes presets out of pack `pack`: factory and user presets at once, a pack's own preset
        after a confirmation; saves. `removed` runs on the message thread after each confirmed
        deletion (the answer may come after the caller has gone: guard what it touches). */
    void takePresetsOutOfPack (KVPackIndex pack, const juce::StringArray& ids, std::function<void()> removed);
    /** Asks whether to remove a pack; the answer acts on that pack wherever it has moved, and
        presetsFolderChanged follows a removal. */
    void askToRemovePack (KVPackIndex pack);
    /** Writes a pack's archive to `target` in the background; a failure is reported. */
    void exportPack (KVPackIndex pack, const juce::File& target);

    // The samples.
    SampleFolders getSampleFolders() const;
    /** The wildcard of the audio files the sample library accepts ("*.wav;*.aiff;..."). */
    juce::String getAudioWildcard() const;
    /** The sample library's favourites and user samples, each in natural order of paths. */
    std::vector<juce::File> getFavouriteSamples() const;
    std::vector<juce::File> getUserSamples() const;
    /** Rereads the sample library's file. */
    void refreshSampleLibrary();
    /** Browses a sample folder; always announces samplesFolderChanged. */
    void setSampleBrowserFolder (KVSampleFolder folder, const juce::File& browsed);
    /** Takes a custom folder off the list (its files stay); the browser moves to User Samples. */
    void removeSampleDirectory (const juce::File& folder);
    /** favoriteSamplesUpdated and a save follow only a change. */
    void setSampleFavourite (const juce::File& file, bool favourite);
    /** Forgets a user sample (the file stays); userSamplesUpdated follows. */
    void removeFromUserSamples (const juce::File& file);
    /** Deletes a file of "Exported Loops"; exportedSamplesUpdated follows. */
    void removeExportedSample (const juce::File& file);
    /** Plays `file` on the preview player (a missing file plays nothing). */
    void previewSample (const juce::File& file);
    /** Ends any sample preview. */
    void stopSamplePreview();

    // The exports.
    /** The sample library's "Exported Loops" folder. */
    juce::File getExportedLoopsFolder() const;
    /** Any thread. A free file in `folder` named after `kind` and `when`; a name taken by an earlier
        export gets " (2)", " (3)" ... */
    juce::File createExportFile (const juce::File& folder, ExportKind kind, juce::Time when) const;
    /** Whether a render exists (runs, or awaits its completion). */
    bool isExporting() const;
    /** The render's progress 0-1; 0 while none exists. */
    float getExportProgress() const;
    uint8_t getExportRootNote() const;
    /** Starts rendering `which` (the mixed loop, or one track) into `file`, stopping a render that
        runs; false when it could not start. `onFinished` runs on the message thread once the file
        is complete. */
    bool exportAudioFile (KVExportTarget which, const juce::File& file, std::function<void()> onFinished);
    /** Stops a render and removes its file; the render-stopped callback follows. */
    void cancelAudioExport();
    /** Takes the callback and sequencer locks. Writes `which` (every track's steps, or one track's
        slices) as a MIDI file. */
    bool exportMidiSequence (KVExportTarget which, const juce::File& file);
    /** A plain write: no notice. */
    void setExportRootNote (uint8_t note);
    /** The export page's two callbacks (empty functions remove them): a new root note to show, and
        a render cancelled or failed. */
    void setExportCallbacks (std::function<void (uint8_t)> rootNoteChanged, std::function<void()> renderStopped);
    /** The export page opened (the first export's memory is readied) or closed (what exports keep
        is given back once no render runs). */
    void setExportPageOpen (bool open);

    //==============================================================================================
    // ---- Performance: keys, holds, snapshots ---------------------------------------------------
    // None of these is an undo step.

    /** What the performance keys draw that changes without a notice of its own. */
    struct PerformanceState
    {
        bool holdCue = false, holdSolo = false, holdSnapshot = false, quantMode = false;
        KVSnapshotAction snapshotAction = KVSnapshotAction::recall;
        int pressedSnapshot = -1;    // slot 0-23, or -1
        int pendingSnapshot = 4096;  // slot 0-23 queued, -1 a queued release, else none
        uint32_t pendingPresses = 0; // keys 0-23 with a queued press, as bits
    };
    /** One snapshot slot's flags. */
    struct SnapshotSlot
    {
        bool valid = false, user = false, locked = false;
    };
    /** The performance keys' flags and labels, as their notices leave them. */
    struct PerformanceFlags
    {
        std::array<bool, 7> cue{}, solo{}; // 0 all tracks, 1-6 one track
        std::array<SnapshotSlot, 24> snapshots{};
        int loadedSnapshot = -1;
        std::array<uint8_t, 4> zoneOctaves{ 3, 4, 5, 6 }; // the MIDI keyboard zones, keys 12z to 12z + 11
    };

    /** Any thread; lock-free (the keys' drawing reads it). */
    PerformanceState getPerformanceState() const;
    /** Any thread but the render; takes no lock a block or a command takes (reads published copies). */
    PerformanceFlags getPerformanceFlags() const;

    /** Any thread; lock-free. The one way a key press reaches the model: a source's press (`down`)
        or release of performance key 0-47, which the audio callback applies (or, while no block
        runs, a timer). */
    void playPerformanceKey (int key, bool down);
    /** Any thread; lock-free. The play button in performance mode: a press of the solo key of every
        track (12) that no key holds, applied as playPerformanceKey's; a press while stopped starts
        playback. */
    void startPerformance();
    /** Takes the callback lock. Releases every held performance key; in performance mode the
        transport stops with the last one. */
    void releasePerformanceKeys();
    // The holds and the quantised mode take the callback lock; the snapshot action takes none.
    void setHoldCue (bool on);
    void setHoldSolo (bool on);
    void setHoldSnapshot (bool on);
    void setQuantMode (bool on);
    void setSnapshotAction (KVSnapshotAction action);
    /** Every unlocked slot receives a generated remix. */
    void generateSnapshots();
    void saveSnapshot (uint8_t slot);
    void moveSnapshot (uint8_t from, uint8_t to);
    /** Takes the callback lock. */
    void clearSnapshot (uint8_t slot);
    /** Takes the callback lock. */
    void clearAllSnapshots();
    /** Takes the callback lock. Sets a slot's lock; no notice. */
    void setSnapshotLocked (uint8_t slot, bool locked);

    //==============================================================================================
    // ---- MIDI: the settings page, the MIDI-learn overlay, the editor's flashes -----------------
    // None of these is an undo step; the defaults file keeps them (saveMidiDefaults).

    /** The MIDI settings the settings page shows. */
    struct MidiSettings
    {
        uint8_t mappingChannel = 0;                       // 0 any channel, 1-16 one channel
        std::array<uint8_t, 4> zoneChannels{};            // per keyboard zone, as mappingChannel
        std::array<uint8_t, 4> zoneOctaves{ 3, 4, 5, 6 }; // zone z takes the notes 12o to 12o + 11
        bool hostInput = true;
    };
    /** One MIDI input device of the system. */
    struct MidiInputDevice
    {
        juce::String name, identifier;
        bool enabled = false;
    };
    using MidiControllers = std::array<KVMidiController, 127>; // in command-table order

    static constexpr int maxMidiChannel = 16;
    /** The highest zone octave the settings page offers (C7). */
    static constexpr int maxZoneOctave = 9;

    /** Takes the MIDI lock briefly. */
    MidiSettings getMidiSettings() const;
    /** The input devices the last poll found, each with whether it is listened to. */
    std::vector<MidiInputDevice> getMidiInputDevices() const;
    /** Takes the mapping lock briefly. Every command's assignment. */
    MidiControllers getMidiControllers() const;
    /** Takes the mapping lock briefly. The command being learnt, or -1. */
    int getMidiLearnIndex() const;

    /** Takes the MIDI lock; channels past 16 are 16. The channel callback follows a change. */
    void setMidiMappingChannel (uint8_t channel);
    /** Takes the MIDI lock; zones 0-3, channels past 16 are 16. */
    void setMidiZoneChannel (uint8_t zone, uint8_t channel);
    /** Takes the MIDI lock; octaves past maxZoneOctave are limited to it. The zone callback follows. */
    void setMidiZoneOctaves (const std::array<uint8_t, 4>& octaves);
    /** No lock: the audio thread reads the flag as an atomic. */
    void setMidiHostInput (bool on);
    /** Opens or closes an input device; one that cannot open stays closed. */
    void setMidiInputDeviceEnabled (const juce::String& identifier, bool enabled);
    /** The settings page's callbacks (empty functions remove them): the mapping channel changed,
        the zones changed, the device list changed. The first two run under the MIDI lock. */
    void setMidiSettingsCallbacks (std::function<void()> channelChanged, std::function<void()> zonesChanged,
                                   std::function<void()> inputsChanged);
    /** Take the mapping lock. A number another command holds is taken from it; 255 clears. */
    void setMidiControllerCC (uint16_t index, uint8_t cc);
    void setMidiControllerNote (uint16_t index, uint8_t note);
    void setMidiControllerMode (uint16_t index, bool ccMode);
    /** Takes the mapping lock. The command unassigned, in controller mode; notifies even unchanged. */
    void resetMidiController (uint16_t index);
    /** Takes the mapping lock. Every command unassigned; one midiMappingUpdated follows. */
    void resetMidiMapping();
    /** Takes the mapping lock. -1 (or any index outside the table) stops learning. */
    void setMidiLearnIndex (int index);
    /** Writes the MIDI settings to the defaults file (through a temporary file). */
    void saveMidiDefaults();
    /** Takes the MIDI mapping's lock. Where MIDI commands show on the editor's buttons, or null;
        the target must be removed before it goes. */
    void setMidiFlashTarget (KVMidiFlashTarget* target);

    //==============================================================================================
    // ---- History: undo, redo and gestures ------------------------------------------------------

    /** One open gesture; its undo step closes at `end()` or when it is destroyed. Move-only. */
    class Gesture
    {
    public:
        Gesture() = default;
        Gesture (Gesture&& other) noexcept : model (other.model), token (other.token) { other.model = nullptr; }
        Gesture& operator= (Gesture&& other) noexcept
        {
            if (this != &other)
            {
                end();
                model = other.model;
                token = other.token;
                other.model = nullptr;
            }
            return *this;
        }
        ~Gesture() { end(); }

        /** Closes the gesture's undo step; a second call, or one after the editor closed, does nothing. */
        void end()
        {
            if (auto* m = std::exchange (model, nullptr))
                m->closeGesture (token);
        }
        bool isOpen() const noexcept { return model != nullptr; }

    private:
        friend class KVEditorModel;
        Gesture (KVEditorModel& m, uint64_t t) : model (&m), token (t) {}
        KVEditorModel* model = nullptr;
        uint64_t token = 0;
    };

    /** Opens a gesture: its undo step records the state before its first edit. */
    [[nodiscard]] Gesture beginGesture() { return { *this, openGesture() }; }
    /** Closes every open gesture: the editor is closing. Their `Gesture`s then do nothing. */
    void endAllGestures();
    /** Whether any gesture is open. */
    bool isGestureOpen() const { return !openGestures.empty(); }
    /** Takes the callback lock. Goes back one step (closing an open one first). */
    void undo();
    /** Takes the callback lock. Goes forward one undone step. */
    void redo();
    /** Takes the callback lock. */
    bool canUndo() const;
    /** Takes the callback lock. */
    bool canRedo() const;
    /** Whether a replacement of the whole state is under way: per-value notices arriving now are
        part of it, and `stateReplaced` follows. */
    bool isReplacingState() const;

    /** For widgets of the common kit that bracket their own steps (`KVStepper`): a widget's
        bracket is a gesture of its own. */
    void startAction() override;
    void endAction() override;

    //==============================================================================================
    // ---- The editor's own state, kept in the model (and the host project) ----------------------
    // None of these is an undo step.

    /** The editor-level state the model keeps for the editor. */
    struct EditorState
    {
        KVUnitType activeUnit = KVUnitType::sequencer;
        uint8_t activeTrack = 0; // 0 all tracks, 1-6 one track
        bool snapRangeToGrid = true;
        int editorHeight = 800;
        int scale = 0; // zoom index of the track grid, 0-4
    };

    /** The grid's zoom window: the zoom index, the first visible waveform point and the visible
        part of the loop as fractions. */
    struct GridView
    {
        int scale = 0;
        int firstPoint = 0;
        double start = 0.0;
        double end = 1.0;
    };

    EditorState getEditorState() const;
    GridView getGridView() const;
    /** Where panels report failures and ask questions; any thread. */
    KVPopupService& getPopups();

    void setActiveUnit (KVUnitType unit);
    /** 0 selects every track, 1-6 one track. */
    void setActiveTrack (uint8_t track);
    void setSnapRangeToGrid (bool on);
    /** Zooms the grid around `anchor` (0 the view's left edge, 1 its right edge). */
    void setScale (int index, double anchor);
    /** Scrolls the zoom window to first visible point `point` (kept inside the waveform). */
    void setGridStart (int point);
    /** Keeps the editor's height in the model (and the host project); `notify` tells listeners. */
    void setEditorHeight (int height, bool notify);
    /** Called by the editor before it reads anything. A first start's default preset, which waits
        until the instance is used, loads now. */
    void editorOpening();

    //==============================================================================================
    // ---- Notices (registration on the message thread; remove before the listener goes) ---------

    void addListener (KVStateListener*);
    void removeListener (KVStateListener*);
    void addListener (KVManagerListener*);
    void removeListener (KVManagerListener*);
    void addListener (KVPlayheadListener*);
    void removeListener (KVPlayheadListener*);
    void addListener (KVSequencerListener*);
    void removeListener (KVSequencerListener*);
    void addListener (KVDiceListener*);
    void removeListener (KVDiceListener*);
    void addListener (KVActionListener*);
    void removeListener (KVActionListener*);
    void addListener (KVPerformanceListener*);
    void removeListener (KVPerformanceListener*);
    void addListener (KVPresetLibraryListener*);
    void removeListener (KVPresetLibraryListener*);
    void addListener (KVSampleLibraryListener*);
    void removeListener (KVSampleLibraryListener*);
    void addListener (KVMidiMappingListener*);
    void removeListener (KVMidiMappingListener*);
    /** Per-track notices. */
    void addListener (KVTrackIndex track, KVTrackListener*);
    void removeListener (KVTrackIndex track, KVTrackListener*);
    void addListener (KVTrackIndex track, KVAudioFileListener*);
    void removeListener (KVTrackIndex track, KVAudioFileListener*);
    void addListener (KVTrackIndex track, KVDiceTrackListener*);
    void removeListener (KVTrackIndex track, KVDiceTrackListener*);
    /** A slice unit of a track: units 0-4 (Re-arrange to Pitch). */
    void addListener (KVTrackIndex track, KVUnitType unit, KVUnitListener*);
    void removeListener (KVTrackIndex track, KVUnitType unit, KVUnitListener*);

private:
    struct PackForm;

    /** The door's one undo-step bracket: one step around `change`, or the open gesture's step. */
    void edit (const std::function<void()>& change);
    /** Opens a gesture and returns its token. */
    uint64_t openGesture();
    /** Closes the gesture of `token`; an unknown or closed token does nothing. */
    void closeGesture (uint64_t token);
    /** The unit dice range's start (`isMin`) or end in the selected tracks. */
    void setUnitDiceRangeEnd (KVUnitType unit, int value, bool isMin);
    KVBaseUnit* unitOf (KVTrackIndex track, KVUnitType unit) const;
    /** Calls `action` with each selected track index 0-5, in track order. */
    void forSelectedTracks (const std::function<void (KVTrackIndex)>& action) const;

    KVManager& manager;
    std::unique_ptr<PackForm> packForm; // what the page's new-pack form holds
    std::vector<uint64_t> openGestures; // tokens of the open gestures, oldest first
    uint64_t lastToken = 0;
    uint64_t widgetBracket = 0; // the token of a common-kit widget's open bracket; 0 none
};
