// What the loops of the set share: the key, the chord progression, and two ways of writing
// parts down (16th-step strings for drums, note lists for pitched parts).
#pragma once

#include "tools/factory-samples/LoopBuffer.h"

#include <functional>
#include <vector>

namespace FactorySamples
{
/** Every melodic loop of the set is in A minor and follows Am - F - C - G, two beats each,
    over two bars, so that any of them can play together. */
namespace Key
{
    constexpr int root = 57; // A3
    /** Chord tones (MIDI notes) of the progression's chord at `beat` (wraps every 8 beats). */
    const std::vector<int>& chordAt (double beat);
    /** Bass root (MIDI note, around A1) of the chord at `beat`. */
    int bassRootAt (double beat);
    /** Degree `degree` of the A natural minor scale, counted from A3; negative goes down. */
    int scaleNote (int degree);
} // namespace Key

/** A pitched note: position and length in beats, MIDI note number, velocity 0..1. */
struct Note
{
    double beat, length;
    double pitch;
    float velocity = 0.8f;
};

/** Plays a step string: one character per 16th note, 'X' accent, 'x' normal, 'o' ghost,
    '.' rest; the string repeats until the loop is full. `swing` delays every second 16th by
    that fraction of a 16th. `voice` makes the hit for a velocity. */
void playSteps (LoopBuffer& loop, const char* steps, const std::function<Sound (float velocity)>& voice, float gain,
                float pan = 0.0f, float swing = 0.0f);

/** Renders every note with `voice` (note -> sound) and places it. */
void playNotes (LoopBuffer& loop, const std::vector<Note>& notes,
                const std::function<Sound (const Note& note, double gateSeconds)>& voice, float gain, float pan = 0.0f);

/** One note per chord tone for every chord change of the progression, held `length` beats
    from `offset` beats after the change; `octave` shifts the chord in octaves. */
std::vector<Note> progressionChords (double offset, double length, int octave = 0, float velocity = 0.8f);
} // namespace FactorySamples
