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
#include <utility>
#include <vector>

class KVPopupService;

/**
    The editor's door into the model: everything a panel reads, edits and follows, without the
    central model, the engine or the libraries in sight. A panel includes this header and the
    widget kit only.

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
class KVEditorModel : public KVUndoSteps
{
public:
    using Steps = std::array<std::array<bool, 6>, 16>; // [step][track]

    /** The transport as the header shows it. */
    struct Transport
    {
        bool playing = false;
        bool syncToHost = true;
        bool performanceMode = false;
        double tempo = 120.0;
        KVQuantization quantization = KVQuantization::eighth;
    };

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

    /** The pattern's playback settings and the master volume. */
    struct SequencerSettings
    {
        bool polyMode = false;
        uint8_t smooth = 20;
        bool applyEffectsInCueMode = true;
        uint8_t masterVolume = 90;
    };

    /** The editor-level state the model keeps for the editor. */
    struct EditorState
    {
        KVUnitType activeUnit = KVUnitType::sequencer;
        uint8_t activeTrack = 0; // 0 all tracks, 1-6 one track
        bool snapRangeToGrid = true;
        int editorHeight = 800;
        int scale = 0; // zoom index of the track grid, 0-4
    };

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
        int16_t pack = -1;                               // the browsed pack's index, -1 none
    };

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

    ~KVEditorModel() override = default;

    // ---- Gestures and history ----------------------------------------------------------------

    /** Opens a gesture: its undo step records the state before its first edit. */
    [[nodiscard]] Gesture beginGesture() { return { *this, openGesture() }; }
    /** Closes every open gesture: the editor is closing. Their `Gesture`s then do nothing. */
    virtual void endAllGestures() = 0;
    /** Whether any gesture is open. */
    virtual bool isGestureOpen() const = 0;
    /** Takes the callback lock. Goes back one step (closing an open one first). */
    virtual void undo() = 0;
    /** Takes the callback lock. Goes forward one undone step. */
    virtual void redo() = 0;
    /** Takes the callback lock. */
    virtual bool canUndo() const = 0;
    /** Takes the callback lock. */
    virtual bool canRedo() const = 0;

    /** For widgets of the common kit that bracket their own steps (`KVStepper`): a widget's
        bracket is a gesture of its own. */
    void startAction() override;
    void endAction() override;

    // ---- What the audio thread publishes -------------------------------------------------------

    /** Any thread but the audio thread; takes no model lock. The newest whole copy of one block. */
    virtual KVDisplayState readDisplay() const = 0;

    // ---- Reads ----------------------------------------------------------------------------------

    /** Message thread; takes no lock the render takes (reads the transport's published copy). */
    virtual Transport getTransport() const = 0;
    /** Any thread but the render; takes no lock the render takes (reads the sequencer's published
        copy). The pattern, [step][track]. */
    virtual Steps getPattern() const = 0;
    /** As getPattern(). The step locks, [step][track]. */
    virtual Steps getLockedSteps() const = 0;
    /** As getPattern(). */
    virtual SequencerSettings getSequencerSettings() const = 0;
    /** As getPattern(), from the track's published copy; tracks 0-5. */
    virtual TrackSettings getTrackSettings (int track) const = 0;
    /** Track `track`'s sample name without its extension; empty while none is loaded. */
    virtual juce::String getSampleName (int track) const = 0;
    virtual EditorState getEditorState() const = 0;
    /** The loaded preset's identifier ("F", "U" or "I" and the name); empty when none. */
    virtual juce::String getLoadedPreset() const = 0;
    /** The preset being previewed; empty while no preview runs. */
    virtual juce::String getPreviewedPreset() const = 0;
    /** The preset library's sets, packs and browsed folder. */
    virtual PresetFolders getPresetFolders() const = 0;
    /** Where panels report failures and ask questions; any thread. */
    virtual KVPopupService& getPopups() = 0;

    // ---- Commands that are not undo steps --------------------------------------------------------

    virtual void setPlaying (bool playing) = 0;
    virtual void setSyncToHost (bool sync) = 0;
    virtual void setPerformanceMode (bool on) = 0;
    virtual void setActiveUnit (KVUnitType unit) = 0;
    virtual void setActiveTrack (uint8_t track) = 0;
    virtual void setSnapRangeToGrid (bool on) = 0;
    /** Zooms the grid around `anchor` (0 the view's left edge, 1 its right edge). */
    virtual void setScale (int index, double anchor) = 0;
    /** Keeps the editor's height in the model (and the host project); `notify` tells listeners. */
    virtual void setEditorHeight (int height, bool notify) = 0;
    /** Ends a running preset preview with an empty `id`, or previews `id`. */
    virtual void previewPreset (const juce::String& id) = 0;
    /** Loads preset `id`: the state is replaced (`stateReplaced` follows). */
    virtual void loadPreset (const juce::String& id) = 0;
    /** Takes the callback lock. Presses performance key `key` (12 solos every track); in
        performance mode a press while stopped starts playback. The key stays held. */
    virtual void pressPerformanceKey (int key) = 0;
    /** Takes the callback lock. Releases every held performance key; in performance mode the
        transport stops with the last one. */
    virtual void releasePerformanceKeys() = 0;

    // ---- Commands, each one undo step -----------------------------------------------------------

    /** A tempo not finite and positive changes nothing; others are clamped (KVTempo.h). */
    virtual void setTempo (double bpm) = 0;
    virtual void setQuantization (KVQuantization q) = 0;
    virtual void setTrackActiveOnStep (uint8_t track, uint8_t step, bool active) = 0;
    virtual void setStepLocked (uint8_t track, uint8_t step, bool locked) = 0;
    /** Rotates the pattern one step later (direction > 0) or earlier. */
    virtual void shift (int8_t direction) = 0;
    virtual void setPolyMode (bool poly) = 0;
    virtual void setSmooth (uint8_t amount) = 0;
    virtual void setMasterVolume (uint8_t volume) = 0;
    virtual void resetMixer() = 0;
    virtual void setVolume (uint8_t track, uint8_t volume) = 0;
    virtual void setPan (uint8_t track, int8_t pan) = 0;
    virtual void setSolo (uint8_t track, bool on) = 0;
    virtual void setMute (uint8_t track, bool on) = 0;
    virtual void setPitchSemitones (uint8_t track, int8_t semitones) = 0;
    virtual void setTrackFactor (uint8_t track, KVTrackFactor factor) = 0;
    virtual void setSlicerMode (uint8_t track, KVSlicerMode mode) = 0;
    virtual void setTrimmed (uint8_t track, bool on) = 0;
    virtual void setPitchMode (uint8_t track, KVPitchMode mode) = 0;
    /** One throw of the global dice (pattern and, unless Remix, the tracks' slices). */
    virtual void randomize() = 0;

    // ---- The control panel: dice, loop counters, locks and unit controllers ---------------------

    /** The global dice settings and the loop counters the audio thread advances. */
    struct DiceSettings
    {
        KVDiceMode mode = KVDiceMode::regular;
        bool sequenceActive = true;
        bool lockMode = false;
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

    /** Takes no lock: flags and counters are atomics the audio thread writes. */
    virtual DiceSettings getDiceSettings() const = 0;
    /** Takes no lock; tracks 0-5. */
    virtual DiceTrackSettings getDiceTrackSettings (int track) const = 0;

    /** Not an undo step. */
    virtual void setLockMode (bool on) = 0;
    /** Takes the callback lock. Not an undo step: the momentary dice goes down (keeps a copy and
        dices) or up (puts the copy back); a repeated press or a release without a press does
        nothing. */
    virtual void setMomentaryDiceDown (bool down) = 0;
    /** Called on the message thread when the transport starts and after every loop end; an empty
        function removes it. Whoever sets it empties it before going away. */
    virtual void setLoopCallback (std::function<void()> callback) = 0;
    /** Takes the MIDI mapping's lock. Where MIDI commands show on the editor's buttons, or null;
        the target must be removed before it goes. */
    virtual void setMidiFlashTarget (KVMidiFlashTarget* target) = 0;

    // Each an undo step, recorded also when nothing changes, except the switches and factors.
    // "Selected tracks" are all six while the active track is 0, else the active one.
    virtual void setDiceMode (KVDiceMode mode) = 0;
    /** Clears every step lock and the slice locks of the selected tracks. */
    virtual void resetLocks() = 0;
    /** The pattern, the tracks and the dice settings back to their defaults. */
    virtual void resetPatternAndDice() = 0;
    virtual void setDisintegrationActive (bool on) = 0;
    /** Factors outside 1-16 change nothing. */
    virtual void setDisintegrationFactor (uint8_t loops) = 0;
    /** The infinity of the active unit: the sequence's while it is the sequencer, otherwise the
        selected tracks'. */
    virtual void setInfinityActive (bool on) = 0;
    /** As setInfinityActive; the loop counters stay. Factors outside 1-16 change nothing. */
    virtual void setInfinityFactor (uint8_t loops) = 0;
    /** Dices one unit now: the pattern for the sequencer (whatever its dice switch says), else the
        unit's slices in the selected tracks whose dice track is not locked. */
    virtual void diceUnit (KVUnitType unit) = 0;
    /** In lock mode clears the unit's locks (step locks for the sequencer), otherwise resets it
        (clears the pattern for the sequencer) in the selected tracks. */
    virtual void resetUnit (KVUnitType unit) = 0;
    /** Whether the global dice includes `unit`: the sequence switch for the sequencer, else the
        unit's switch in the selected dice tracks. Nothing is recorded when none changes. */
    virtual void setUnitDiceActive (KVUnitType unit, bool on) = 0;
    // ---- Track grid: slices, samples, range and zoom ----------------------------------------------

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

    /** The grid's zoom window: the zoom index, the first visible waveform point and the visible
        part of the loop as fractions. */
    struct GridView
    {
        int scale = 0;
        int firstPoint = 0;
        double start = 0.0;
        double end = 1.0;
    };

    /** Any thread but the render; takes no lock the render takes (reads the track's published
        copy); tracks 0-5. */
    virtual TrackSlices getTrackSlices (int track) const = 0;
    virtual GridView getGridView() const = 0;
    /** Message thread; takes no lock the render takes. The playback range, fractions of the loop. */
    virtual juce::Range<double> getPlaybackRange() const = 0;
    /** Any thread; takes no lock (a published copy). The cue flags: 0 all tracks, 1-6 one track. */
    virtual std::array<bool, 7> getCueFlags() const = 0;
    /** Lock-free. Whether dice lock mode is on (the grid then edits locks instead of values). */
    virtual bool isDiceLockMode() const = 0;
    /** Lock-free. Whether track `track`'s dice lock is on. */
    virtual bool isDiceTrackLocked (int track) const = 0;
    /** The full path of track `track`'s sample; empty while none is loaded. */
    virtual juce::String getSamplePath (int track) const = 0;
    /** The wildcard of the audio files the sample library accepts ("*.wav;*.aiff;..."). */
    virtual juce::String getAudioWildcard() const = 0;
    /** Lock-free. Level `level` (0-10) of track `track`'s waveform summary, or null while it is not
        complete. The summary is written on the message thread only; the pointer is good until the
        track's next `waveformUpdated`. */
    virtual const std::vector<float>* getWaveform (int track, int level) const = 0;

    /** Scrolls the zoom window to first visible point `point` (kept inside the waveform); not an
        undo step. */
    virtual void setGridStart (int point) = 0;

    /** Undo step. Slice `slice` (0-63) of unit `unit` (0-4) of `track` to `value` (kept in the
        unit's range); sends no notice: the editing panel repaints. */
    virtual void setSlice (uint8_t track, KVUnitType unit, uint8_t slice, int value) = 0;
    /** Undo step. Exchanges the re-arrange targets of slices `a` and `b` in one write on the
        render between blocks; no notice. */
    virtual void swapSliceTargets (uint8_t track, uint8_t a, uint8_t b) = 0;
    /** Undo step. Every slice of the unit in one track back to its default, locks kept (whatever
        the lock mode); notifies `unitUpdated`. resetUnit (unit) acts on the selected tracks. */
    virtual void resetTrackUnit (uint8_t track, KVUnitType unit) = 0;
    /** Undo step. No notice. */
    virtual void setSliceLocked (uint8_t track, KVUnitType unit, uint8_t slice, bool locked) = 0;
    /** Undo step. Clears every slice lock of the unit; notifies `unitUpdated`. */
    virtual void resetLockedSlices (uint8_t track, KVUnitType unit) = 0;
    /** Undo step. The slice offset, wrapped into the track's offset range. */
    virtual void setOffset (uint8_t track, int16_t offset) = 0;
    /** Undo step; runs at the render's next block while it plays. The playback range, written without a `rangeChanged`
        notice (the range bar is its only follower and shows it already). */
    virtual void setPlaybackRange (juce::Range<double> range) = 0;
    /** Undo step. Unloads the sample, resets the track and clears its pattern row. */
    virtual void clearTrack (uint8_t track) = 0;
    /** Undo step. The slice dice of one track; a dice-locked track keeps its slices. */
    virtual void randomizeTrack (uint8_t track) = 0;
    /** Undo step. */
    virtual void setDiceTrackLocked (uint8_t track, bool locked) = 0;
    // loadSamples and loadRandomSample (drops on a lane or a track row) are with the library's
    // sample loads below.
    /** Undo step. Another file of the folder of `track`'s sample: `step` places on (wrapping), or a
        random one for step 0. Loads in the background. */
    virtual void loadSiblingSample (uint8_t track, int step) = 0;
    // ---- Performance keys, snapshots and export ---------------------------------------------------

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
    /** What a default export file name is for. */
    enum class ExportKind
    {
        loop,     ///< the audio export
        sequence, ///< the MIDI export of all tracks
        pattern   ///< the MIDI export of one track
    };

    /** Any thread; lock-free (the keys' drawing reads it). */
    virtual PerformanceState getPerformanceState() const = 0;
    /** Any thread but the render; takes no lock a block or a command takes (reads published copies). */
    virtual PerformanceFlags getPerformanceFlags() const = 0;
    /** Any thread; lock-free. A source's press (`down`) or release of performance key 0-47; the
        audio callback applies it (or, while no block runs, a timer). */
    virtual void playPerformanceKey (int key, bool down) = 0;
    virtual void setApplyEffectsInCueMode (bool apply) = 0;
    /** Takes the callback lock. */
    virtual void setHoldCue (bool on) = 0;
    virtual void setHoldSolo (bool on) = 0;
    virtual void setHoldSnapshot (bool on) = 0;
    virtual void setSnapshotAction (KVSnapshotAction action) = 0;
    virtual void setQuantMode (bool on) = 0;
    /** Every unlocked slot receives a generated remix. */
    virtual void generateSnapshots() = 0;
    virtual void saveSnapshot (uint8_t slot) = 0;
    virtual void moveSnapshot (uint8_t from, uint8_t to) = 0;
    virtual void clearSnapshot (uint8_t slot) = 0;
    virtual void clearAllSnapshots() = 0;
    /** Takes the callback lock. Sets a slot's lock; no notice, no undo step. */
    virtual void setSnapshotLocked (uint8_t slot, bool locked) = 0;

    /** The sample library's "Exported Loops" folder. */
    virtual juce::File getExportedLoopsFolder() const = 0;
    /** Any thread. A free file in `folder` named after `kind` and `when`; a name taken by an earlier
        export gets " (2)", " (3)" ... */
    virtual juce::File createExportFile (const juce::File& folder, ExportKind kind, juce::Time when) const = 0;
    /** Starts rendering `which` (the mixed loop, or one track) into `file`, stopping a render that runs;
        false when it could not start. `onFinished` runs on the message thread once the file is
        complete. */
    virtual bool exportAudioFile (KVExportTarget which, const juce::File& file, std::function<void()> onFinished) = 0;
    /** Stops a render and removes its file; the render-stopped callback follows. */
    virtual void cancelAudioExport() = 0;
    /** Whether a render exists (runs, or awaits its completion). */
    virtual bool isExporting() const = 0;
    /** The render's progress 0-1; 0 while none exists. */
    virtual float getExportProgress() const = 0;
    /** Takes the callback and sequencer locks. Writes `which` (every track's steps, or one track's
        slices) as a MIDI file. */
    virtual bool exportMidiSequence (KVExportTarget which, const juce::File& file) = 0;
    virtual uint8_t getExportRootNote() const = 0;
    /** A plain write: no notice, no undo step. */
    virtual void setExportRootNote (uint8_t note) = 0;
    /** The export page's two callbacks (empty functions remove them): a new root note to show, and
        a render cancelled or failed. */
    virtual void setExportCallbacks (std::function<void (uint8_t)> rootNoteChanged,
                                     std::function<void()> renderStopped) = 0;
    /** The export page opened (the first export's memory is readied) or closed (what exports keep
        is given back once no render runs). */
    virtual void setExportPageOpen (bool open) = 0;
    // ---- The MIDI settings: the settings page and the MIDI-learn overlay ---------------------------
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
    virtual MidiSettings getMidiSettings() const = 0;
    /** The input devices the last poll found, each with whether it is listened to. */
    virtual std::vector<MidiInputDevice> getMidiInputDevices() const = 0;
    /** Takes the MIDI lock; channels past 16 are 16. The channel callback follows a change. */
    virtual void setMidiMappingChannel (uint8_t channel) = 0;
    /** Takes the MIDI lock; zones 0-3, channels past 16 are 16. */
    virtual void setMidiZoneChannel (uint8_t zone, uint8_t channel) = 0;
    /** Takes the MIDI lock; octaves past maxZoneOctave are limited to it. The zone callback follows. */
    virtual void setMidiZoneOctaves (const std::array<uint8_t, 4>& octaves) = 0;
    /** No lock: the audio thread reads the flag as an atomic. */
    virtual void setMidiHostInput (bool on) = 0;
    /** Opens or closes an input device; one that cannot open stays closed. */
    virtual void setMidiInputDeviceEnabled (const juce::String& identifier, bool enabled) = 0;
    /** The settings page's callbacks (empty functions remove them): the mapping channel changed,
        the zones changed, the device list changed. The first two run under the MIDI lock. */
    virtual void setMidiSettingsCallbacks (std::function<void()> channelChanged, std::function<void()> zonesChanged,
                                           std::function<void()> inputsChanged) = 0;

    /** Takes the mapping lock briefly. Every command's assignment. */
    virtual MidiControllers getMidiControllers() const = 0;
    /** Take the mapping lock. A number another command holds is taken from it; 255 clears. */
    virtual void setMidiControllerCC (uint16_t index, uint8_t cc) = 0;
    virtual void setMidiControllerNote (uint16_t index, uint8_t note) = 0;
    virtual void setMidiControllerMode (uint16_t index, bool ccMode) = 0;
    /** Takes the mapping lock. The command unassigned, in controller mode; notifies even unchanged. */
    virtual void resetMidiController (uint16_t index) = 0;
    /** Takes the mapping lock. Every command unassigned; one midiMappingUpdated follows. */
    virtual void resetMidiMapping() = 0;
    /** Takes the mapping lock briefly. The command being learnt, or -1. */
    virtual int getMidiLearnIndex() const = 0;
    /** Takes the mapping lock. -1 (or any index outside the table) stops learning. */
    virtual void setMidiLearnIndex (int index) = 0;
    /** Writes the MIDI settings to the defaults file (through a temporary file). */
    virtual void saveMidiDefaults() = 0;
    // ---- The library page -------------------------------------------------------------------------
    // What the library browser reads and edits of the preset and sample libraries, its packs, its
    // sample lanes and the preview player. Packs are named by their index in the library's order.

    /** A pack as its header shows it; with index -1 the image waiting for a new pack. */
    struct PackDetails
    {
        juce::String name, author, description;
        juce::Image image;
    };

    /** The sample library's folders as the browser lists them. */
    struct SampleFolders
    {
        juce::File factorySamples;                    ///< may be missing
        juce::File importedSamples;                   ///< the root's "Imported Samples"
        std::vector<juce::File> custom;               ///< the custom folders in the library's order
        KVSampleFolder folder = KVSampleFolder::user; ///< browsed
        juce::File browsed;                           ///< the browsed folder (factory, imported and custom)
        juce::String audioWildcard;                   ///< "*.wav;*.aif;..." of every readable audio format
    };

    /** Rereads the preset library's file and user folder. */
    virtual void refreshPresetLibrary() = 0;
    /** Rereads the sample library's file. */
    virtual void refreshSampleLibrary() = 0;
    /** The loaded preset's three genre tags. */
    virtual std::array<uint8_t, 3> getLoadedPresetTags() const = 0;
    /** The pack named by a pack preset's identifier, or -1. */
    virtual short getPackWithImportedPreset (const juce::String& id) const = 0;
    /** The details of pack `pack`; -1 gives only the waiting image; empty past the list. */
    virtual PackDetails getPackDetails (short pack) const = 0;
    /** Browses a preset folder (and pack); always announces presetsFolderChanged. */
    virtual void setPresetBrowserFolder (KVPresetFolder folder, short pack) = 0;
    /** Writes the current state as preset `id` (origin letter included); false when refused or not
        written. Not an undo step. */
    virtual bool savePreset (const juce::String& id, const std::array<uint8_t, 3>& tags) = 0;
    /** Makes a pack with the waiting image and browses it; its index, or -1 (a name taken is
        reported). The waiting image is then cleared. */
    virtual short createPack (const juce::String& name, const juce::String& author,
                              const juce::String& description) = 0;
    /** Renames a pack to the trimmed text (a name taken is reported); the pack's name afterwards. */
    virtual juce::String renamePack (short pack, const juce::String& typed) = 0;
    virtual void setPackAuthor (short pack, const juce::String& author) = 0;
    virtual void setPackDescription (short pack, const juce::String& description) = 0;
    /** Gives pack `pack` (-1: the waiting image) the picture of `file`, made in the background;
        an empty file clears it at once. packImageUpdated follows. */
    virtual void setPackImage (short pack, const juce::File& file) = 0;
    /** Moves factory and user presets into a pack, out of every other pack. */
    virtual void addPresetsToPack (short pack, const juce::StringArray& ids) = 0;
    /** Asks whether to remove a pack; the answer acts on that pack wherever it has moved, and
        presetsFolderChanged follows a removal. */
    virtual void askToRemovePack (short pack) = 0;
    /** Writes a pack's archive to `target` in the background; a failure is reported. */
    virtual void exportPack (short pack, const juce::File& target) = 0;

    virtual SampleFolders getSampleFolders() const = 0;
    /** Browses a sample folder; always announces samplesFolderChanged. */
    virtual void setSampleBrowserFolder (KVSampleFolder folder, const juce::File& browsed) = 0;
    /** Takes a custom folder off the list (its files stay); the browser moves to User Samples. */
    virtual void removeSampleDirectory (const juce::File& folder) = 0;
    /** Track `track`'s sample file; empty while none is loaded. */
    virtual juce::File getSampleFile (int track) const = 0;
    /** Whether track `track`'s dice leave its sample (sample lock), or leave the track (lock). */
    virtual bool isSampleLocked (int track) const = 0;
    /** Sets the sample lock without a notice; not an undo step. */
    virtual void setSampleLocked (uint8_t track, bool locked) = 0;
    /** Plays `file` on the preview player (a missing file plays nothing); stop ends any preview. */
    virtual void previewSample (const juce::File& file) = 0;
    virtual void stopSamplePreview() = 0;

    /** Each one undo step (the loads finish in the background). A folder or a missing file loads
        nothing. */
    virtual void loadSample (uint8_t track, const juce::File& file) = 0;
    /** Takes the sequencer lock. Dropped files into consecutive tracks from `firstTrack`: path i
        loads into track (firstTrack + i) mod 6. An empty list records no step. */
    virtual void loadSamples (uint8_t firstTrack, const juce::StringArray& paths) = 0;
    /** Takes the sequencer lock. A random audio file directly inside `folder`. */
    virtual void loadRandomSample (uint8_t track, const juce::File& folder) = 0;
    /** Nothing (and no step) while the track has no sample. */
    virtual void randomSiblingSample (uint8_t track) = 0;
    /** Unloads the track's sample; its settings and pattern stay. Nothing while none is loaded. */
    virtual void clearSample (uint8_t track) = 0;
    /** One undo step (also when nothing changes): a random sibling sample for every loaded track
        whose dice are not locked; returns which tracks were diced. */
    virtual std::array<bool, 6> randomizeAllSamples() = 0;

    // ---- The unit bars: the slice units' dice settings, the sequence dice, density and pitch ------
    // "Selected tracks" are all six while the active track is 0, else the active one. Each command
    // is one undo step (or joins the open gesture's), recorded only when something changes.

    /** One slice unit's dice settings in one dice track. */
    struct UnitDice
    {
        bool fixed = false;
        int value = 0;
        juce::Range<int> range, limits;
    };

    /** Takes no lock; tracks 0-5, units 0-4. */
    virtual UnitDice getUnitDice (int track, KVUnitType unit) const = 0;
    /** Takes no lock; tracks 0-5. The slices the Density dice gives a value to. */
    virtual uint8_t getDensitySlices (int track) const = 0;
    /** Takes the dice lock. From 0 to the largest slice count of the six tracks. */
    virtual juce::Range<int> getFlexibleLimits() const = 0;
    /** Takes the dice lock. The random range of Re-arrange (unit 0) or of every other unit. */
    virtual juce::Range<int> getGlobalRange (KVUnitType unit) const = 0;
    /** Takes no lock. The sequence dice's complexity (0-2) and anchor track (0 none, 1-6). */
    virtual KVDiceSequenceMode getSequenceMode() const = 0;
    virtual uint8_t getSequenceAnchorTrack() const = 0;

    virtual void setSequenceMode (KVDiceSequenceMode mode) = 0;
    /** Stored without a notice: the anchor's own stepper shows it already. */
    virtual void setSequenceAnchorTrack (uint8_t track) = 0;
    /** Dice with the fixed value (true) or within the range, in the selected dice tracks. */
    virtual void setUnitDiceFixed (KVUnitType unit, bool fixed) = 0;
    /** A track whose limits exclude `value` keeps its own. */
    virtual void setUnitDiceValue (KVUnitType unit, int value) = 0;
    /** The range's start (`setUnitDiceRangeMin`) or end; the other end follows where it must.
        Re-arrange and Reverse with all tracks selected set the global range within the flexible
        limits and copy it to every track whose limits allow. */
    virtual void setUnitDiceRangeMin (KVUnitType unit, int start) = 0;
    virtual void setUnitDiceRangeMax (KVUnitType unit, int end) = 0;
    /** A track whose Re-arrange limits exclude `count` keeps its own. */
    virtual void setDensitySlices (uint8_t count) = 0;
    /** Sets the scale (1-67) and moves the unlocked slice pitches onto it. */
    virtual void setPitchScale (uint16_t scaleId) = 0;
    /** Moves every unlocked slice pitch of the selected tracks onto the track's scale. */
    virtual void fitToScale() = 0;
    /** Called on the message thread with track `track`'s new scale id whenever it changes (MIDI,
        loading, undo included); an empty function removes it. Whoever sets it empties it before
        going away. Tracks 0-5. */
    virtual void setPitchScaleCallback (int track, std::function<void (uint16_t)> callback) = 0;

    // ---- The library's preset and sample lists ---------------------------------------------------
    // None of these is an undo step.

    /** The preset a list row opened last: its six samples (empty where none) and three tags. */
    struct PreloadedPreset
    {
        juce::String id;
        std::array<juce::File, 6> samples{};
        std::array<uint8_t, 3> tags{};
    };

    /** Reads the three genre tags of preset `id`'s file; false when it is missing or not a preset. */
    virtual bool readPresetTags (const juce::String& id, std::array<uint8_t, 3>& tags) const = 0;
    /** Reads preset `id`'s samples and tags into the preloaded preset; an unreadable file is
        reported (popup 6) and leaves it. preloadedPresetUpdated follows a read. */
    virtual void preloadPreset (const juce::String& id) = 0;
    virtual PreloadedPreset getPreloadedPreset() const = 0;
    /** Marks or unmarks a favourite; favoritePresetsUpdated and a save follow only a change. */
    virtual void setPresetFavourite (const juce::String& id, bool favourite) = 0;
    /** Renames a user or pack preset to the trimmed `typed` name; false (and nothing changes) for
        a blank or unchanged name, or when refused, which is reported (popups 7 and 8). */
    virtual bool renamePreset (const juce::String& id, const juce::String& typed) = 0;
    /** Rewrites the tags in the preset's file through a temporary file; false when it could not. */
    virtual bool setPresetTags (const juce::String& id, const std::array<uint8_t, 3>& tags) = 0;
    /** Deletes a preset's file and drops it from every set; saves the library. False when its
        file could not be deleted. */
    virtual bool removePreset (const juce::String& id) = 0;
    /** Takes presets out of pack `pack`: factory and user presets at once, a pack's own preset
        after a confirmation; saves. `removed` runs on the message thread after each confirmed
        deletion (the answer may come after the caller has gone: guard what it touches). */
    virtual void takePresetsOutOfPack (short pack, const juce::StringArray& ids, std::function<void()> removed) = 0;
    /** The sample library's favourites and user samples, each in natural order of paths. */
    virtual std::vector<juce::File> getFavouriteSamples() const = 0;
    virtual std::vector<juce::File> getUserSamples() const = 0;
    /** favoriteSamplesUpdated and a save follow only a change. */
    virtual void setSampleFavourite (const juce::File& file, bool favourite) = 0;
    /** Forgets a user sample (the file stays); userSamplesUpdated follows. */
    virtual void removeFromUserSamples (const juce::File& file) = 0;
    /** Deletes a file of "Exported Loops"; exportedSamplesUpdated follows. */
    virtual void removeExportedSample (const juce::File& file) = 0;

    // ---- Notices (registration on the message thread; remove before the listener goes) ----------

    virtual void addListener (KVStateListener*) = 0;
    virtual void removeListener (KVStateListener*) = 0;
    virtual void addListener (KVManagerListener*) = 0;
    virtual void removeListener (KVManagerListener*) = 0;
    virtual void addListener (KVPlayheadListener*) = 0;
    virtual void removeListener (KVPlayheadListener*) = 0;
    virtual void addListener (KVSequencerListener*) = 0;
    virtual void removeListener (KVSequencerListener*) = 0;
    virtual void addListener (KVDiceListener*) = 0;
    virtual void removeListener (KVDiceListener*) = 0;
    virtual void addListener (KVActionListener*) = 0;
    virtual void removeListener (KVActionListener*) = 0;
    virtual void addListener (KVPerformanceListener*) = 0;
    virtual void removeListener (KVPerformanceListener*) = 0;
    virtual void addListener (KVPresetLibraryListener*) = 0;
    virtual void removeListener (KVPresetLibraryListener*) = 0;
    virtual void addListener (KVSampleLibraryListener*) = 0;
    virtual void removeListener (KVSampleLibraryListener*) = 0;
    virtual void addListener (KVMidiMappingListener*) = 0;
    virtual void removeListener (KVMidiMappingListener*) = 0;
    /** Per-track notices, tracks 0-5. */
    virtual void addListener (int track, KVTrackListener*) = 0;
    virtual void removeListener (int track, KVTrackListener*) = 0;
    virtual void addListener (int track, KVAudioFileListener*) = 0;
    virtual void removeListener (int track, KVAudioFileListener*) = 0;
    virtual void addListener (int track, KVDiceTrackListener*) = 0;
    virtual void removeListener (int track, KVDiceTrackListener*) = 0;
    /** A slice unit of a track: units 0-4 (Re-arrange to Pitch). */
    virtual void addListener (int track, KVUnitType unit, KVUnitListener*) = 0;
    virtual void removeListener (int track, KVUnitType unit, KVUnitListener*) = 0;

    /** Whether a replacement of the whole state is under way: per-value notices arriving now are
        part of it, and `stateReplaced` follows. */
    virtual bool isReplacingState() const = 0;

    // ---- Editor opening ---------------------------------------------------------------------------

    /** Message thread; called by the editor before it reads anything. A first start's default
        preset, which waits until the instance is used, loads now. */
    virtual void editorOpening() = 0;

protected:
    /** Opens a gesture and returns its token. */
    virtual uint64_t openGesture() = 0;
    /** Closes the gesture of `token`; an unknown or closed token does nothing. */
    virtual void closeGesture (uint64_t token) = 0;

private:
    uint64_t widgetBracket = 0; // the token of a common-kit widget's open bracket; 0 none
};
