#pragma once

#include "shared/KVTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <set>

/** One scale or chord that the Pitch unit keeps slice pitches on: a row of a constant table. */
struct KVPitchScale
{
    juce::String name;                // display name
    std::set<std::uint8_t> semitones; // degrees above the root, 0-11, always holding 0
    std::uint16_t id;                 // 1-67; the track map stores this, not the row

    // Whether a pitch in semitones (any sign) falls on a degree of this scale. Any thread.
    bool contains (int pitch) const;
};

/** One command that MIDI learn maps to a controller or, unless a Value, to a note: a table row. */
struct KVMidiCommand
{
    enum class Kind : std::uint8_t
    {
        value,  // follows a controller value 0-127
        toggle, // switches between two states
        trigger // performs an action
    };

    std::uint16_t id;  // what saved mappings store and the dispatch acts on
    juce::String name; // display name
    Kind kind;

    // Whether a note-on may drive this command. Any thread.
    bool acceptsNote() const noexcept { return kind != Kind::value; }
};

// Program-wide constants shared by the engine, the central model and the libraries. The numeric
// tables are compile-time constants; the string tables are built during static initialisation.
// Nothing changes any of them afterwards, so every thread reads them without locks.
namespace KVGlobal
{
namespace detail
{
    // Builders of the string tables below; they only read constant data of their own.
    std::array<KVPitchScale, 67> makePitchScales();
    juce::StringArray makeNoteNames();
    std::array<KVMidiCommand, 127> makeMidiCommands();

