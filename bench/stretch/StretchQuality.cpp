// The stretcher tests' sound measurements, each over the tests' own table of cases, for this tree's
// stretcher and each reference build of it in one program: one column per side, as a Markdown table.
//
//   bench_stretch_quality [current|reference|<reference name>]...
//
// Every side by default. The references are the trees given to CMake as TAVORIN_STRETCH_REFERENCE,
// each named after its folder; they are measured first, before this tree's stretcher takes its
// stored transform plans into the process's planner, where their own planning would find them.

#include "tests/engine/stretch/StretchQuality.h"
#include "bench/stretch/PairSide.h"
#include "tests/engine/stretch/StretchFactoryHits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

using namespace KVStretchTest;

namespace
{
using Row = std::pair<std::string, std::string>;

// The values go on to a C variadic function, so strings must be passed as c_str(). Text beyond 255
// characters is cut off.
std::string format (const char* pattern, auto... values)
{
    char text[256];
    std::snprintf (text, sizeof text, pattern, values...);
    return text;
}

// The inverse of 2^(n/12), rounded to whole semitones: a factor of 0.5 prints as -12 st and 1.5 as
// +7 st.
std::string semitones (float transpose)
{
    return format ("%+.0f st", 12.0 * std::log2 ((double)transpose));
}

/** Every row of one side's column. */
std::vector<Row> measure (const RenderFunction& stretch, const PairSide& configured)
{
    std::vector<Row> rows;

    // The rates 0.7-2 the table had first, then the faster ones (0.5-0.65) apart.
    for (bool fast : { false, true })
    {
        // The lows start at 0 and the highs at -300, so the ranges come out right for results
        // between those two values, as levels below the tone are.
        double spurLow = 0.0, spurHigh = -300.0, residualLow = 0.0, residualHigh = -300.0;
        int spurCases = 0, residualCases = 0, tones = 0;
        for (const auto& c : transposedTones())
        {
            // Each case belongs to exactly one of the two passes: 0.65 counts as fast, 0.7 and
            // above does not.
            if ((c.ratio < 0.7) != fast)
                continue;
            const auto s = toneSpurs (stretch, c);
            spurLow = std::min (spurLow, s.largest);
            spurHigh = std::max (spurHigh, s.largest);
            residualLow = std::min (residualLow, s.residual);
            residualHigh = std::max (residualHigh, s.residual);
            // Strictly above the limit: a spur at -48.0 is not counted, one at -47.9 is.
            spurCases += s.largest > -48.0 ? 1 : 0;
            residualCases += s.residual > -44.0 ? 1 : 0;
            ++tones;
        }
        const char* rates = fast ? "r 0.50-0.65" : "r 0.75-2.00";
        rows.push_back ({ format ("sine 440 Hz transposed, %s (%d cases): largest spur, dBc", rates, tones),
                          format ("%.1f to %.1f", spurLow, spurHigh) });
        rows.push_back ({ format ("%s: cases with a spur above -48 dBc", rates), format ("%d", spurCases) });
        rows.push_back ({ format ("%s: residual, dB", rates), format ("%.1f to %.1f", residualLow, residualHigh) });
        rows.push_back ({ format ("%s: cases with a residual above -44 dB", rates), format ("%d", residualCases) });
    }
    {
        const auto s = toneSpurs (stretch, { 0.5, 1, true });
        rows.push_back ({ "sine 440 Hz +1 st, r 0.50: largest spur / residual, dB",
                          format ("%.1f / %.1f", s.largest, s.residual) });
    }

    for (const auto& c : vowelFifths())
        rows.push_back ({ format ("vowel between harmonics, r %.2f %s, dB", c.ratio, semitones (c.transpose).c_str()),
                          format ("%.1f", vowelBetweenHarmonics (stretch, c)) });

    // The 20 ms dips, the 5 ms dips of the spaced partials, and those of the close triad.
    for (int kind : { 0, 1, 2 })
    {
        // `below` counts partials and `cases` counts renders with at least one such partial: dips
        // of 0, 2 and 1 in three cases give 3 partials in 2 cases. `worst` starts at 0, so it
        // stays there if nothing dips.
        int below = 0, measured = 0, cases = 0;
        double worst = 0.0;
        for (const auto& c : ratiosByTransposes())
        {
            // Kind 0 takes the 20 ms measurement, kinds 1 and 2 the 5 ms one, which differ only in
            // the chord.
            const auto d = kind == 0 ? hitDips (stretch, c)
                                     : shortDips (stretch, c, kind == 1 ? HitChord::spaced : HitChord::closeTriad);
            below += d.below (-6.0);
            measured += (int)d.partials.size();
            cases += d.below (-6.0) > 0 ? 1 : 0;
            worst = std::min (worst, d.worst());
        }
        const char* window = kind == 0 ? "20 ms" : kind == 1 ? "5 ms" : "5 ms, close triad";
        rows.push_back ({ format ("dips after hits, %s (16 cases): partials below -6 dB", window),
                          format ("%d of %d (%d cases)", below, measured, cases) });
        rows.push_back ({ format ("dips after hits, %s: worst, dB", window), format ("%.1f", worst) });
    }

    for (const auto& c : hitPhaseCases())
    {
        const auto t = phaseThroughHits (stretch, c);
        rows.push_back ({ format ("phase through hits%s, r %.2f %s: partials turned > 90 deg (mean)",
                                  c.chord == HitChord::closeTriad ? ", close triad" : "", c.rate.ratio,
                                  semitones (c.rate.transpose).c_str()),
                          format ("%d of %d (%.0f deg)", t.turned, t.measured, t.meanDegrees) });
    }

    // Appends six rows to `rows` for one list of loops; `what` starts each label and keeps the two
    // calls below apart in the table.
    const auto factoryHits = [&] (const std::vector<LoopCase>& loops, const std::string& what)
    {
        int levelCases = 0, energyCases = 0;
        // The starting values lie far outside any plausible level, so the first hit replaces both
        // ends of each range.
        double loudest = -100.0, weakest = 100.0, loudestEnergy = -100.0, weakestEnergy = 100.0;
        std::string loudestCase, quietestCase;
        for (const auto& c : loops)
        {
            // Set by any hit of the loop and counted once after it, so a loop with five hits out
            // of range is still one case. Level and energy are judged separately.
            bool levelOut = false, energyOut = false;
            for (const auto& h : measureHits (stretch, c))
            {
                // The limits themselves are within range: exactly +1.0 or -3.0 dB does not count
                // as outside.
                levelOut |= h.level > 1.0 || h.level < -3.0;
                energyOut |= h.energy > 1.0 || h.energy < -3.0;
                // A lambda, so that the text is only built when a hit sets a new extreme.
                const auto name = [&c] { return format ("%s r %.2f %+d st", c.loop.c_str(), c.ratio, c.semitones); };
                // The names must be updated before `loudest` and `weakest` are, as in the lines
                // below; after the update the comparison could no longer be true. On a tie the
                // earlier case keeps its place.
                if (h.level > loudest)
                    loudestCase = name();
                if (h.level < weakest)
                    quietestCase = name();
                loudest = std::max (loudest, h.level);
                weakest = std::min (weakest, h.level);
                loudestEnergy = std::max (loudestEnergy, h.energy);
                weakestEnergy = std::min (weakestEnergy, h.energy);
            }
            levelCases += levelOut ? 1 : 0;
            energyCases += energyOut ? 1 : 0;
        }
        rows.push_back ({ format ("%s loudest ms (%zu cases): cases outside -3...+1 dB", what.c_str(), loops.size()),
                          format ("%d", levelCases) });
        rows.push_back ({ what + " loudest ms: range, dB", format ("%+.2f to %+.2f", weakest, loudest) });
        rows.push_back ({ what + " loudest ms: loudest case", loudestCase });
        rows.push_back ({ what + " loudest ms: quietest case", quietestCase });
        rows.push_back ({ what + " first 15 ms energy: cases outside -3...+1 dB", format ("%d", energyCases) });
        rows.push_back (
            { what + " first 15 ms energy: range, dB", format ("%+.2f to %+.2f", weakestEnergy, loudestEnergy) });
    };
    {
        std::vector<LoopCase> loops = factoryRhythmTracks();
        for (const auto& more :
             { transposedDrumTracks(), transposedPercussionTracks(), transposedPercussionTracks (0.75) })
            loops.insert (loops.end(), more.begin(), more.end());
        factoryHits (loops, "factory hits'");
    }
    {
        // The same loops transposed, played twice and 1.67 times as fast.
        std::vector<LoopCase> loops;
        for (double ratio : { 0.5, 0.6 })
        {
            // The drum loops keep their transposes and only have the ratio replaced, while the
            // percussion function takes the ratio itself.
            for (auto c : transposedDrumTracks())
                loops.push_back ({ c.loop, ratio, c.semitones });
            const auto percussion = transposedPercussionTracks (ratio);
            loops.insert (loops.end(), percussion.begin(), percussion.end());
        }
        factoryHits (loops, "factory hits transposed, r 0.50 / 0.60:");
    }

    double cents = 0.0, level = 0.0;
    for (const auto& c : pitchCases())
    {
        const auto p = transposedSine (stretch, c);
        // Errors are compared by size, so -0.3 and +0.2 cents give 0.3 and the direction is lost.
        cents = std::max (cents, std::abs (p.cents));
        level = std::max (level, std::abs (p.levelDb));
    }
    rows.push_back ({ "pitch, sine transposed an octave (8 cases): worst error, cents", format ("%.4f", cents) });
    rows.push_back ({ "level of that sine: worst, dB", format ("%.2f", level) });

    double timing = 0.0;
    for (const auto& c : timingCases())
        timing = std::max (timing, impulseTiming (stretch, c.ratio, 0.1, c.transpose).worstError);
    // The worst error is in frames until here; at 44.1 kHz an error of 44.1 frames prints as 1 ms.
    rows.push_back (
        { "impulses 100 ms apart (12 cases): worst timing error, ms", format ("%.3f", 1000.0 * timing / sampleRate) });
    rows.push_back ({ "latency, input / output frames",
                      format ("%d / %d", configured.inputLatency(), configured.outputLatency()) });
    return rows;
}

// CPU time over all threads of the process, so waiting and other programs do not add to it. It
// only feeds the progress message.
double processSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> named (argv + 1, argv + argc);
    // No names selects everything. The word "reference" matches only sides passed with isReference
    // set, so it does not bring in "current".
    const auto wanted = [&named] (const std::string& name, bool isReference)
    {
        return named.empty() || std::find (named.begin(), named.end(), name) != named.end()
               || (isReference && std::find (named.begin(), named.end(), "reference") != named.end());
    };
    std::vector<ReferenceSide> sides;
    for (const auto& reference : referenceSides())
        if (wanted (reference.name, true))
            sides.push_back (reference);
    // Added last, which also makes it the rightmost column.
    if (wanted ("current", false))
        sides.push_back ({ "current", makeCurrentSide });
    // Reached only if no name matched; an unknown name next to a valid one is passed over
    // silently.
    if (sides.empty())
    {
        std::fprintf (stderr, "no side of that name\n");
        return 1;
    }

