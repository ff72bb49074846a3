#pragma once

#include "engine/sequencer/KVSequencer.h"

/** Test-only reach into the sequencer: the loop-start callback, run on the calling thread as the
    message thread's wake-up runs it. */
struct KVSequencerTestAccess
{
    static void loopStart (KVSequencer& s) { s.onLoopStart(); }
};
