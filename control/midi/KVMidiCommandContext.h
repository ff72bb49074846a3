#pragma once

#include "control/midi/KVMidiMapping.h"

class KVDice;
class KVPerformanceManager;
class KVPlayhead;
class KVSequencer;
class KVTrack;

/**
    What one matched MIDI message hands to its command's handler: the message's value, the model
    parts the commands act on and the track records they reach. Built on the thread that delivered
    the message, under the callback lock, and used only for that one call.
*/
struct KVMidiCommandContext
{
    KVMidiMapping& mapping;
    std::uint16_t id;
    int w;         // controller value 0-127, or 255 / 0 for a note-on / note-off
    bool noteMode; // the message was a note
    KVPlayhead& playhead;
    KVSequencer& sequencer;
    KVDice& dice;
    KVPerformanceManager& performance;
    int first = 0, last = 5; // the tracks acted on: all six, or the active one
    int reference = 0;       // whose flag a note-mode toggle inverts

    /** Track record 0-5. */
    KVTrack& track (KVTrackIndex t) const;

    /** Calls action (t) for every selected track in order. */
    template<typename Action>
    void forSelected (Action&& action) const
    {
        for (int t = first; t <= last; ++t)
            action (t);
    }

    /** A toggle's new state: from the value's half, or the inverse of `current` for a note. */
    bool state (bool current, bool lowHalf = false) const noexcept
    {
        return noteMode ? !current : (lowHalf ? w < 64 : w >= 64);
    }

    /** Lights an editor button briefly, while an editor is installed. */
    void flash (KVMidiButton button, int index = 0) const;
};

/** Runs the command in the given row of the command table. */
void runMidiCommand (size_t row, KVMidiCommandContext& context);
