#pragma once

#include "shared/KVTypes.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/**
    The notification interfaces of the model classes, gathered in one small header so that the
    editor's panels can follow the model without including the engine, the libraries or the
    central model. Each model class names its interface `Listener` (`KVPlayhead::Listener` is
    `KVPlayheadListener`). Every method has an empty default body; per-track methods take the
    track index first. Calls reach the listeners on the message thread (`vek::ListenerList`).
*/

/** The central model's editor-level state (`KVManager::Listener`). */
struct KVManagerListener
{
    virtual ~KVManagerListener() = default;
    virtual void activeUnitChanged (KVUnitType unit) { juce::ignoreUnused (unit); }
    virtual void activeTrackChanged (uint8_t track) { juce::ignoreUnused (track); }
    virtual void scaleStateChanged() {}
    virtual void snapRangeToGridChanged (bool on) { juce::ignoreUnused (on); }
    virtual void editorHeightChanged (int height) { juce::ignoreUnused (height); }
};

/** The transport (`KVPlayhead::Listener`). */
struct KVPlayheadListener
{
    virtual ~KVPlayheadListener() = default;
    virtual void syncToHostChanged (bool) {}
    virtual void performanceModeChanged (bool) {}
    virtual void transportChanged (bool) {}
    virtual void tempoChanged (double) {}
    virtual void quantizationChanged (KVQuantization) {}
    virtual void rangeChanged (const juce::Range<double>&) {}
};

/** The pattern and mixer (`KVSequencer::Listener`). */
struct KVSequencerListener
{
    virtual ~KVSequencerListener() = default;
    virtual void sequenceUpdated() {}
    virtual void stepChanged (uint8_t /*step*/) {}
    virtual void polyModeChanged (bool /*poly*/) {}
    virtual void smoothChanged (uint8_t /*smooth*/) {}
    virtual void cueFlagChanged (uint8_t /*index*/, bool /*value*/) {}
    virtual void soloFlagChanged (uint8_t /*index*/, bool /*value*/) {}
    virtual void applyEffectsInCueModeChanged (bool /*apply*/) {}
    virtual void masterVolumeChanged (uint8_t /*volume*/) {}
};

/** One track's settings (`KVTrack::Listener`). */
struct KVTrackListener
{
    virtual ~KVTrackListener() = default;
    virtual void slicerModeChanged (uint8_t, KVSlicerMode) {}
    virtual void trackFactorChanged (uint8_t, KVTrackFactor) {}
    virtual void pitchModeChanged (uint8_t, KVPitchMode) {}
    virtual void trimChanged (uint8_t, bool) {}
    virtual void pitchChanged (uint8_t, int8_t) {}
    virtual void soloChanged (uint8_t, bool) {}
    virtual void muteChanged (uint8_t, bool) {}
    virtual void volumeChanged (uint8_t, uint8_t) {}
    virtual void panChanged (uint8_t, int8_t) {}
    virtual void mapUpdated (uint8_t) {}
};

/** A slice unit (`KVBaseUnit::Listener`). */
struct KVUnitListener
{
    virtual ~KVUnitListener() = default;
    /** The unit's values changed as a whole (reset, dice, lock reset, offset, segment, snap). */
    virtual void unitUpdated() {}
};

/** A track's sample (`KVAudioFile::Listener`). */
struct KVAudioFileListener
{
    virtual ~KVAudioFileListener() = default;
    virtual void fileUpdated() {}
    virtual void waveformUpdated() {}
};

/** The global dice settings (`KVDice::Listener`). */
struct KVDiceListener
{
    virtual ~KVDiceListener() = default;
    virtual void diceModeChanged (KVDiceMode) {}
    virtual void diceSequenceActiveChanged (bool) {}
    virtual void diceSequenceModeChanged (KVDiceSequenceMode) {}
    virtual void diceSequenceAnchorTrackChanged (uint8_t) {}
    virtual void diceSequenceInfinityActiveChanged (bool) {}
    virtual void diceSequenceInfinityFactorChanged (uint8_t) {}
    virtual void diceDisintegrationActiveChanged (bool) {}
    virtual void diceDisintegrationFactorChanged (uint8_t) {}
    virtual void diceRangeUpdated (KVUnitType, const juce::Range<int>&) {}
    virtual void diceFlexibleLimitsUpdated() {}
    virtual void diceLockModeChanged (bool) {}
};

