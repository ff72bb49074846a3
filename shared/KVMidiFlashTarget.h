#pragma once

#include <cstdint>

/** The editor buttons that MIDI commands flash. */
enum class KVMidiButton : uint8_t
{
    globalDice,
    momentaryDice,
    reset,
    resetLocks,
    unitDice,  // `index`: the unit controller, 0 the sequencer, 1-5 the dice units
    unitReset, // `index` as for unitDice
    shiftLeft,
    shiftRight,
    fitToScale,
    sampleDice, // `index`: the sample button of the selection, 0 all tracks, 1-6 one track
    samplePrevious,
    sampleNext,
    offsetLeft,
    offsetRight,
    trackErase, // `index`: track 1-6
    generate,
    clearAll,
    mixerReset
};

/**
    Shows MIDI commands on the editor's buttons: whoever holds an editor implements it and is
    installed as the mapping's `editor`. Message thread.
    Here, below the MIDI mapping and the editor alike, so the editor implements it without
    reaching the mapping.
*/
class KVMidiFlashTarget
{
public:
    virtual ~KVMidiFlashTarget() = default;
    /** Message thread. Shows the button pressed (down) or normal; unknown buttons are ignored. */
    virtual void setMidiButtonDown (KVMidiButton button, uint8_t index, bool down) = 0;
};
