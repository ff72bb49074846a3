#include "shared/KVGlobal.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Degrees of a scale as a 12-bit mask, bit n for n semitones above the root.
constexpr std::uint16_t degrees (std::initializer_list<int> semitones)
{
    std::uint16_t mask = 0;
    for (auto s : semitones)
        mask = static_cast<std::uint16_t> (mask | (1u << s));
    return mask;
}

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

constexpr bool everyScaleHoldsItsRoot()
{
    for (const auto& s : rawScales)
        if ((s.degrees & 1u) == 0 || s.degrees >= (1u << 12))
            return false;
    return true;
}
static_assert (everyScaleHoldsItsRoot(), "every scale must hold degree 0 and only degrees 0-11");

constexpr std::array<const char*, 23> rawNoteNames{ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
                                                    "",  "DB", "",  "EB", "",  "",  "GB", "",  "AB", "",  "BB" };

struct RawCommand
{
    std::uint16_t id;
    const char* name;
    std::uint8_t kind;
};

// In mapping-index order. Saved mappings refer to the ids, so an id never changes; the names
// are shown as they are (including "Infinty").
constexpr std::array<RawCommand, 127> rawCommands{ {
    { 0, "Global Dice", KVMidiCommand::Trigger },                       // 0
    { 1, "Dice Mode: Regular/Remix", KVMidiCommand::Toggle },           // 1
    { 2, "Momentary Dice", KVMidiCommand::Trigger },                    // 2
    { 3, "Playback Mode: Performance/Normal", KVMidiCommand::Toggle },  // 3
    { 4, "Active Unit", KVMidiCommand::Value },                         // 4
    { 5, "Disintegration Toggle", KVMidiCommand::Toggle },              // 5
    { 6, "Disintegration Counter", KVMidiCommand::Value },              // 6
    { 7, "Reset Pattern & Dice Parameters", KVMidiCommand::Trigger },   // 7
    { 8, "Lock Mode", KVMidiCommand::Toggle },                          // 8
    { 9, "Reset Locked Steps & Slices", KVMidiCommand::Trigger },       // 9
    { 10, "Snap Range To Grid", KVMidiCommand::Toggle },                // 10
    { 11, "Playback Range Left", KVMidiCommand::Value },                // 11
    { 12, "Playback Range Right", KVMidiCommand::Value },               // 12
    { 20, "Sequencer: Dice", KVMidiCommand::Trigger },                  // 13
    { 21, "Sequencer: Reset", KVMidiCommand::Trigger },                 // 14
    { 22, "Sequencer: Global Dice Active", KVMidiCommand::Toggle },     // 15
    { 23, "Sequencer: Dice Complexity", KVMidiCommand::Value },         // 16
    { 24, "Sequencer: Dice Anchor Track", KVMidiCommand::Value },       // 17
    { 25, "Sequencer: Infinity Toggle", KVMidiCommand::Toggle },        // 18
    { 26, "Sequencer: Infinty Counter", KVMidiCommand::Value },         // 19
    { 27, "Sequencer: Quantization", KVMidiCommand::Value },            // 20
    { 28, "Sequencer: Shift Left", KVMidiCommand::Trigger },            // 21
    { 29, "Sequencer: Shift Right", KVMidiCommand::Trigger },           // 22
    { 30, "Sequencer: Mono/Poly", KVMidiCommand::Toggle },              // 23
    { 31, "Sequencer: Smooth Factor", KVMidiCommand::Value },           // 24
    { 40, "Re-arrange: Dice", KVMidiCommand::Trigger },                 // 25
    { 41, "Re-arrange: Reset", KVMidiCommand::Trigger },                // 26
    { 42, "Re-arrange: Global Dice Active", KVMidiCommand::Toggle },    // 27
    { 43, "Re-arrange: Dice Mode Fixed/Range", KVMidiCommand::Toggle }, // 28
    { 44, "Re-arrange: Dice Fixed Slices", KVMidiCommand::Value },      // 29
    { 45, "Re-arrange: Dice Min Slices", KVMidiCommand::Value },        // 30
    { 46, "Re-arrange: Dice Max Slices", KVMidiCommand::Value },        // 31
    { 60, "Reverse: Dice", KVMidiCommand::Trigger },                    // 32
    { 61, "Reverse: Reset", KVMidiCommand::Trigger },                   // 33
    { 62, "Reverse: Global Dice Active", KVMidiCommand::Toggle },       // 34
    { 63, "Reverse: Dice Mode Fixed/Range", KVMidiCommand::Toggle },    // 35
    { 64, "Reverse: Dice Fixed Slices", KVMidiCommand::Value },         // 36
    { 65, "Reverse: Dice Min Slices", KVMidiCommand::Value },           // 37
    { 66, "Reverse: Dice Max Slices", KVMidiCommand::Value },           // 38
    { 80, "Density: Dice", KVMidiCommand::Trigger },                    // 39
    { 81, "Density: Reset", KVMidiCommand::Trigger },                   // 40
    { 82, "Density: Global Dice Active", KVMidiCommand::Toggle },       // 41
    { 83, "Density: Dice Mode Fixed/Range", KVMidiCommand::Toggle },    // 42
    { 84, "Density: Dice Fixed Slices", KVMidiCommand::Value },         // 43
    { 85, "Density: Dice Min Slices", KVMidiCommand::Value },           // 44
    { 86, "Density: Dice Max Slices", KVMidiCommand::Value },           // 45
    { 87, "Density: Slice Amount", KVMidiCommand::Value },              // 46
    { 100, "Volume: Dice", KVMidiCommand::Trigger },                    // 47
    { 101, "Volume: Reset", KVMidiCommand::Trigger },                   // 48
    { 102, "Volume: Global Dice Active", KVMidiCommand::Toggle },       // 49
    { 103, "Volume: Dice Mode Fixed/Range", KVMidiCommand::Toggle },    // 50
    { 104, "Volume: Dice Fixed Slices", KVMidiCommand::Value },         // 51
    { 105, "Volume: Dice Min Slices", KVMidiCommand::Value },           // 52
    { 106, "Volume: Dice Max Slices", KVMidiCommand::Value },           // 53
    { 120, "Pitch: Dice", KVMidiCommand::Trigger },                     // 54
    { 121, "Pitch: Reset", KVMidiCommand::Trigger },                    // 55
    { 122, "Pitch: Global Dice Active", KVMidiCommand::Toggle },        // 56
    { 123, "Pitch: Dice Mode Fixed/Range", KVMidiCommand::Toggle },     // 57
    { 124, "Pitch: Dice Fixed Slices", KVMidiCommand::Value },          // 58
    { 125, "Pitch: Dice Min Slices", KVMidiCommand::Value },            // 59
    { 126, "Pitch: Dice Max Slices", KVMidiCommand::Value },            // 60
    { 127, "Pitch: Style", KVMidiCommand::Value },                      // 61
    { 128, "Pitch: Scale", KVMidiCommand::Value },                      // 62
    { 129, "Pitch: Fit To Scale", KVMidiCommand::Trigger },             // 63
    { 500, "Track Selector [ALL/1-6]", KVMidiCommand::Value },          // 64
    { 510, "Active Track: Sample Dice", KVMidiCommand::Trigger },       // 65
    { 511, "Active Track: Previous Sample", KVMidiCommand::Trigger },   // 66
    { 512, "Active Track: Next Sample", KVMidiCommand::Trigger },       // 67
    { 520, "Active Track: Pitch", KVMidiCommand::Value },               // 68
    { 530, "Active Track: Offset Left", KVMidiCommand::Trigger },       // 69
    { 531, "Active Track: Offset Right", KVMidiCommand::Trigger },      // 70
    { 540, "Active Track: Trim On/Off", KVMidiCommand::Toggle },        // 71
    { 550, "Active Track: Stretch Factor", KVMidiCommand::Value },      // 72
    { 560, "Active Track: Slicer", KVMidiCommand::Value },              // 73
    { 570, "Active Track: Infinity Toggle", KVMidiCommand::Toggle },    // 74
    { 571, "Active Track: Infinty Counter", KVMidiCommand::Value },     // 75
    { 1000, "Track 1: Solo", KVMidiCommand::Toggle },                   // 76
    { 1001, "Track 1: Mute", KVMidiCommand::Toggle },                   // 77
    { 1002, "Track 1: Volume", KVMidiCommand::Value },                  // 78
    { 1003, "Track 1: Lock", KVMidiCommand::Toggle },                   // 79
    { 1004, "Track 1: Clear", KVMidiCommand::Trigger },                 // 80
    { 1005, "Track 1: Pan", KVMidiCommand::Value },                     // 81
    { 1006, "Track 1: Dice", KVMidiCommand::Trigger },                  // 82
    { 1010, "Track 2: Solo", KVMidiCommand::Toggle },                   // 83
    { 1011, "Track 2: Mute", KVMidiCommand::Toggle },                   // 84
    { 1012, "Track 2: Volume", KVMidiCommand::Value },                  // 85
    { 1013, "Track 2: Lock", KVMidiCommand::Toggle },                   // 86
    { 1014, "Track 2: Clear", KVMidiCommand::Trigger },                 // 87
    { 1015, "Track 2: Pan", KVMidiCommand::Value },                     // 88
    { 1016, "Track 2: Dice", KVMidiCommand::Trigger },                  // 89
    { 1020, "Track 3: Solo", KVMidiCommand::Toggle },                   // 90
    { 1021, "Track 3: Mute", KVMidiCommand::Toggle },                   // 91
    { 1022, "Track 3: Volume", KVMidiCommand::Value },                  // 92
    { 1023, "Track 3: Lock", KVMidiCommand::Toggle },                   // 93
    { 1024, "Track 3: Clear", KVMidiCommand::Trigger },                 // 94
    { 1025, "Track 3: Pan", KVMidiCommand::Value },                     // 95
    { 1026, "Track 3: Dice", KVMidiCommand::Trigger },                  // 96
    { 1030, "Track 4: Solo", KVMidiCommand::Toggle },                   // 97
    { 1031, "Track 4: Mute", KVMidiCommand::Toggle },                   // 98
    { 1032, "Track 4: Volume", KVMidiCommand::Value },                  // 99
    { 1033, "Track 4: Lock", KVMidiCommand::Toggle },                   // 100
    { 1034, "Track 4: Clear", KVMidiCommand::Trigger },                 // 101
    { 1035, "Track 4: Pan", KVMidiCommand::Value },                     // 102
    { 1036, "Track 4: Dice", KVMidiCommand::Trigger },                  // 103
    { 1040, "Track 5: Solo", KVMidiCommand::Toggle },                   // 104
    { 1041, "Track 5: Mute", KVMidiCommand::Toggle },                   // 105
    { 1042, "Track 5: Volume", KVMidiCommand::Value },                  // 106
    { 1043, "Track 5: Lock", KVMidiCommand::Toggle },                   // 107
    { 1044, "Track 5: Clear", KVMidiCommand::Trigger },                 // 108
    { 1045, "Track 5: Pan", KVMidiCommand::Value },                     // 109
    { 1046, "Track 5: Dice", KVMidiCommand::Trigger },                  // 110
    { 1050, "Track 6: Solo", KVMidiCommand::Toggle },                   // 111
    { 1051, "Track 6: Mute", KVMidiCommand::Toggle },                   // 112
    { 1052, "Track 6: Volume", KVMidiCommand::Value },                  // 113
    { 1053, "Track 6: Lock", KVMidiCommand::Toggle },                   // 114
    { 1054, "Track 6: Clear", KVMidiCommand::Trigger },                 // 115
    { 1055, "Track 6: Pan", KVMidiCommand::Value },                     // 116
    { 1056, "Track 6: Dice", KVMidiCommand::Trigger },                  // 117
    { 1100, "Master Volume", KVMidiCommand::Value },                    // 118
    { 1101, "Mixer Reset", KVMidiCommand::Trigger },                    // 119
    { 2000, "Performance: Stems FX On/Off", KVMidiCommand::Toggle },    // 120
    { 2001, "Performance: Stems Hold", KVMidiCommand::Toggle },         // 121
    { 2010, "Performance: Sequencer Hold", KVMidiCommand::Toggle },     // 122
    { 2020, "Performance: Remixes Generate", KVMidiCommand::Toggle },   // 123
    { 2021, "Performance: Remixes Clear All", KVMidiCommand::Toggle },  // 124
    { 2022, "Performance: Remixes Hold", KVMidiCommand::Toggle },       // 125
    { 2030, "Performance: Quant On/Off", KVMidiCommand::Toggle },       // 126
} };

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
            scale.id = static_cast<std::uint16_t> (row + 1);
        }
        return scales;
    }

    juce::StringArray makeNoteNames()
    {
        return juce::StringArray (rawNoteNames.data(), static_cast<int> (rawNoteNames.size()));
    }

    std::array<KVMidiCommand, 127> makeMidiCommands()
    {
        std::array<KVMidiCommand, 127> commands;
        for (size_t row = 0; row < rawCommands.size(); ++row)
            commands[row] = { rawCommands[row].id, rawCommands[row].name, rawCommands[row].kind };
        return commands;
    }
} // namespace detail

