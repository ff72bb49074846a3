// What the stretcher's handling of hits costs the sound around them, on several stretcher builds
// side by side: the drum loop's pre-echo, the factory drum loops' loudest millisecond per hit
// against their source untransposed, and what a transposed reference chord holds besides its
// notes between its hits (tests/engine/stretch/StretchSideEffects.h).
//
//   bench_stretch_side_effects [--sides a,b] [--threads n] [--seeds n] [--chords-only] [--no-hits]
//                              [--case rate semitones] [--parts n] [chord...]
//
// The chords default to one of each root (a2maj_loud, d3min_soft, a3maj_loud, c4min_soft).
// --chords-only leaves out the drum tables, --case keeps one rate and transposition, and --no-hits
// holds the chord alone over the same spans (what the steady processing alone leaves). --parts n
// also prints where in the spans the residual lies: each span cut into n equal parts, the
// residual in each against the notes' power per part (chordBetweenHitsParts).
#include "bench/stretch/NamedSides.h"
#include "bench/stretch/PairSide.h"
#include "tests/engine/stretch/StretchSideEffects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace KVStretchTest;

namespace
{
using Side = NamedSide;

/** One row per case, one column per side; `measure(side, case)` fills a cell. */
template<typename Case>
void table (const char* title, const std::vector<Side>& sides, const std::vector<Case>& cases,
            const std::function<std::string (const Case&)>& name,
            const std::function<double (const RenderFunction&, const Case&)>& measure, int threads,
            std::vector<std::vector<double>>& cells)
{
    // One side at a time: each build plans its transforms under a lock of its own.
    cells.assign (cases.size(), std::vector<double> (sides.size()));
    for (size_t s = 0; s < sides.size(); ++s)
        runInParallel ((int)cases.size(), threads,
                       [&] (int c) { cells[(size_t)c][s] = measure (sides[s].render, cases[(size_t)c]); });
    std::printf ("\n%s\n\n| case |", title);
    for (const auto& s : sides)
        std::printf (" %s |", s.name.c_str());
    std::printf ("\n|---|");
    for (size_t s = 0; s < sides.size(); ++s)
        std::printf ("---|");
    std::printf ("\n");
    for (size_t c = 0; c < cases.size(); ++c)
    {
        std::printf ("| %s |", name (cases[c]).c_str());
        for (double v : cells[c])
            std::printf (" %.2f |", v);
        std::printf ("\n");
    }
    std::fflush (stdout);
}

std::string format (const char* pattern, auto... values)
{
    char text[160];
    std::snprintf (text, sizeof text, pattern, values...);
    return text;
}

/** Per side: the cases where it reads higher (worse) than the first side by more than 0.05 dB. */
void worseThanFirst (const std::vector<Side>& sides, const std::vector<std::vector<double>>& cells)
{
    std::printf ("\nworse than %s by more than 0.05 dB:", sides.front().name.c_str());
    for (size_t s = 1; s < sides.size(); ++s)
    {
        int worse = 0;
        double most = 0.0;
        for (const auto& row : cells)
            if (row[s] > row[0] + 0.05)
            {
                ++worse;
                most = std::max (most, row[s] - row[0]);
            }
        std::printf (" %s %d of %zu (up to %.2f dB);", sides[s].name.c_str(), worse, cells.size(), most);
    }
    std::printf ("\n");
}

/** Per case and side, the residual in each part of the spans (chordBetweenHitsParts), dB. */
void printParts (const std::vector<Side>& sides, const std::vector<BetweenHitsCase>& cases, int seeds, int parts,
                 int threads)
{
    std::vector<std::vector<std::vector<double>>> rows (cases.size(), std::vector<std::vector<double>> (sides.size()));
    for (size_t s = 0; s < sides.size(); ++s)
        runInParallel ((int)cases.size(), threads,
                       [&] (int c) {
                           rows[(size_t)c][s] = chordBetweenHitsParts (sides[s].render, cases[(size_t)c], seeds, parts);
                       });
    std::printf ("\nThe residual in each of %d parts of the spans, first to last, dB\n\n| case | side |", parts);
    for (int p = 1; p <= parts; ++p)
        std::printf (" %d |", p);
    std::printf ("\n|---|---|");
    for (int p = 0; p < parts; ++p)
        std::printf ("---|");
    std::printf ("\n");
    for (size_t c = 0; c < cases.size(); ++c)
        for (size_t s = 0; s < sides.size(); ++s)
        {
            std::printf ("| r %.2f %+d st | %s |", cases[c].rate.rate, cases[c].rate.semitones, sides[s].name.c_str());
            for (double v : rows[c][s])
                std::printf (" %.1f |", v);
            std::printf ("\n");
        }
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> args (argv + 1, argv + argc), chords;
    std::string list;
    int threads = 3, seeds = 1, parts = 0;
    bool chordsOnly = false, hits = true;
    double onlyRate = 0.0;
    int onlySemitones = 0;
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--sides" && i + 1 < args.size())
            list = args[++i];
        else if (args[i] == "--threads" && i + 1 < args.size())
            threads = std::max (1, std::stoi (args[++i]));
        else if (args[i] == "--chords-only")
            chordsOnly = true;
        else if (args[i] == "--no-hits")
            hits = false;
        else if (args[i] == "--case" && i + 2 < args.size())
        {
            onlyRate = std::stod (args[++i]);
            onlySemitones = std::stoi (args[++i]);
        }
        else if (args[i] == "--parts" && i + 1 < args.size())
            parts = std::clamp (std::stoi (args[++i]), 1, 100);
        else if (args[i] == "--seeds" && i + 1 < args.size())
            seeds = std::clamp (std::stoi (args[++i]), 1, chordSeeds);
        else
            chords.push_back (args[i]);
    if (chords.empty())
        chords = { "a2maj_loud", "d3min_soft", "a3maj_loud", "c4min_soft" };
    const auto sides = sidesNamed (list);
    if (sides.empty())
    {
        std::fprintf (stderr, "no side of that name\n");
        return 1;
    }
    std::vector<std::vector<double>> cells;

    if (!chordsOnly)
    {
        std::printf ("The drum loop's own pre-echo: %.2f dB\n", inputPreEcho());
        table<RatioCase> (
            "Pre-echo, the drum loop: energy 15 ms before each hit against 15 ms after, dB", sides, preEchoCases(),
            [] (const RatioCase& c) { return format ("r %.2f %+.0f st", c.ratio, 12.0 * std::log2 (c.transpose)); },
            [] (const RenderFunction& r, const RatioCase& c) { return drumPreEcho (r, c); }, threads, cells);
        worseThanFirst (sides, cells);

        table<RatioCase> (
            "The drum loop's hits: highest loudest millisecond against the source, dB", sides, preEchoCases(),
            [] (const RatioCase& c) { return format ("r %.2f %+.0f st", c.ratio, 12.0 * std::log2 (c.transpose)); },
            [] (const RenderFunction& r, const RatioCase& c) { return drumHitLevels (r, c).highest; }, threads, cells);
        worseThanFirst (sides, cells);
        table<RatioCase> (
            "The drum loop's hits: mean loudest millisecond against the source, dB", sides, preEchoCases(),
            [] (const RatioCase& c) { return format ("r %.2f %+.0f st", c.ratio, 12.0 * std::log2 (c.transpose)); },
            [] (const RenderFunction& r, const RatioCase& c) { return drumHitLevels (r, c).mean; }, threads, cells);
        worseThanFirst (sides, cells);

        table<RatioCase> (
            "The drum loop's hits over a vowel: highest loudest millisecond against the source, dB", sides,
            preEchoCases(),
            [] (const RatioCase& c) { return format ("r %.2f %+.0f st", c.ratio, 12.0 * std::log2 (c.transpose)); },
            [] (const RenderFunction& r, const RatioCase& c) { return drumHitLevels (r, c, true).highest; }, threads,
            cells);
        worseThanFirst (sides, cells);

        // The factory loops are made once per process, on one thread.
        const auto loops = untransposedDrumTracks();
        for (const auto& c : loops)
            highestHitLevel (sides.front().render, c);
        table<LoopCase> (
            "Untransposed factory drum hits: highest loudest millisecond against the source, dB", sides, loops,
            [] (const LoopCase& c) { return format ("%s r %.3f", c.loop.c_str(), c.ratio); },
            [] (const RenderFunction& r, const LoopCase& c) { return highestHitLevel (r, c); }, threads, cells);
        worseThanFirst (sides, cells);
    }
    for (const auto& chord : chords)
    {
        auto cases = betweenHitsCases (chord);
        if (onlyRate > 0.0)
            std::erase_if (cases, [&] (const BetweenHitsCase& c)
                           { return std::abs (c.rate.rate - onlyRate) > 1e-6 || c.rate.semitones != onlySemitones; });
        table<BetweenHitsCase> (
            format ("Transposed %s between hits (%d seeds): residual of the notes' fit, dB", chord.c_str(), seeds)
                .c_str(),
            sides, cases,
            [] (const BetweenHitsCase& c) { return format ("r %.2f %+d st", c.rate.rate, c.rate.semitones); },
            [seeds, hits] (const RenderFunction& r, const BetweenHitsCase& c)
            { return chordBetweenHits (r, c, seeds, hits); },
            threads, cells);
        worseThanFirst (sides, cells);
        if (parts > 0 && hits)
            printParts (sides, cases, seeds, parts, threads);
    }
    return 0;
}
