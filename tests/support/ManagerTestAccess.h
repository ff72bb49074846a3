#pragma once

#include "core/KVManager.h"

/** Test-only reach into the central model: editor-level values a test arranges without the
    notices and side effects of their setters, and the stored byte of the active unit. Same
    thread rules as the model itself. */
struct KVManagerTestAccess
{
    /** The active unit as stored: 255 is the sequencer unit. */
    static uint8_t& activeUnit (KVManager& m) { return m.activeUnit; }
    static uint8_t& activeTrack (KVManager& m) { return m.activeTrack; }
    static bool hasSavedState (const KVManager& m) { return m.hasSavedState; }
};
