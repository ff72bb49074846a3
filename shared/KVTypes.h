#pragma once

#include <cstdint>
#include <iterator>
#include <type_traits>

// Small codes shared by the engine, the model, the libraries and the panels. The scoped ones keep
// the integer they are stored as, so a code travels in byte records unchanged but never mixes
// silently with a count or with another code. The tables of KVGlobal and KVLook keep the same
// order as the values here.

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

// Which unit the controls act on: the sequencer unit or one of the five slice units. The slice
// units index the per-unit engine arrays 0-4; the sequencer unit is stored as 255 in a byte.
enum class KVUnitType : std::int8_t
{
    sequencer = -1,
    rearrange,
    reverse,
    density,
    volume,
    pitch
};

/** The five slice units in the order of the per-unit arrays. */
inline constexpr KVUnitType kvSliceUnits[] = { KVUnitType::rearrange, KVUnitType::reverse, KVUnitType::density,
                                               KVUnitType::volume, KVUnitType::pitch };

/** True for the five slice units, the ones that index the per-unit arrays. Any thread. */
constexpr bool kvIsSliceUnit (KVUnitType unit) noexcept
{
    return kvIndex (unit) >= 0 && kvIndex (unit) < (int)std::size (kvSliceUnits);
}

/** True for the sequencer unit and the five slice units; a byte read from outside may hold any
    other value. Any thread. */
constexpr bool kvIsUnit (KVUnitType unit) noexcept
{
    return unit == KVUnitType::sequencer || kvIsSliceUnit (unit);
}

/** The unit's entry in the display tables (unit names, the unit switch), which start with the
    sequencer unit. Any thread. */
constexpr int kvDisplayIndex (KVUnitType unit) noexcept
{
    return kvIndex (unit) + 1;
}

/** The unit shown at entry `index` of the display tables. Any thread. */
constexpr KVUnitType kvUnitAtDisplayIndex (int index) noexcept
{
    return kvCode<KVUnitType> (index - 1);
}

/** The unit as stored in a byte: the sequencer unit is 255. Any thread. */
constexpr std::uint8_t kvUnitByte (KVUnitType unit) noexcept
{
    return static_cast<std::uint8_t> (kvIndex (unit));
}

/** The unit a stored byte holds (255 the sequencer unit); no range check. Any thread. */
constexpr KVUnitType kvUnitFromByte (std::uint8_t byte) noexcept
{
    return kvCode<KVUnitType> (static_cast<std::int8_t> (byte));
}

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

// A track's index, 0-5. The editor's track selection (0 every track, 1-6 one) is no index.
using KVTrackIndex = std::uint8_t;

// A pack's index in the preset library's pack order; -1 for none (or the pack being made).
using KVPackIndex = std::int16_t;

// The folder the preset browser shows; "pack" goes with a pack index.
enum class KVPresetFolder : std::uint8_t
{
    all,
    factory,
    user,
    favourites,
    pack
};

// The folder the sample browser shows; "custom" goes with the custom folder's path.
enum class KVSampleFolder : std::uint8_t
{
    all,
    factory,
    user,
    favourites,
    imported,
    exported,
    custom
};

// What an export writes: every track (the mixed loop, or the MIDI sequence) or one track's part.
enum class KVExportTarget : std::uint8_t
{
    allTracks,
    track1,
    track2,
    track3,
    track4,
    track5,
    track6
};

/** The track an export target names (0-5), or -1 for every track. Any thread. */
constexpr int kvExportedTrack (KVExportTarget target) noexcept
{
    return kvIndex (target) - 1;
}

/** True for the seven targets; a code made from an outside value may hold any other. Any thread. */
constexpr bool kvIsExportTarget (KVExportTarget target) noexcept
{
    return kvIndex (target) <= kvIndex (KVExportTarget::track6);
}