const KVPitchScale& getPitchScale (std::uint16_t id)
{
    if (id < 1 || id > pitchScales.size())
        return pitchScales.front();
    return pitchScales[id - 1u];
}

bool scaleHasPitchIn (const KVPitchScale& scale, int lo, int hi)
{
    // Twelve consecutive pitches cover every degree, so a longer range needs no more checks.
    for (int p = lo; p <= hi && p < lo + 12; ++p)
        if (scale.contains (p))
            return true;
    return false;
}

int snapToScale (int pitch, const KVPitchScale& scale, int lo, int hi)
{
    if (!scaleHasPitchIn (scale, lo, hi))
        return pitch;

    // Once the distance passes both ends every candidate clamps to an end already tried,
    // and one of [lo, hi] lies on the scale, so the search ends within that distance.
    const auto maxDistance = std::max (std::abs (pitch - lo), std::abs (pitch - hi));
    for (int distance = 0; distance <= maxDistance; ++distance)
    {
        for (auto candidate : { pitch + distance, pitch - distance })
        {
            const auto clamped = juce::jlimit (lo, hi, candidate);
            if (scale.contains (clamped))
                return clamped;
        }
    }
    return pitch;
}

int getPitchClass (const juce::String& noteName)
{
    const auto index = noteNames.indexOf (noteName.trim().toUpperCase());
    return index < 0 ? -1 : index % 12;
}

int getMidiCommandIndex (std::uint16_t id)
{
    const auto found = std::lower_bound (rawCommands.begin(), rawCommands.end(), id,
                                         [] (const RawCommand& c, std::uint16_t value) { return c.id < value; });
    if (found == rawCommands.end() || found->id != id)
        return -1;
    return static_cast<int> (found - rawCommands.begin());
}
} // namespace KVGlobal
