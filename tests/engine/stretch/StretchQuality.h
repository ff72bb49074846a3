#pragma once

#include "tests/engine/stretch/StretchTestSupport.h"

#include <ostream>
#include <vector>

/** What the stretcher tests measure of a stretcher's sound, on its rendered output, each over the
    tests' own table of cases: shared with the benchmark that measures other trees' builds the same
    way. Any one thread. */
namespace KVStretchTest
{
/** A 440 Hz sine transposed with formants kept or moved along. */
struct ToneCase
{
    double ratio;
    int semitones;
    bool keepFormants;
    friend void PrintTo (const ToneCase& c, std::ostream* os)
    {
        *os << "ratio " << c.ratio << ", " << c.semitones << " st, formants " << (c.keepFormants ? "kept" : "moved");
    }
};
std::vector<ToneCase> transposedTones();

/** What a spectrum of the output holds besides the tone: the largest other bin and the sum of all
    others, each against the tone's power (dB). */
struct Spurs
{
    double largest, residual;
};
Spurs toneSpurs (const RenderFunction& stretch, const ToneCase& c);

/** A sung vowel (160 Hz, formants kept) a fifth up or down at rates 1, 1.37, 0.5 and 0.6. */
std::vector<RatioCase> vowelFifths();
/** What lies between the transposed vowel's harmonics (more than 10 Hz from each) against what
    they carry, in dB. */
double vowelBetweenHarmonics (const RenderFunction& stretch, const RatioCase& c);

/** A stretch ratio and a transposition in semitones. */
struct DipCase
{
    double ratio;
    int semitones;
    friend void PrintTo (const DipCase& c, std::ostream* os)
    {
        *os << "ratio " << c.ratio << ", " << c.semitones << " st";
    }
};
/** Rates 0.75, 1, 1.37 and 2 by 0, +5, -7 and +12 semitones. */
std::vector<DipCase> ratiosByTransposes();

/** What sounds under the noise hits of the short dips and the phase through hits. */
enum class HitChord
{
    spaced,    // partials spaced far enough apart that the measures tell them apart by frequency alone
    closeTriad // a major triad on middle C (within a fifth, below 400 Hz) under short bursts 5 dB and more over it
};
void PrintTo (HitChord chord, std::ostream* os);

/** Each partial's lowest level after each hit against its level just before it. */
struct Dips
{
    struct Partial
    {
        double frequency; // of the source
        int hit;          // input frame
        double lowest;    // dB
    };
    std::vector<Partial> partials;
    int hits = 0;
    int below (double db) const;
    double worst() const;
};
/** Tones under noise hits, levels in a 20 ms window 10 ms after each of about eight hits. */
Dips hitDips (const RenderFunction& stretch, const DipCase& c);
/** The same in 5 ms windows over the 10-30 ms after each of 32 hits and more, each level the power
    mean over 16 renders whose bursts differ only in their noise. */
Dips shortDips (const RenderFunction& stretch, const DipCase& c, HitChord chord = HitChord::spaced);
/** The same measure of the input itself, its chord moved by c.semitones and not stretched: what
    the measure reads where nothing dips. */
Dips inputShortDips (const DipCase& c, HitChord chord);

/** A rate and transposition with the chord under the hits. */
struct HitPhaseCase
{
    RatioCase rate;
    HitChord chord;
    friend void PrintTo (const HitPhaseCase& c, std::ostream* os)
    {
        PrintTo (c.rate, os);
        *os << ", ";
        PrintTo (c.chord, os);
    }
};
/** A chord of ten partials under noise hits at rates 1.37 (0, +5, -7 st) and 0.75; the close triad
    under louder hits at rates 1.37 and 0.75. */
std::vector<HitPhaseCase> hitPhaseCases();
/** How far the chord's bursts rise over it: their energy over the chord's in the 50 ms after each
    onset, in dB. */
double burstOverChord (HitChord chord);
/** Partials that leave a hit turned by more than a quarter cycle from the phase their pitch carries
    them to, and the mean turn. */
struct Turns
{
    int turned = 0, measured = 0;
    double meanDegrees = 0.0;
};
Turns phaseThroughHits (const RenderFunction& stretch, const HitPhaseCase& c);

/** A 440 Hz sine transposed an octave up and down (formants moved along) at four rates. */
std::vector<RatioCase> pitchCases();
/** Its frequency's error in cents and its level against the input's in dB. */
struct Pitch
{
    double cents, levelDb;
};
Pitch transposedSine (const RenderFunction& stretch, const RatioCase& c);

/** Rates 0.5, 1, 1.37 and 2 by transposes 0.5, 1 and 2. */
std::vector<RatioCase> timingCases();
struct Timing
{
    double worstError = 0.0; // frames
    float weakestPeak = 1.0f;
};
/** Unit impulses every `spacing` seconds from `first` seconds on, each against its ratio-predicted
    frame after the latency (formants moved along). */
Timing impulseTiming (const RenderFunction& stretch, double ratio, double spacing, float transpose,
                      double first = 0.05);
} // namespace KVStretchTest
