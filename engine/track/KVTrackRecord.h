#pragma once

#include "engine/playhead/KVPlayhead.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/**
    The byte records in which a track travels in the state document, presets and snapshots: the
    map record (13 bytes of settings, then 5 bytes per slice in use) and the locked-slice lists
    (per dice unit the ascending indices of its locked slices, each list closed by 255). Both are
    stored as JUCE's size-prefixed base-64 text.
*/
namespace KVTrackRecord
{
/** Lock flags of the five dice units in the order Re-arrange, Reverse, Density, Volume, Pitch. */
using LockFlags = std::array<std::array<bool, KVPlayheadTrackBase::maxSlices>, 5>;

inline constexpr uint8_t listEnd = 255;
/** Longest record any format version can hold: 13 + 5 x 64 bytes. */
inline constexpr size_t maxMapRecordSize = 13 + 5 * KVPlayheadTrackBase::maxSlices;

/** Any thread. The map record bytes of `map` with the slices its slicer mode uses. */
juce::MemoryBlock mapBytes (const KVPlayheadTrackBase& map);
/** Any thread. The map record as base-64 text. */
juce::String serialize (const KVPlayheadTrackBase& map);

/** Any thread. Reads a map record into `map`: head fields first, then the slices of the slicer mode
    read, each field only while bytes remain (format version 1 has no pan byte). Text that does not
    decode, or whose slicer mode, track factor or pitch mode lies outside its table, changes
    nothing; other values out of their domain are clamped into it. Returns true when it was read. */
bool deserialize (KVPlayheadTrackBase& map, const juce::String& text, uint8_t version);

/** Any thread. The locked-slice lists of the first `sliceCount` slices as base-64 text. */
juce::String serializeLocks (const LockFlags& flags, int sliceCount);

} // namespace KVTrackRecord
