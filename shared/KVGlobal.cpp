/*
 * Keeps the scales, note names and MIDI commands as constant tables, and answers questions about
 * pitches and ids from them. The functions in detail copy the raw tables row by row into the types
 * used elsewhere, so a row number means the same in both forms. A scale is found directly from its
 * id, a command by binary search, and a note name by its position in the list. Compile-time checks
 * hold the scale and command rows to the rules these lookups and the pitch search depend on.
 */
#include "shared/KVGlobal.h"
#include "shared/KVMidiCommandList.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Degrees of a scale as a 12-bit mask, bit n for n semitones above the root.
constexpr std::uint16_t degrees (std::initializer_list<int> semitones)
{
    // Order and repeats in the list make no difference, since each degree only sets its bit: { 0,
    // 3, 7 } gives 1 + 8 + 128 = 137.
    std::uint16_t mask = 0;
    for (auto s : semitones)
        mask = static_cast<std::uint16_t> (mask | (1u << s));
    return mask;
}

// Plain members only, so that the table can be constexpr and be checked while compiling;
// KVPitchScale, whose degrees are inserted one at a time, is filled from it at run time.
struct RawScale
{
    const char* name;
    std::uint16_t degrees;
};

// In id order: row n holds id n + 1.
constexpr std::array<RawScale, 67> rawScales{ {
    { "Chromatic", degrees ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }) },
    { "Blues", degrees ({ 0, 3, 5, 6, 7, 10 }) },
    { "Major", degrees ({ 0, 2, 4, 5, 7, 9, 11 }) },
    { "Minor", degrees ({ 0, 2, 3, 5, 7, 8, 10 }) },
    { "Dorian", degrees ({ 0, 2, 3, 5, 7, 9, 10 }) },
    { "Mixolydian", degrees ({ 0, 2, 4, 5, 7, 9, 10 }) },
    { "Phrygian", degrees ({ 0, 1, 3, 5, 7, 8, 10 }) },
    { "Lydian", degrees ({ 0, 2, 4, 6, 7, 9, 11 }) },
    { "Locrian", degrees ({ 0, 1, 3, 5, 6, 8, 10 }) },
    { "Harmonic Minor", degrees ({ 0, 2, 3, 5, 7, 8, 11 }) },
    { "Melodic Minor", degrees ({ 0, 2, 3, 5, 7, 9, 11 }) },
    { "Pentatonic Neutral", degrees ({ 0, 2, 5, 7, 10 }) },
    { "Pentatonic Minor", degrees ({ 0, 3, 5, 7, 10 }) },
    { "Pentatonic Major", degrees ({ 0, 2, 4, 7, 9 }) },
    { "Dim Half", degrees ({ 0, 1, 3, 4, 6, 7, 10 }) },
    { "Dim Whole", degrees ({ 0, 2, 3, 5, 6, 8, 9, 11 }) },
    { "Augmented", degrees ({ 0, 3, 4, 6, 8, 11 }) },
    { "Roumanian Minor", degrees ({ 0, 2, 3, 6, 7, 9, 10 }) },
    { "Spanish - Gypsy", degrees ({ 0, 1, 4, 5, 7, 8, 10 }) },
    { "Diatonic", degrees ({ 0, 2, 4, 5, 7, 9 }) },
    { "Double Harmonic", degrees ({ 0, 1, 4, 5, 7, 8, 10 }) },
    { "Eight-Tone Spanish", degrees ({ 0, 1, 3, 4, 5, 6, 8, 10 }) },
    { "Enigmatic", degrees ({ 0, 1, 4, 6, 8, 10, 11 }) },
    { "Algerian", degrees ({ 0, 2, 3, 5, 6, 7, 8, 11 }) },
    { "Arabian A", degrees ({ 0, 2, 3, 5, 6, 8, 9, 11 }) },
    { "Arabian B", degrees ({ 0, 2, 4, 5, 6, 8, 10 }) },
    { "Balinese", degrees ({ 0, 1, 3, 7, 8 }) },
    { "Byzantine", degrees ({ 0, 1, 4, 5, 7, 8, 11 }) },
    { "Chinese", degrees ({ 0, 4, 6, 7, 11 }) },
    { "Egyptian", degrees ({ 0, 2, 5, 7, 10 }) },
    { "Hindu", degrees ({ 0, 2, 4, 5, 7, 8, 10 }) },
    { "Hirajoshi", degrees ({ 0, 2, 3, 7, 8 }) },
    { "Hungarian Gypsy", degrees ({ 0, 2, 3, 6, 7, 8, 11 }) },
    { "H.Gypsy - Persian", degrees ({ 0, 1, 4, 5, 7, 8, 11 }) },
    { "Japanese A", degrees ({ 0, 1, 5, 7, 8 }) },
    { "Japanese B", degrees ({ 0, 2, 5, 7, 8 }) },
    { "Persian", degrees ({ 0, 1, 4, 5, 6, 8, 11 }) },
    { "Prometheus", degrees ({ 0, 2, 4, 6, 9, 10 }) },
    { "Six-Tone Symetrical", degrees ({ 0, 1, 4, 5, 8, 9 }) },
    { "Super Locrian", degrees ({ 0, 1, 3, 4, 6, 8, 10 }) },
    { "Wholetone", degrees ({ 0, 2, 4, 6, 8, 10 }) },
    { "Major triad", degrees ({ 0, 4, 7 }) },
    { "Minor triad", degrees ({ 0, 3, 7 }) },
    { "Major 7th", degrees ({ 0, 4, 7, 11 }) },
    { "Minor 7th", degrees ({ 0, 3, 7, 10 }) },
    { "Major Dominant", degrees ({ 0, 4, 7, 10 }) },
    { "Minor Major 7th", degrees ({ 0, 3, 7, 11 }) },
    { "Diminished", degrees ({ 0, 3, 6, 9 }) },
    { "Half Diminished", degrees ({ 0, 3, 6, 10 }) },
    { "Major 6th", degrees ({ 0, 4, 7, 8 }) },
    { "Minor 6th", degrees ({ 0, 3, 7, 8 }) },
    { "Major 9th", degrees ({ 0, 2, 4, 7, 11 }) },
    { "Minor 9th", degrees ({ 0, 2, 3, 7, 10 }) },
    { "Major Add 9", degrees ({ 0, 2, 4, 7 }) },
    { "Minor Add 9", degrees ({ 0, 2, 3, 7 }) },
    { "Major Augmented", degrees ({ 0, 4, 8, 11 }) },
    { "Minor Augmented", degrees ({ 0, 3, 8, 10 }) },
    { "Phrygian Dominant", degrees ({ 0, 1, 4, 5, 7, 8 }) },
    { "Hexatonic", degrees ({ 0, 2, 4, 6, 8, 10 }) },
    { "Tritone", degrees ({ 0, 1, 4, 6, 7, 10 }) },
    { "Two-Semitone Tritone", degrees ({ 0, 1, 2, 6, 7, 8 }) },
    { "Ultraphrygian", degrees ({ 0, 1, 3, 4, 7, 8, 9 }) },
    { "Kung", degrees ({ 0, 2, 4, 6, 9 }) },
    { "Raga Chitthakarshini", degrees ({ 0, 1, 3, 5, 8 }) },
    { "Mixolimic", degrees ({ 0, 3, 5, 8, 11 }) },
    { "Phradimic", degrees ({ 0, 2, 3, 5, 8, 10 }) },
    { "Epacrian", degrees ({ 0, 3, 5, 7, 8, 9, 10 }) },
} };

