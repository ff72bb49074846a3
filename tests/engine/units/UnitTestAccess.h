#pragma once

#include "engine/units/KVUnit.h"

/** Reaches what only the render reads: how far the morphing unit has faded from its pending
    block. Same thread rules as the unit (under its lock, or with audio stopped). */
struct KVUnitTestAccess
{
    static uint8_t pendingCount (const KVMorphingUnit& unit) { return unit.pendingCount; }
};
