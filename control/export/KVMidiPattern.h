#pragma once

#include "engine/playhead/KVPlayhead.h"
#include "engine/sequencer/KVSequencerModel.h"
#include "shared/KVTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/**
    The notes of the MIDI export: for all tracks one note per pattern hit (track 1 at the root note
    + 5 down to track 6 at the root), for one track one note per slice repeat with the slice's
    volume as velocity and its pitch as offset from the root. Channel 1, 960 ticks per quarter note,
    a tempo event at tick 0.
*/
namespace KVMidiPattern
{
inline constexpr int ticksPerQuarterNote = 960;

/** Any thread. The events for `which` (every track, or one track's slices), in time order, ties in the
    order they were made, from a picture of the transport (tempo, quantization, track maps with
    their mute flags) and the pattern. */
juce::MidiMessageSequence build (KVExportTarget which, const KVPlayheadBase& transport, const KVSteps& pattern,
                                 uint8_t rootNote);

/** Any thread. Writes `sequence` as a format-0 Standard MIDI File; false when the stream failed. */
bool write (const juce::MidiMessageSequence& sequence, juce::FileOutputStream& stream);
} // namespace KVMidiPattern
