#pragma once

#include "shared/KVTypes.h"

#include <cstdint>

class KVPlayhead;
class KVSequencer;
class KVPerformanceManager;

/**
    What the MIDI commands reach of the central model: its parts, its editor-level state and the
    operations that live above this layer (the sample library's requests among them). The central
    model implements it; tests may too.

    Every call here runs on the thread that delivered a message (a MIDI device thread, or the audio
    thread for host MIDI) with the callback lock held, so each must be safe there.
*/
class KVMidiCommandTarget
{
public:
    virtual ~KVMidiCommandTarget() = default;

    virtual KVPlayhead& midiPlayhead() = 0;
    virtual KVSequencer& midiSequencer() = 0;
    virtual KVPerformanceManager& midiPerformanceManager() = 0;

    /** 0 all tracks, 1-6 one track. */
    virtual uint8_t midiActiveTrack() const = 0;
    virtual void midiSetActiveTrack (uint8_t track) = 0;
    /** -1 the sequencer unit, 0-4 a dice unit. */
    virtual void midiSetActiveUnit (KVUnitType unit) = 0;
    virtual bool midiSnapRangeToGrid() const = 0;
    virtual void midiSetSnapRangeToGrid (bool on) = 0;

    /** The global dice; with `keepCopy` the momentary dice, undone by midiRestoreSavedState. */
    virtual void midiRandomize (bool keepCopy) = 0;
    virtual void midiRestoreSavedState() = 0;
    /** Pattern and dice parameters back to their defaults. */
    virtual void midiReset() = 0;

    /** Lock-free requests: they never list folders or wait. Track 0-5. */
    virtual void midiRandomSiblingSample (KVTrackIndex track) = 0;
    virtual void midiLoadSiblingSample (KVTrackIndex track, short step) = 0;
};
