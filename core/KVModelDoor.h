/*
 * Declares the object through which the editor reads and changes the model, with the little state
 * it keeps for itself. Settings are not stored here; calls are passed on through the one KVManager
 * reference. What is stored is the list of open gestures with its token counter, which together
 * decide how edits are grouped into undo steps, and an image waiting for a new pack. A caller
 * opens a gesture, sends its commands and closes the gesture again, while listeners are attached
 * through overloads told apart by the listener's type.
 */
#pragma once

#include "core/KVEditorModel.h"
#include "library/KVPresetManager.h"

#include <vector>

// These are used here only by reference or pointer, so a declaration is enough. A source file that
// calls into them needs their full headers.
class KVManager;
class KVBaseUnit;
class KVTrack;

/**
    The model's side of the editor's door: each command is the model call the panels would make,
    bracketed as the undo history wants it; reads copy values under the lock that guards them.
    One per plug-in instance, owned by the processor; it outlives every editor.

    Message thread, apart from `readDisplay` (any thread but the audio thread).
*/
class KVModelDoor final : public KVEditorModel
{
public:
    // Keeps a reference and takes no ownership, so the manager must be built before this object
    // and destroyed after it.
    explicit KVModelDoor (KVManager& manager);
    ~KVModelDoor() override;

    void endAllGestures() override;
    // True as soon as a gesture is opened, even before its first edit, so it does not tell whether
    // an undo step exists yet.
    bool isGestureOpen() const override { return !openGestures.empty(); }
    // Goes straight to the history without a look at the open gestures; a caller that cares
    // whether one is running has to ask isGestureOpen().
    void undo() override;
    void redo() override;
    bool canUndo() const override;
    bool canRedo() const override;

    KVDisplayState readDisplay() const override;

    Transport getTransport() const override;
    // Indexed by step 0-15, then by track 0-5. The same layout is used for the locked steps, so
    // the two can be walked together.
    Steps getPattern() const override;
    Steps getLockedSteps() const override;
    SequencerSettings getSequencerSettings() const override;
    // Answers for any index by clamping it to 0-5. getDiceTrackSettings() hands its index on as
    // given, so its callers have to keep to the range themselves.
    TrackSettings getTrackSettings (int track) const override;
    // Empty when the track has no file loaded.
    juce::String getSampleName (int track) const override;
    EditorState getEditorState() const override;
    juce::String getLoadedPreset() const override;
    juce::String getPreviewedPreset() const override;
    // Builds new arrays from all the ids on each call, so a caller that needs several entries
    // should hold on to one result. A pack's position in the list is its index, and missing packs
    // stay in as blank entries.
    PresetFolders getPresetFolders() const override;
    // A reference to an object the manager provides; the caller does not own it.
    KVPopupService& getPopups() override;

    // The commands from here to releasePerformanceKeys() are passed on without edit(), so the door
    // opens no undo step for them and an open gesture does not group them.
    void setPlaying (bool playing) override;
    void setSyncToHost (bool sync) override;
    void setPerformanceMode (bool on) override;
    void setActiveUnit (KVUnitType unit) override;
    // The number counts differently from the track index used by the setters below: 0 means all
    // tracks, and 1 to 6 mean track index 0 to 5.
    void setActiveTrack (uint8_t track) override;
    void setSnapRangeToGrid (bool on) override;
    void setScale (int index, double anchor) override;
    void setEditorHeight (int height, bool notify) override;
    void previewPreset (const juce::String& id) override;
    void loadPreset (const juce::String& id) override;
    // Its counterpart below takes no key and resets all notes, so two keys pressed through here
    // are let go together.
    void pressPerformanceKey (int key) override;
    void releasePerformanceKeys() override;

    // From here to randomize() the commands run inside edit(): alone each is a step, in a gesture
    // they join its step. Where there is a current value, it is compared first and an equal one
    // returns early.
    void setTempo (double bpm) override;
    void setQuantization (KVQuantization q) override;
    // The track must be 0-5 and the step 0-15; anything beyond returns without a change or an
    // error.
    void setTrackActiveOnStep (uint8_t track, uint8_t step, bool active) override;
    void setStepLocked (uint8_t track, uint8_t step, bool locked) override;
    void shift (int8_t direction) override;
    void setPolyMode (bool poly) override;
    void setSmooth (uint8_t amount) override;
    void setMasterVolume (uint8_t volume) override;
    void resetMixer() override;
    // From here to setPitchMode() a track above 5 is ignored. The getters clamp instead, so a
    // value read with a bad index cannot be written back with it.
    void setVolume (uint8_t track, uint8_t volume) override;
    void setPan (uint8_t track, int8_t pan) override;
    void setSolo (uint8_t track, bool on) override;
    void setMute (uint8_t track, bool on) override;
    void setPitchSemitones (uint8_t track, int8_t semitones) override;
    void setTrackFactor (uint8_t track, KVTrackFactor factor) override;
    void setSlicerMode (uint8_t track, KVSlicerMode mode) override;
    void setTrimmed (uint8_t track, bool on) override;
    void setPitchMode (uint8_t track, KVPitchMode mode) override;
    void randomize() override;