// A valid mask is odd and below 4096; Chromatic, with all twelve bits, is 4095. This also catches
// a row removed without lowering the array size: the array then ends in a zeroed row, whose mask
// lacks the root.
constexpr bool everyScaleHoldsItsRoot()
{
    for (const auto& s : rawScales)
        if ((s.degrees & 1u) == 0 || s.degrees >= (1u << 12))
            return false;
    return true;
}
static_assert (everyScaleHoldsItsRoot(), "every scale must hold degree 0 and only degrees 0-11");

// The position modulo 12 is the pitch class. Sharps and naturals fill 0-11, and the flats follow
// twelve places above their pitch class, with blanks keeping them there: "BB" is at 22, and 22 %
// 12 = 10. The flats are in capitals because getPitchClass looks names up in upper case.
constexpr std::array<const char*, 23> rawNoteNames{ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
                                                    "",  "DB", "",  "EB", "",  "",  "GB", "",  "AB", "",  "BB" };

struct RawCommand
{
    std::uint16_t id;
    const char* name;
    KVMidiCommand::Kind kind;
};

// The command list passes four arguments for each command; the handler is dropped here because
// this table needs only id, name and kind.
#define KV_RAW_COMMAND(id, name, kind, handler) { id, name, KVMidiCommand::Kind::kind },
constexpr std::array<RawCommand, 127> rawCommands{ { KV_MIDI_COMMANDS (KV_RAW_COMMAND) } };
#undef KV_RAW_COMMAND

// Each row is compared with the one before it, and equal ids fail too. The binary search in
// getMidiCommandIndex gives wrong answers without this order. A list shorter than the array also
// fails, as the rows left over have id 0.
constexpr bool commandIdsAscend()
{
    for (size_t i = 1; i < rawCommands.size(); ++i)
        if (rawCommands[i - 1].id >= rawCommands[i].id)
            return false;
    return true;
}
// Ascending ids are also unique ids, which the mapping reader relies on.
static_assert (commandIdsAscend(), "command ids must ascend by row");
} // namespace

