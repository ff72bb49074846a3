#pragma once

#include "control/midi/KVMidiMapping.h"

/** Test-only reach into the MIDI mapping: delivers its queued flashes at once. Message thread. */
struct KVMidiMappingTestAccess
{
    static KVMidiFlashes& flashes (KVMidiMapping& m) { return m.flashes; }
};
