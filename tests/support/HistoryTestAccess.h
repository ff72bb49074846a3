#pragma once

#include "control/history/KVActionManager.h"

/** Test-only reach into the undo history: slots and flags a test arranges directly, and the
    write index it checks. Same thread rules as the history itself (under the callback lock, or
    the test's thread while nothing renders). */
struct KVActionManagerTestAccess
{
    using Slots = std::array<KVActionManager::State, KVActionManager::numSnapshots>;

    static Slots& snapshots (KVActionManager& m) { return *m.snapshots; }
    static bool& changed (KVActionManager& m) { return m.changed; }
    static int8_t& loadedSnapshot (KVActionManager& m) { return m.loadedSnapshot; }
    static int8_t writeIndex (const KVActionManager& m) { return m.writeIndex; }
};