    // The close triad's input itself, measured as the outputs are: the same for every side.
    {
        int below = 0, measured = 0;
        double worst = 0.0;
        // One ratio is enough, as this measures the input before any stretching: it takes each
        // transpose once instead of once per ratio.
        for (const auto& c : ratiosByTransposes())
            if (c.ratio == 1.0)
            {
                const auto d = inputShortDips (c, HitChord::closeTriad);
                below += d.below (-6.0);
                measured += (int)d.partials.size();
                worst = std::min (worst, d.worst());
            }
        std::printf ("The close triad's input itself (0, +5, -7, +12 st), 5 ms dips: %d of %d partials below -6 dB, "
                     "worst %.2f dB; its bursts %+.1f dB over it.\n\n",
                     below, measured, worst, burstOverChord (HitChord::closeTriad));
    }

    std::vector<std::vector<Row>> columns;
    for (const auto& side : sides)
    {
        const double start = processSeconds();
        const auto make = side.make;
        // A mono instance that serves only for the latency row; it must live until measure
        // returns.
        const auto one = make (1, sampleRate);
        // The factory is captured by value and the channel count left open, so the renderer can
        // create stretchers with the number of channels it needs.
        columns.push_back (measure (through ([make] (int channels) { return make (channels, sampleRate); }), *one));
        // Goes to stderr so that stdout holds only the report and can be redirected to a file.
        std::fprintf (stderr, "%s measured in %.0f s\n", side.name, processSeconds() - start);
    }

    std::printf ("| |");
    for (const auto& side : sides)
        std::printf (" %s |", side.name);
    std::printf ("\n|---|");
    // One separator cell per side, after the one already printed for the label column; Markdown
    // needs the count to match the header row.
    for (size_t s = 0; s < sides.size(); ++s)
        std::printf ("---|");
    std::printf ("\n");
    // Safe to index every column by r because measure gives each side the same rows; front()
    // exists since an empty list of sides has already returned.
    for (size_t r = 0; r < columns.front().size(); ++r)
    {
        std::printf ("| %s |", columns.front()[r].first.c_str());
        for (const auto& column : columns)
            std::printf (" %s |", column[r].second.c_str());
        std::printf ("\n");
    }
    return 0;
}
