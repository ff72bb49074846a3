#pragma once

#include "tests/engine/stretch/ChordHits.h"
#include "tests/engine/stretch/StretchFactoryHits.h"

#include <ostream>
#include <string>
#include <vector>

/** What the stretcher's handling of hits may cost the sound around them, on its rendered output:
    energy smeared ahead of a drum hit, a hit's loudest millisecond past its source's, and noise
    left in a held chord between hits. Shared by the tests and the benchmark that measures other
    trees' builds the same way. Any one thread. */
namespace KVStretchTest
{
/** The drum loop at rates 0.75, 1.37 and 2 by -5, 0 and +5 semitones. */
std::vector<RatioCase> preEchoCases();
/** The mean over the hits of the energy in the 15 ms before each hit against the 15 ms after it,
    dB; the hits at their input frames times `ratio`. */
double preEcho (const std::vector<float>& x, const std::vector<int>& onsets, double ratio);
/** The drum loop (two seconds) through the stretcher at the case (formants moved along). */
double drumPreEcho (const RenderFunction& stretch, const RatioCase& c);
/** The same measure of the drum loop itself. */
double inputPreEcho();

/** The drum loop's hits through the stretcher at the case: each hit's loudest millisecond
    against its source's (`measureHit`), the highest over the hits and their mean, dB. Over a vowel:
    the left channel of `stereoMaterial`, the loop over a 110 Hz vowel. */
struct DrumHitLevels
{
    double highest = -100.0, mean = 0.0;
};
DrumHitLevels drumHitLevels (const RenderFunction& stretch, const RatioCase& c, bool overVowel = false);

/** The factory presets' drum loops at their own ratios, untransposed. */
std::vector<LoopCase> untransposedDrumTracks();
/** The loudest millisecond of the case's hits against their source's, the highest over its
    hits, dB. */
double highestHitLevel (const RenderFunction& stretch, const LoopCase& c);

/** A reference chord at a rate and transposition. */
struct BetweenHitsCase
{
    std::string chord;
    ChordCase rate;
    friend void PrintTo (const BetweenHitsCase& c, std::ostream* os)
    {
        *os << c.chord << ", rate " << c.rate.rate << ", " << c.rate.semitones << " st";
    }
};
/** Rates 0.75, 1, 1.37 and 2 by +5, -7 and +12 semitones on the given chord. */
std::vector<BetweenHitsCase> betweenHitsCases (const std::string& chord);
/** What the output holds besides the chord's three notes between its hits (from 60 ms after a hit
    to 20 ms before the next, output time): the residual of a joint fit of the transposed notes in
    each span against what the notes carry, power-summed over the spans and over `seeds` noise
    seeds (1 on), dB. Without `hits` the chord is held alone over the same spans. */
double chordBetweenHits (const RenderFunction& stretch, const BetweenHitsCase& c, int seeds = 1, bool hits = true);
/** Where in the spans chordBetweenHits' residual lies: each span cut into `parts` equal parts,
    the whole span's fit's residual in each (Hann-weighted, as the figure) against the notes' power
    per part, summed as the figure is, dB. The parts' powers average to the figure's. */
std::vector<double> chordBetweenHitsParts (const RenderFunction& stretch, const BetweenHitsCase& c, int seeds,
                                           int parts);

/** A rate and transposition with the figure, dB, that overlapping frames left there: what a test
    holds a side effect to. */
struct FigureLeft
{
    double rate;
    int semitones;
    double left;
    friend void PrintTo (const FigureLeft& c, std::ostream* os)
    {
        *os << "rate " << c.rate << ", " << c.semitones << " st";
    }
};
} // namespace KVStretchTest