/** One track's dice settings (`KVDiceTrack::Listener`). */
struct KVDiceTrackListener
{
    virtual ~KVDiceTrackListener() = default;
    virtual void diceTrackActiveChanged (uint8_t, KVUnitType, bool) {}
    virtual void diceTrackFixedChanged (uint8_t, KVUnitType, bool) {}
    virtual void diceTrackValueChanged (uint8_t, KVUnitType, int) {}
    virtual void diceTrackRangeChanged (uint8_t, KVUnitType, const juce::Range<int>&) {}
    virtual void diceTrackDensitySlicesChanged (uint8_t, uint8_t) {}
    virtual void diceTrackInfinityActiveChanged (uint8_t, bool) {}
    virtual void diceTrackInfinityFactorChanged (uint8_t, uint8_t) {}
    virtual void diceTrackLockedChanged (uint8_t, bool) {}
    virtual void diceTrackSampleLockedChanged (uint8_t, bool) {}
};

/** The snapshot slots (`KVActionManager::Listener`). */
struct KVActionListener
{
    virtual ~KVActionListener() = default;
    /** The content or the flags of a snapshot slot changed. */
    virtual void snapshotUpdated (uint8_t slot) { juce::ignoreUnused (slot); }
    /** The loaded snapshot changed or was confirmed. */
    virtual void loadedSnapshotChanged() {}
};

/** The performance keys (`KVPerformanceManager::Listener`). */
struct KVPerformanceListener
{
    virtual ~KVPerformanceListener() = default;
    virtual void pressedSnapshotChanged() {}
    virtual void snapshotActionChanged (KVSnapshotAction) {}
    virtual void holdCueChanged (bool) {}
    virtual void holdSoloChanged (bool) {}
    virtual void holdSnapshotChanged (bool) {}
    virtual void quantModeChanged (bool) {}
    virtual void pendingEventsUpdated() {}
};

/** One learnable command's assignment (`KVMidiMapping::Controller`). Both numbers are kept; the
    mode chooses the one in effect. */
struct KVMidiController
{
    uint16_t id = 0;    // the command's id from the command table
    uint8_t mode = 1;   // 1 answers controller changes, anything else notes
    uint8_t cc = 255;   // controller number, 255 none
    uint8_t note = 255; // note number, 255 none

    bool operator== (const KVMidiController&) const = default;
};

/** The MIDI-learn table (`KVMidiMapping::Listener`). */
struct KVMidiMappingListener
{
    virtual ~KVMidiMappingListener() = default;
    virtual void midiControllerUpdated (uint16_t index, const KVMidiController& controller)
    {
        juce::ignoreUnused (index, controller);
    }
    virtual void midiMappingUpdated() {}
};

/** The preset library (`KVPresetManager::Listener`). */
struct KVPresetLibraryListener
{
    virtual ~KVPresetLibraryListener() = default;
    virtual void loadedPresetChanged (juce::String id) { juce::ignoreUnused (id); }
    virtual void previewedPresetChanged (juce::String id) { juce::ignoreUnused (id); }
    virtual void preloadedPresetUpdated (juce::String id) { juce::ignoreUnused (id); }
    virtual void presetsFolderChanged() {}
    virtual void favoritePresetsUpdated() {}
    virtual void packsUpdated() {}
    virtual void packImageUpdated (KVPackIndex pack) { juce::ignoreUnused (pack); }
};

/** The sample library (`KVSampleManager::Listener`). */
struct KVSampleLibraryListener
{
    virtual ~KVSampleLibraryListener() = default;
    virtual void samplesFolderChanged() {}
    virtual void userSamplesUpdated() {}
    virtual void favoriteSamplesUpdated() {}
    virtual void exportedSamplesUpdated() {}
    virtual void sampleDirectoriesUpdated() {}
};

/** The one notice that the whole model state was replaced: after an undo, a redo, a snapshot
    recall, a preset load or a host state. A panel that follows it refreshes everything it shows
    once, instead of following the burst of per-value notices the replacement also sends. */
struct KVStateListener
{
    virtual ~KVStateListener() = default;
    virtual void stateReplaced() {}
};
