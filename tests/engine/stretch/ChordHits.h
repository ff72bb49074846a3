#pragma once

#include "tests/engine/stretch/StretchTestSupport.h"

#include <array>
#include <string>
#include <vector>

/** Held triads under noise-burst hits, the chords a pad under a drum loop leaves, and what a
    stretcher keeps of their notes through the hits: each note's phase path and its level. The
    notes of the low chords lie 20-40 Hz apart, closer than a frame's bins tell apart by frequency
    alone, so the notes are fitted jointly (Hann-weighted least squares of cos/sin at the three
    known frequencies). Shared by the tests and the benchmark. Any one thread. */
namespace KVStretchTest
{
/** A triad: root A2, D3, A3 or C4, major or minor; "loud" (0.2 per note, the hits about 2 dB over
    it) or "soft" (0.08, about 6 dB over it). Named as "a3min_soft". */
struct ReferenceChord
{
    std::string name;
    std::array<double, 3> frequencies;
    double level;
};
/** The sixteen chords, roots rising. */
const std::vector<ReferenceChord>& referenceChords();
const ReferenceChord& referenceChord (const std::string& name);

constexpr int chordLength = 8 * 44100; // input frames
constexpr int chordSeeds = 8;          // noise seeds 1 to 8
/** Input frames of the hits: every 0.25 s from 0.5 s to 0.3 s before the end. */
std::vector<int> chordHitFrames (int length);
/** The chord's notes alone (`ratio` scales their frequencies), `length` frames. */
std::vector<float> chordTones (const ReferenceChord& chord, int length, double ratio = 1.0);
/** The chord under the hits: 30 ms of Gaussian noise at 0.8 decaying over 6 ms, drawn from seed
    1000 + `seed`. */
std::vector<float> chordInput (const ReferenceChord& chord, int seed, bool hits = true);

/** Per note and hit of one render (output aligned with its input, latency removed): the angle
    between the phase paths fitted 45-5 ms before the hit and 25-65 ms after it (output time, at
    the note's transposed frequency), and its power 120-40 ms before and 10-40 ms after it. */
struct ChordHitReadings
{
    std::vector<double> turns, before, after;
};
ChordHitReadings readChordHits (const std::vector<float>& output, const ReferenceChord& chord, int inputLength,
                                double rate, double semitones);

/** Readings of one chord at one rate and transposition over several noise seeds: turns pooled,
    levels power-averaged per note and hit over the seeds before they are judged. */
struct ChordHitFigures
{
    int turned = 0, turns = 0; // more than 90 degrees, of
    int dips = 0, levels = 0;  // below -6 dB, of
    double worst = 0.0;        // the lowest level, dB
    double medianTurn = 0.0;
};
ChordHitFigures judgeChordHits (const std::vector<ChordHitReadings>& seeds);

/** The rates and transpositions the dips are read at: 0.75, 1, 1.37, 2 by 0, +5, -7, +12 st; the
    phase is read at 0.75 and 1.37 untransposed. */
struct ChordCase
{
    double rate;
    int semitones;
};
std::vector<ChordCase> chordDipCases();
std::vector<ChordCase> chordPhaseCases();

/** Renders the chord's eight seeds at the case (formants kept) and judges them. */
ChordHitFigures chordHitFigures (const RenderFunction& stretch, const ReferenceChord& chord, const ChordCase& c);

/** A held chord's steadiness: the share of 50 ms windows (every 5 ms, from 0.5 s in to 0.5 s
    before the end) in which a note sits more than 3 dB under its own median level, the worst note's. */
double shareUnderMedian (const std::vector<float>& output, const ReferenceChord& chord, double semitones = 0.0);
} // namespace KVStretchTest