// Pitches count from the scale's root, so multiples of 12 are degree 0. In C++ the remainder of a
// negative number is negative, hence the added 12: pitch -1 gives -1, then 11, while pitch 14
// gives 2.
bool KVPitchScale::contains (int pitch) const
{
    const auto degree = ((pitch % 12) + 12) % 12;
    return semitones.count (static_cast<std::uint8_t> (degree)) != 0;
}

namespace KVGlobal
{
namespace detail
{
    std::array<KVPitchScale, 67> makePitchScales()
    {
        std::array<KVPitchScale, 67> scales;
        for (size_t row = 0; row < rawScales.size(); ++row)
        {
            auto& scale = scales[row];
            scale.name = rawScales[row].name;
            for (std::uint8_t degree = 0; degree < 12; ++degree)
                if ((rawScales[row].degrees >> degree) & 1u)
                    scale.semitones.insert (degree);
            // getPitchScale finds a scale by this same rule, id minus one, so ids and row order
            // can only change together.
            scale.id = static_cast<std::uint16_t> (row + 1);
        }
        return scales;
    }

    juce::StringArray makeNoteNames()
    {
        return juce::StringArray (rawNoteNames.data(), static_cast<int> (rawNoteNames.size()));
    }

    // Keeps the row order of rawCommands, so that an index from getMidiCommandIndex, which
    // searches the raw table, also fits the array returned here.
    std::array<KVMidiCommand, 127> makeMidiCommands()
    {
        std::array<KVMidiCommand, 127> commands;
        for (size_t row = 0; row < rawCommands.size(); ++row)
            commands[row] = { rawCommands[row].id, rawCommands[row].name, rawCommands[row].kind };
        return commands;
    }
} // namespace detail

// Id 0 and ids past the end fall back to the first row, Chromatic, which holds every pitch, so an
// unknown id restricts nothing.
const KVPitchScale& getPitchScale (std::uint16_t id)
{
    if (id < 1 || id > pitchScales.size())
        return pitchScales.front();
    return pitchScales[id - 1u];
}

// Both ends are included; an empty range, with lo above hi, gives false.
bool scaleHasPitchIn (const KVPitchScale& scale, int lo, int hi)
{
    // Twelve consecutive pitches cover every degree, so a longer range needs no more checks.
    for (int p = lo; p <= hi && p < lo + 12; ++p)
        if (scale.contains (p))
            return true;
    return false;
}

// Searches outwards from the pitch, trying the higher candidate first, so a tie goes up: with
// Minor triad and the range 0-127, pitch 5 fails at 5, 6 and 4, then finds 7 before 3. When the
// range holds no note of the scale the pitch comes back unchanged, even if it lies outside the
// range.
int snapToScale (int pitch, const KVPitchScale& scale, int lo, int hi)
{
    // Also stops an empty range here, before jlimit, which needs its lower limit not to exceed the
    // upper.
    if (!scaleHasPitchIn (scale, lo, hi))
        return pitch;

    // Once the distance passes both ends every candidate clamps to an end already tried,
    // and one of [lo, hi] lies on the scale, so the search ends within that distance.
    const auto maxDistance = std::max (std::abs (pitch - lo), std::abs (pitch - hi));
    for (int distance = 0; distance <= maxDistance; ++distance)
    {
        for (auto candidate : { pitch + distance, pitch - distance })
        {
            // A pitch outside the range thus starts from the nearer end. With Minor triad, range
            // 60-70 and pitch 80, the candidates stay at 70 until distance 11 gives 69, then 68,
            // then 67, which is degree 7 and is returned.
            const auto clamped = juce::jlimit (lo, hi, candidate);
            if (scale.contains (clamped))
                return clamped;
        }
    }
    return pitch;
}

// Spaces around the name and letter case are ignored: " Bb " becomes "BB", found at 22, and gives
// 10. A name not in the list, such as "H", gives -1.
int getPitchClass (const juce::String& noteName)
{
    const auto index = noteNames.indexOf (noteName.trim().toUpperCase());
    return index < 0 ? -1 : index % 12;
}

int getMidiCommandIndex (std::uint16_t id)
{
    const auto found = std::lower_bound (rawCommands.begin(), rawCommands.end(), id,
                                         [] (const RawCommand& c, std::uint16_t value) { return c.id < value; });
    // The search yields the first id not below the one wanted, which may be a larger one: with ids
    // 10 and 20, looking for 15 stops at 20. The end is tested first because it must not be
    // dereferenced.
    if (found == rawCommands.end() || found->id != id)
        return -1;
    return static_cast<int> (found - rawCommands.begin());
}
} // namespace KVGlobal