    inline const juce::String xmlTagPrefix{ "Zentrova.Tavorin" };
} // namespace detail

// ---- Engine tables (indices must stay in range; the enumerations follow their order) ----

// Track indices in processing order; every all-track walk uses it.
inline constexpr std::array<std::uint8_t, 6> allTracks{ 0, 1, 2, 3, 4, 5 };

// Slices of a track's loop, by KVSlicerMode.
inline constexpr std::array<std::int32_t, 12> sliceCounts{ 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64 };

// A track's loop length is its file length times the factor, by KVTrackFactor.
inline constexpr std::array<double, 5> trackFactors{ 0.125, 0.25, 0.5, 1.0, 2.0 };

// Step length as a fraction of a bar, by KVQuantization.
inline constexpr std::array<double, 6> quantizationFactors{ 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125 };

// Repeats of a slice within its own length, by the slice's Density value 0-5.
inline constexpr std::array<std::uint8_t, 6> densityFactors{ 1, 2, 3, 4, 6, 8 };

// Points of the loop's waveform summary at level 0-10 (384 times 1, 1.5, 2, 3, 4, 6, ... 32).
// Zoom index z shows level z; a lane whose track factor is below 1 adds 2 x (3 - factor index).
inline constexpr std::array<std::uint16_t, 11> waveformLength{ 384,  576,  768,  1152, 1536, 2304,
                                                               3072, 4608, 6144, 9216, 12288 };

// Width of the whole loop relative to the visible 384 points, by zoom index 0-4.
inline constexpr std::array<double, 5> waveformScaleFactors{ 1.0, 1.5, 2.0, 3.0, 4.0 };

// Default volume (0-100) of every Volume slice, each track and the master.
inline constexpr std::uint8_t defaultVolume = 90;

// The lowest host sample rate the plug-in plays at, in Hz; below it every output is silent.
inline constexpr double minimumSampleRate = 11025.0;

// ---- Dice defaults, per slice unit in KVUnitType order 0-4 ----

inline constexpr std::array<juce::Range<int>, 5> defaultDiceLimits{ juce::Range<int> (0, 16), juce::Range<int> (0, 16),
                                                                    juce::Range<int> (1, 5), juce::Range<int> (0, 100),
                                                                    juce::Range<int> (-12, 12) };

inline constexpr std::array<juce::Range<int>, 5> defaultDiceRange{ juce::Range<int> (0, 1), juce::Range<int> (0, 1),
                                                                   juce::Range<int> (1, 3), juce::Range<int> (80, 100),
                                                                   juce::Range<int> (-12, 12) };

inline constexpr std::array<std::int32_t, 5> defaultDiceValue{ 8, 8, 1, 90, 0 };

// ---- Sequence dice, by KVDiceSequenceMode (subtle, normal, complex) ----

// Inclusive range of the hit count drawn for a mono pattern.
inline constexpr std::array<juce::Range<int>, 3> diceSequenceMonoRanges{ juce::Range<int> (10, 15),
                                                                         juce::Range<int> (6, 11),
                                                                         juce::Range<int> (2, 7) };

// Hit count range for a poly pattern, before scaling by the number of taking-part tracks.
inline constexpr std::array<juce::Range<float>, 3> diceSequencePolyRanges{ juce::Range<float> (4.0f, 13.0f),
                                                                           juce::Range<float> (10.0f, 18.0f),
                                                                           juce::Range<float> (16.0f, 28.0f) };

// Only the end is used: the anchor track's hit count is drawn from 0 to it.
inline constexpr std::array<juce::Range<int>, 3> diceSequencePolyAnchoredRanges{ juce::Range<int> (0, 6),
                                                                                 juce::Range<int> (0, 4),
                                                                                 juce::Range<int> (0, 2) };

// Bounds of the sequencer unit's dice range.
inline constexpr juce::Range<int> diceSequenceLimits{ 0, 16 };

// ---- Documents and files ----

// Root tags of the XML documents; readers compare them without regard to case.
inline const juce::String defaultsXmlTag = detail::xmlTagPrefix + "_Defaults";
inline const juce::String stateXmlTag = detail::xmlTagPrefix + "_State";
inline const juce::String presetXmlTag = detail::xmlTagPrefix + "_Preset";
inline const juce::String presetLibraryXmlTag = detail::xmlTagPrefix + "_PresetLibrary";
inline const juce::String sampleLibraryXmlTag = detail::xmlTagPrefix + "_SampleLibrary";
inline const juce::String packXmlTag = detail::xmlTagPrefix + "_Pack";

// A preset file is its name plus this extension (with the dot).
inline const juce::String presetFileExtension{ ".kvq" };

// Extension of an exported pack archive (without the dot).
inline const juce::String packFileExtension{ "tvpack" };

// The factory preset that holds the initial state, and the single host program's name.
inline const juce::String initPresetName{ "INIT" };

// Identifier ("F" for factory, then the name) of the preset loaded on the first run.
inline const juce::String defaultPreset{ "FFuture Beat 02 - 110bpm" };

// ---- Pitch scales and note names ----

// The 67 scales in id order: the scale with id n is row n - 1.
inline const std::array<KVPitchScale, 67> pitchScales = detail::makePitchScales();

// Sharp names of pitch classes 0-11, then the upper-case flat names at their pitch class
// plus 12 with empty entries between them (23 entries).
inline const juce::StringArray noteNames = detail::makeNoteNames();

// The scale with the given id; an id outside 1-67 gives "Chromatic", which moves no pitch.
// Any thread.
const KVPitchScale& getPitchScale (std::uint16_t id);

// Whether any pitch from lo to hi (inclusive) lies on the scale. Any thread.
bool scaleHasPitchIn (const KVPitchScale& scale, int lo, int hi);

// Moves a pitch onto the scale: tries pitch, pitch + 1, pitch - 1, pitch + 2, pitch - 2, ...
// each clamped into [lo, hi], and returns the first that lies on the scale. When no pitch
// of [lo, hi] lies on it (or lo > hi), returns the pitch unchanged. Any thread.
int snapToScale (int pitch, const KVPitchScale& scale, int lo = -12, int hi = 12);

// Pitch class 0-11 of a note name ("C#", "eb", " Bb "): the name is trimmed and upper-cased,
// then matched to the first equal entry of noteNames; an empty name gives 0, an unknown
// one -1. Any thread.
int getPitchClass (const juce::String& noteName);

// ---- MIDI commands ----

// The 127 learnable commands; the row is the mapping index, the id what mappings store.
inline const std::array<KVMidiCommand, 127> midiCommands = detail::makeMidiCommands();

// Row of the command with the given id, or -1 when no command has it. Any thread.
int getMidiCommandIndex (std::uint16_t id);
} // namespace KVGlobal
