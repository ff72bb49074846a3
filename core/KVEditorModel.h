#pragma once

#include "shared/KVDisplayState.h"
#include "shared/KVModelListeners.h"
#include "shared/KVTypes.h"
#include "shared/KVUndoSteps.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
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
        KVQuantization quantization = 3;
    };

    /** One track's settings. */
    struct TrackSettings
    {
        KVSlicerMode slicerMode = 7;
        int sliceCount = 16;
        KVTrackFactor trackFactor = 2;
        KVPitchMode pitchMode = 0;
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
        KVUnitType activeUnit = -1; // -1 the sequencer unit, 0-4 Re-arrange to Pitch
        uint8_t activeTrack = 0;    // 0 all tracks, 1-6 one track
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
        std::vector<PresetPack> packs; // in the library's pack order
        uint8_t folder = 1;            // browsed: 0 all, 1 factory, 2 user, 3 favourites, 4 one pack
        int16_t pack = -1;             // the browsed pack's index, -1 none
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

    /** Takes the callback lock briefly. */
    virtual Transport getTransport() const = 0;
    /** Takes the sequencer lock briefly. The pattern, [step][track]. */
    virtual Steps getPattern() const = 0;
    /** Takes the sequencer lock briefly. The step locks, [step][track]. */
    virtual Steps getLockedSteps() const = 0;
    /** Takes the sequencer lock briefly. */
    virtual SequencerSettings getSequencerSettings() const = 0;
    /** Takes track `track`'s lock briefly; tracks 0-5. */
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

    /** A tempo that is not finite and positive changes nothing. */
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
        juce::File factorySamples;      ///< may be missing
        juce::File importedSamples;     ///< the root's "Imported Samples"
        std::vector<juce::File> custom; ///< the custom folders in the library's order
        uint8_t folder = 2; ///< browsed: 0 all, 1 factory, 2 user, 3 favourites, 4 imported, 5 exported, 6 custom
        juce::File browsed; ///< the browsed folder (folders 1, 4 and 6)
        juce::String audioWildcard; ///< "*.wav;*.aif;..." of every readable audio format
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
    virtual void setPresetBrowserFolder (uint8_t folder, short pack) = 0;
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
    virtual void setSampleBrowserFolder (uint8_t folder, const juce::File& browsed) = 0;
    /** Takes a custom folder off the list (its files stay); the browser moves to User Samples. */
    virtual void removeSampleDirectory (const juce::File& folder) = 0;
    /** Track `track`'s sample file; empty while none is loaded. */
    virtual juce::File getSampleFile (int track) const = 0;
    /** Whether track `track`'s dice leave its sample (sample lock), or leave the track (lock). */
    virtual bool isSampleLocked (int track) const = 0;
    virtual bool isTrackDiceLocked (int track) const = 0;
    /** Sets the sample lock without a notice; not an undo step. */
    virtual void setSampleLocked (uint8_t track, bool locked) = 0;
    /** Plays `file` on the preview player (a missing file plays nothing); stop ends any preview. */
    virtual void previewSample (const juce::File& file) = 0;
    virtual void stopSamplePreview() = 0;

    /** Each one undo step (the loads finish in the background). `manual` marks a file the user
        chose in a dialog. A folder or a missing file loads nothing. */
    virtual void loadSample (uint8_t track, const juce::File& file, bool manual) = 0;
    /** Dropped files into consecutive tracks from `firstTrack`, wrapping after the sixth. */
    virtual void loadSamples (uint8_t firstTrack, const juce::StringArray& paths) = 0;
    /** A random audio file directly inside `folder`. */
    virtual void loadRandomSample (uint8_t track, const juce::File& folder) = 0;
    /** Nothing (and no step) while the track has no sample. */
    virtual void randomSiblingSample (uint8_t track) = 0;
    virtual void loadSiblingSample (uint8_t track, int step) = 0;
    /** Unloads the track's sample; its settings and pattern stay. Nothing while none is loaded. */
    virtual void clearSample (uint8_t track) = 0;
    /** One undo step (also when nothing changes): a random sibling sample for every loaded track
        whose dice are not locked; returns which tracks were diced. */
    virtual std::array<bool, 6> randomizeAllSamples() = 0;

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

protected:
    /** Opens a gesture and returns its token. */
    virtual uint64_t openGesture() = 0;
    /** Closes the gesture of `token`; an unknown or closed token does nothing. */
    virtual void closeGesture (uint64_t token) = 0;

private:
    uint64_t widgetBracket = 0; // the token of a common-kit widget's open bracket; 0 none
};
