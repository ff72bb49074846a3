#pragma once

#include "core/KVEditorModel.h"
#include "library/KVPresetManager.h"

#include <vector>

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
    explicit KVModelDoor (KVManager& manager);
    ~KVModelDoor() override;

    void endAllGestures() override;
    bool isGestureOpen() const override { return !openGestures.empty(); }
    void undo() override;
    void redo() override;
    bool canUndo() const override;
    bool canRedo() const override;

    KVDisplayState readDisplay() const override;

    Transport getTransport() const override;
    Steps getPattern() const override;
    Steps getLockedSteps() const override;
    SequencerSettings getSequencerSettings() const override;
    TrackSettings getTrackSettings (int track) const override;
    juce::String getSampleName (int track) const override;
    EditorState getEditorState() const override;
    juce::String getLoadedPreset() const override;
    juce::String getPreviewedPreset() const override;
    PresetFolders getPresetFolders() const override;
    KVPopupService& getPopups() override;

    void setPlaying (bool playing) override;
    void setSyncToHost (bool sync) override;
    void setPerformanceMode (bool on) override;
    void setActiveUnit (KVUnitType unit) override;
    void setActiveTrack (uint8_t track) override;
    void setSnapRangeToGrid (bool on) override;
    void setScale (int index, double anchor) override;
    void setEditorHeight (int height, bool notify) override;
    void previewPreset (const juce::String& id) override;
    void loadPreset (const juce::String& id) override;
    void pressPerformanceKey (int key) override;
    void releasePerformanceKeys() override;

    void setTempo (double bpm) override;
    void setQuantization (KVQuantization q) override;
    void setTrackActiveOnStep (uint8_t track, uint8_t step, bool active) override;
    void setStepLocked (uint8_t track, uint8_t step, bool locked) override;
    void shift (int8_t direction) override;
    void setPolyMode (bool poly) override;
    void setSmooth (uint8_t amount) override;
    void setMasterVolume (uint8_t volume) override;
    void resetMixer() override;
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

    // The library page (KVModelDoorLibrary.cpp)
    void refreshPresetLibrary() override;
    void refreshSampleLibrary() override;
    std::array<uint8_t, 3> getLoadedPresetTags() const override;
    short getPackWithImportedPreset (const juce::String& id) const override;
    PackDetails getPackDetails (short pack) const override;
    void setPresetBrowserFolder (uint8_t folder, short pack) override;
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
    void setSampleBrowserFolder (uint8_t folder, const juce::File& browsed) override;
    void removeSampleDirectory (const juce::File& folder) override;
    juce::File getSampleFile (int track) const override;
    bool isSampleLocked (int track) const override;
    bool isTrackDiceLocked (int track) const override;
    void setSampleLocked (uint8_t track, bool locked) override;
    void previewSample (const juce::File& file) override;
    void stopSamplePreview() override;
    void loadSample (uint8_t track, const juce::File& file, bool manual) override;
    void loadSamples (uint8_t firstTrack, const juce::StringArray& paths) override;
    void loadRandomSample (uint8_t track, const juce::File& folder) override;
    void randomSiblingSample (uint8_t track) override;
    void loadSiblingSample (uint8_t track, int step) override;
    void clearSample (uint8_t track) override;
    std::array<bool, 6> randomizeAllSamples() override;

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
    void addListener (int track, KVTrackListener*) override;
    void removeListener (int track, KVTrackListener*) override;
    void addListener (int track, KVAudioFileListener*) override;
    void removeListener (int track, KVAudioFileListener*) override;
    void addListener (int track, KVDiceTrackListener*) override;
    void removeListener (int track, KVDiceTrackListener*) override;
    void addListener (int track, KVUnitType unit, KVUnitListener*) override;
    void removeListener (int track, KVUnitType unit, KVUnitListener*) override;

    bool isReplacingState() const override;

protected:
    uint64_t openGesture() override;
    void closeGesture (uint64_t token) override;

private:
    /** One undo step around `change`, or the open gesture's step. */
    template<typename Change>
    void edit (Change&& change);
    /** One undo step setting one track's setting through `set`, unless it already holds `value`. */
    template<typename Value, typename Set>
    void editTrack (uint8_t track, Value TrackSettings::*field, Value value, Set&& set);
    KVBaseUnit* unitOf (int track, KVUnitType unit) const;

    KVManager& manager;
    KVPresetManager::PendingImage pendingPackImage; ///< the image the page's new-pack form holds
    std::vector<uint64_t> openGestures;             // tokens of the open gestures, oldest first
    uint64_t lastToken = 0;
};