    // The control panel's commands.
    DiceSettings getDiceSettings() const override;
    DiceTrackSettings getDiceTrackSettings (int track) const override;
    // While this is on, resetUnit() clears locks instead of resetting the unit itself.
    void setLockMode (bool on) override;
    void setMomentaryDiceDown (bool down) override;
    // Taken by value and moved on to the sequencer. Whatever the callback captures by reference
    // has to live for as long as it stays set there.
    void setLoopCallback (std::function<void()> callback) override;
    void setMidiFlashTarget (KVMidiFlashTarget* target) override;
    void setDiceMode (KVDiceMode mode) override;
    // The track selection limits the slice locks only; the step locks are cleared through the
    // sequencer without regard to it.
    void resetLocks() override;
    void resetPatternAndDice() override;
    void setDisintegrationActive (bool on) override;
    // Takes 1 to 16 loops. Other counts are ignored, and so is the count already set.
    void setDisintegrationFactor (uint8_t loops) override;
    // The target depends on the manager's state: the sequence's own flag when the sequencer is the
    // active unit, otherwise the flag of each selected track. Active unit and track must therefore
    // be right before the call. setInfinityFactor() follows the same rule.
    void setInfinityActive (bool on) override;
    void setInfinityFactor (uint8_t loops) override;
    // Passes over dice tracks that are locked. resetUnit() does not: with track index 2 locked, a
    // dice leaves its unit alone, while a reset still reaches it.
    void diceUnit (KVUnitType unit) override;
    void resetUnit (KVUnitType unit) override;
    // The sequencer has one flag for the whole sequence; a slice unit has one on each dice track,
    // set for the selected tracks. Other units are ignored.
    void setUnitDiceActive (KVUnitType unit, bool on) override;
    TrackSlices getTrackSlices (int track) const override;
    GridView getGridView() const override;
    juce::Range<double> getPlaybackRange() const override;
    std::array<bool, 7> getCueFlags() const override;
    bool isDiceLockMode() const override;
    bool isDiceTrackLocked (int track) const override;
    juce::String getSamplePath (int track) const override;
    juce::String getAudioWildcard() const override;
    // Gives an address and not a copy such as getPattern() returns, so it is usable only while the
    // vector behind it stays alive.
    const std::vector<float>* getWaveform (int track, int level) const override;
    void setGridStart (int point) override;
    void setSlice (uint8_t track, KVUnitType unit, uint8_t slice, int value) override;
    void swapSliceTargets (uint8_t track, uint8_t a, uint8_t b) override;
    void resetTrackUnit (uint8_t track, KVUnitType unit) override;
    void setSliceLocked (uint8_t track, KVUnitType unit, uint8_t slice, bool locked) override;
    void resetLockedSlices (uint8_t track, KVUnitType unit) override;
    void setOffset (uint8_t track, int16_t offset) override;
    void setPlaybackRange (juce::Range<double> range) override;
    void clearTrack (uint8_t track) override;
    void randomizeTrack (uint8_t track) override;
    void setDiceTrackLocked (uint8_t track, bool locked) override;
    void loadSiblingSample (uint8_t track, int step) override;
    PerformanceState getPerformanceState() const override;
    PerformanceFlags getPerformanceFlags() const override;
    void playPerformanceKey (int key, bool down) override;
    void setApplyEffectsInCueMode (bool apply) override;
    void setHoldCue (bool on) override;
    void setHoldSolo (bool on) override;
    void setHoldSnapshot (bool on) override;
    void setSnapshotAction (KVSnapshotAction action) override;
    void setQuantMode (bool on) override;
    void generateSnapshots() override;
    void saveSnapshot (uint8_t slot) override;
    void moveSnapshot (uint8_t from, uint8_t to) override;
    void clearSnapshot (uint8_t slot) override;
    void clearAllSnapshots() override;
    void setSnapshotLocked (uint8_t slot, bool locked) override;
    juce::File getExportedLoopsFolder() const override;
    juce::File createExportFile (const juce::File& folder, ExportKind kind, juce::Time when) const override;
    // The callback is taken by value, but what it captures by reference or pointer must still
    // exist when it is called.
    bool exportAudioFile (KVExportTarget which, const juce::File& file, std::function<void()> onFinished) override;
    void cancelAudioExport() override;
    bool isExporting() const override;
    float getExportProgress() const override;
    bool exportMidiSequence (KVExportTarget which, const juce::File& file) override;
    uint8_t getExportRootNote() const override;
    void setExportRootNote (uint8_t note) override;
    void setExportPageOpen (bool open) override;
    void setExportCallbacks (std::function<void (uint8_t)> rootNoteChanged,
                             std::function<void()> renderStopped) override;
    // The MIDI settings (KVModelDoorMidi.cpp)
    MidiSettings getMidiSettings() const override;
    std::vector<MidiInputDevice> getMidiInputDevices() const override;
    void setMidiMappingChannel (uint8_t channel) override;
    void setMidiZoneChannel (uint8_t zone, uint8_t channel) override;
    // The array has a fixed size of four, so a caller that wants to change one entry has to fill
    // in the other three as well.
    void setMidiZoneOctaves (const std::array<uint8_t, 4>& octaves) override;
    void setMidiHostInput (bool on) override;
    void setMidiInputDeviceEnabled (const juce::String& identifier, bool enabled) override;
    void setMidiSettingsCallbacks (std::function<void()> channelChanged, std::function<void()> zonesChanged,
                                   std::function<void()> inputsChanged) override;
    MidiControllers getMidiControllers() const override;
    void setMidiControllerCC (uint16_t index, uint8_t cc) override;
    void setMidiControllerNote (uint16_t index, uint8_t note) override;
    void setMidiControllerMode (uint16_t index, bool ccMode) override;
    void resetMidiController (uint16_t index) override;
    void resetMidiMapping() override;
    // Signed, unlike the uint16_t index the controller commands take, so it can hold values that
    // are no controller index; check it before converting.
    int getMidiLearnIndex() const override;
    void setMidiLearnIndex (int index) override;
    void saveMidiDefaults() override;
    // The library page (KVModelDoorLibrary.cpp)
    void refreshPresetLibrary() override;
    void refreshSampleLibrary() override;
    std::array<uint8_t, 3> getLoadedPresetTags() const override;
    short getPackWithImportedPreset (const juce::String& id) const override;
    PackDetails getPackDetails (short pack) const override;
    void setPresetBrowserFolder (KVPresetFolder folder, short pack) override;
    bool savePreset (const juce::String& id, const std::array<uint8_t, 3>& tags) override;
    short createPack (const juce::String& name, const juce::String& author, const juce::String& description) override;
    juce::String renamePack (short pack, const juce::String& typed) override;
    void setPackAuthor (short pack, const juce::String& author) override;
    void setPackDescription (short pack, const juce::String& description) override;
    void setPackImage (short pack, const juce::File& file) override;
    void addPresetsToPack (short pack, const juce::StringArray& ids) override;
    void askToRemovePack (short pack) override;
    void exportPack (short pack, const juce::File& target) override;
    SampleFolders getSampleFolders() const override;
    void setSampleBrowserFolder (KVSampleFolder folder, const juce::File& browsed) override;
    void removeSampleDirectory (const juce::File& folder) override;
    juce::File getSampleFile (int track) const override;
    bool isSampleLocked (int track) const override;
    void setSampleLocked (uint8_t track, bool locked) override;
    void previewSample (const juce::File& file) override;
    void stopSamplePreview() override;
    void loadSample (uint8_t track, const juce::File& file) override;
    void loadSamples (uint8_t firstTrack, const juce::StringArray& paths) override;
    void loadRandomSample (uint8_t track, const juce::File& folder) override;
    void randomSiblingSample (uint8_t track) override;
    void clearSample (uint8_t track) override;
    std::array<bool, 6> randomizeAllSamples() override;

