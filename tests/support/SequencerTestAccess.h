#pragma once

#include "engine/sequencer/KVSequencer.h"

/** Test-only reach into the sequencer: the loop-start callback, run on the calling thread as the
    message thread's wake-up runs it; whether loop ends' seats are made ahead (set while no block
    renders). */
struct KVSequencerTestAccess
{
    static void loopStart (KVSequencer& s) { s.onLoopStart(); }
    static void setSeatsAhead (KVSequencer& s, bool on) { s.seatsAhead = on; }
};
