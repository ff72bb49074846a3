#pragma once

#include <cstdint>
#include <type_traits>

// Small codes shared by the engine, the model, the libraries and the panels. The scoped ones keep
// the integer they are stored as, so a code travels in byte records unchanged but never mixes
// silently with a count or with another code; the unit type is still a plain integer. The tables of KVGlobal and KVLook
// keep the same order as the values here.

/** The code's position in its table. Any thread. */
template<typename Code>
requires std::is_enum_v<Code>
constexpr int kvIndex (Code code) noexcept
{
    return static_cast<int> (code);
}

/** The code stored as `value`; values read from outside are range-checked by the caller. Any thread. */
template<typename Code>
requires std::is_enum_v<Code>
constexpr Code kvCode (int value) noexcept
{
    return static_cast<Code> (value);
}

// Which unit the controls act on: -1 the sequencer unit (stored as 255 in a byte), 0 Re-arrange,
// 1 Reverse, 2 Density, 3 Volume, 4 Pitch. Per-unit engine arrays are indexed 0-4, display
// arrays by the type plus one.
using KVUnitType = std::int8_t;

// Slices of a track's loop, index into KVGlobal::sliceCounts.
enum class KVSlicerMode : std::uint8_t
{
    slices1,
    slices2,
    slices3,
    slices4,
    slices6,
    slices8,
    slices12,
    slices16,
    slices24,
    slices32,
    slices48,
    slices64
};

// A track's loop against its file, index into KVGlobal::trackFactors (0.125 to 2). The names
// are the labels the factor switch shows.
enum class KVTrackFactor : std::uint8_t
{
    xQuarter,
    xHalf,
    x1,
    x2,
    x4
};

// Step length, index into KVGlobal::quantizationFactors and KVLook::quantizationStrings.
enum class KVQuantization : std::uint8_t
{
    bar,
    half,
    quarter,
    eighth,
    sixteenth,
    thirtySecond
};

// How the Pitch unit's slice values apply.
enum class KVPitchMode : std::uint8_t
{
    pitchOnly,
    pitchAndFormants,
    formantsOnly
};

// Central dice behaviour.
enum class KVDiceMode : std::uint8_t
{
    regular,
    remix
};

// Complexity of fresh sequences, index into the sequence dice tables.
enum class KVDiceSequenceMode : std::uint8_t
{
    subtle,
    normal,
    complex
};

// What a click on a stored snapshot key does.
enum class KVSnapshotAction : std::uint8_t
{
    recall,
    move,
    lock,
    clear
};