    // The unit bars (KVModelDoorUnitBars.cpp)
    UnitDice getUnitDice (int track, KVUnitType unit) const override;
    uint8_t getDensitySlices (int track) const override;
    // A juce::Range counts its start in and its end out when asked whether it contains a value: 0
    // to 4 contains 3 but not 4. The same holds for the global range below.
    juce::Range<int> getFlexibleLimits() const override;
    juce::Range<int> getGlobalRange (KVUnitType unit) const override;
    KVDiceSequenceMode getSequenceMode() const override;
    uint8_t getSequenceAnchorTrack() const override;
    void setSequenceMode (KVDiceSequenceMode mode) override;
    void setSequenceAnchorTrack (uint8_t track) override;
    void setUnitDiceFixed (KVUnitType unit, bool fixed) override;
    void setUnitDiceValue (KVUnitType unit, int value) override;
    void setUnitDiceRangeMin (KVUnitType unit, int start) override;
    void setUnitDiceRangeMax (KVUnitType unit, int end) override;
    void setDensitySlices (uint8_t count) override;
    void setPitchScale (uint16_t scaleId) override;
    void fitToScale() override;
    void setPitchScaleCallback (int track, std::function<void (uint16_t)> callback) override;

    // The library's lists (KVModelDoorLists.cpp)
    bool readPresetTags (const juce::String& id, std::array<uint8_t, 3>& tags) const override;
    void preloadPreset (const juce::String& id) override;
    PreloadedPreset getPreloadedPreset() const override;
    void setPresetFavourite (const juce::String& id, bool favourite) override;
    bool renamePreset (const juce::String& id, const juce::String& typed) override;
    bool setPresetTags (const juce::String& id, const std::array<uint8_t, 3>& tags) override;
    bool removePreset (const juce::String& id) override;
    // Returns nothing itself, so a caller that has to act on the removal does so through the
    // callback.
    void takePresetsOutOfPack (short pack, const juce::StringArray& ids, std::function<void()> removed) override;
    std::vector<juce::File> getFavouriteSamples() const override;
    std::vector<juce::File> getUserSamples() const override;
    void setSampleFavourite (const juce::File& file, bool favourite) override;
    void removeFromUserSamples (const juce::File& file) override;
    void removeExportedSample (const juce::File& file) override;

