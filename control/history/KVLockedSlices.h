#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    Reading the lock flags of a track's five dice units (Re-arrange, Reverse, Density, Volume,
    Pitch) from the record stored beside a track's map (written by KVTrackRecord::serializeLocks):
    per unit the ascending indices of its locked slices among the slices in use, each list closed
    by the byte 255. Snapshots keep these flags as plain arrays, so they are read here.
*/
namespace KVLockedSlices
{
inline constexpr int numUnits = 5;
inline constexpr int maxSlices = 64;
inline constexpr uint8_t endOfList = 255;

using Flags = std::array<std::array<bool, maxSlices>, numUnits>;

/** Longest record: every slice of every unit locked, plus the closing bytes. */
inline constexpr size_t maxRecordBytes = (size_t)numUnits * (maxSlices + 1);

/** Applies a record: for each unit, as long as bytes remain, clears the flags of the first
    `sliceCount` slices and sets the flag of every index listed before the closing 255 (indices
    of 64 and above are skipped). `sliceCount` is that of the map the lists were written with,
    so every flag they could have listed is replaced. A record that ends early leaves the
    remaining units untouched; a missing, empty or damaged record changes nothing and returns
    false. Any thread. */
bool read (const juce::String& text, Flags& flags, int sliceCount);
} // namespace KVLockedSlices