    // The overload is picked by the static type of the pointer. A class that derives from several
    // of these interfaces has to cast to the one it means, or the call is ambiguous, and it needs
    // one add and one remove for each interface.
    void addListener (KVStateListener*) override;
    void removeListener (KVStateListener*) override;
    void addListener (KVManagerListener*) override;
    void removeListener (KVManagerListener*) override;
    void addListener (KVPlayheadListener*) override;
    void removeListener (KVPlayheadListener*) override;
    void addListener (KVSequencerListener*) override;
    void removeListener (KVSequencerListener*) override;
    void addListener (KVDiceListener*) override;
    void removeListener (KVDiceListener*) override;
    void addListener (KVActionListener*) override;
    void removeListener (KVActionListener*) override;
    void addListener (KVPerformanceListener*) override;
    void removeListener (KVPerformanceListener*) override;
    void addListener (KVPresetLibraryListener*) override;
    void removeListener (KVPresetLibraryListener*) override;
    void addListener (KVSampleLibraryListener*) override;
    void removeListener (KVSampleLibraryListener*) override;
    void addListener (KVMidiMappingListener*) override;
    void removeListener (KVMidiMappingListener*) override;
    // Registers for one track only. Outside 0-5 nothing is registered and nothing is reported, so
    // a wrong index shows only as missing notices.
    void addListener (int track, KVTrackListener*) override;
    void removeListener (int track, KVTrackListener*) override;
    void addListener (int track, KVAudioFileListener*) override;
    void removeListener (int track, KVAudioFileListener*) override;
    void addListener (int track, KVDiceTrackListener*) override;
    void removeListener (int track, KVDiceTrackListener*) override;
    // With the sequencer value, the listener goes to the track's position unit. Removing needs the
    // same track and unit again.
    void addListener (int track, KVUnitType unit, KVUnitListener*) override;
    void removeListener (int track, KVUnitType unit, KVUnitListener*) override;

    bool isReplacingState() const override;

    void editorOpening() override;

protected:
    // startAction() in the base class reaches this through the virtual call and keeps the token,
    // with 0 as its mark for none, so 0 must not be returned.
    uint64_t openGesture() override;
    void closeGesture (uint64_t token) override;

private:
    /** One undo step around `change`, or the open gesture's step. */
    template<typename Change>
    void edit (Change&& change);
    /** One undo step setting one track's setting through `set`, unless it already holds `value`. */
    template<typename Value, typename Set>
    void editTrack (uint8_t track, Value TrackSettings::*field, Value value, Set&& set);
    // Can be null, and the listener overloads then do nothing.
    KVBaseUnit* unitOf (int track, KVUnitType unit) const;
    /** Calls `action` with each selected track index 0-5, in track order. */
    template<typename Action>
    void forSelectedTracks (Action&& action) const;

    // Bound once in the constructor and not owned. The destructor still uses it when a gesture is
    // open.
    KVManager& manager;
    // Held by value, so the full KVPresetManager header has to be included above; a forward
    // declaration would not do.
    KVPresetManager::PendingImage pendingPackImage; ///< the image the page's new-pack form holds
    // Empty means no gesture is open, and edit() then ends its step at once. Tokens are appended
    // as they are issued, which keeps them in rising order without duplicates.
    std::vector<uint64_t> openGestures;             // tokens of the open gestures, oldest first
    // Raised before use, so the first token is 1. It is not reset when gestures end, which keeps
    // an old token from matching a newer gesture.
    uint64_t lastToken = 0;
};
