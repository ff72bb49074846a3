// Held chords under hits on several stretcher builds: each note's phase through the hits and its
// level after them, on the sixteen triads of tests/engine/stretch/ChordHits.h, and held low
// chords' steadiness. `render` also writes the renders of inputs made elsewhere, for an
// independent measure to read.
//
//   bench_chord_hits table [--sides a,b] [--threads n] [--cases] [chord...]
//       --cases also prints each chord's figures case by case
//   bench_chord_hits low [--sides a,b] [--threads n]      the low chords alone
//   bench_chord_hits where [--sides a,b] [--threads n] chord...
//       each dip's case, hit, note and every seed's own level: where to look
//   bench_chord_hits render INPUTS OUTPUTS [--sides a,b] chord...
//       reads INPUTS/<chord>_s<k>.wav (k = 1..8, float or 16-bit PCM), writes
//       OUTPUTS/<side>/<chord>_r<rate>_t<st>_s<k>.wav (mono float) at the sixteen dip cases, and
//       prints this measure's figures of the same renders.
#include "bench/stretch/NamedSides.h"
#include "bench/stretch/PairSide.h"
#include "tests/engine/stretch/ChordHits.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace KVStretchTest;

namespace
{
using Side = NamedSide;

// Loads the whole file, walks its chunks for the format and the samples, and averages the channels
// to mono. A file that can't be opened leaves the buffer empty and so throws as not a WAV file.
std::vector<float> readWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<char> b ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // The size test has to come first: the two compares read the first 12 bytes, which hold the
    // RIFF tag, a size and the WAVE tag.
    if (b.size() < 12 || std::memcmp (b.data(), "RIFF", 4) != 0 || std::memcmp (b.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error (path + ": not a WAV file");
    uint16_t tag = 0, channels = 0, bits = 0;
    const char* data = nullptr;
    uint32_t dataSize = 0;
    // Chunks start after the 12-byte header, each with a 4-byte name and a 4-byte size. They are
    // found by name, so others in between are stepped over and the order doesn't matter.
    for (size_t i = 12; i + 8 <= b.size();)
    {
        uint32_t size = 0;
        // Copied rather than cast, since a chunk may start at an address not aligned for the type.
        // The bytes are taken as they stand, which needs a little-endian host.
        std::memcpy (&size, b.data() + i + 4, 4);
        if (std::memcmp (b.data() + i, "fmt ", 4) == 0)
        {
            std::memcpy (&tag, b.data() + i + 8, 2);
            std::memcpy (&channels, b.data() + i + 10, 2);
            std::memcpy (&bits, b.data() + i + 22, 2);
        }
        else if (std::memcmp (b.data() + i, "data", 4) == 0)
        {
            // This points into b, so b must stay alive and unchanged until the samples have been
            // converted.
            data = b.data() + i + 8;
            dataSize = size;
        }
        // Chunks are padded to an even length that their size leaves out: a size of 5 moves on by
        // 8 + 5 + 1 = 14 bytes.
        i += 8 + size + (size & 1);
    }
    // Tag 3 is float and tag 1 is integer PCM; other pairs of tag and width, 24-bit PCM among
    // them, are refused. Ruling out zero channels here also keeps the division below defined.
    if (data == nullptr || channels == 0 || !((tag == 3 && bits == 32) || (tag == 1 && bits == 16)))
        throw std::runtime_error (path + ": not float or 16-bit PCM");
    // 1000 bytes of 16-bit stereo give 1000 / 2 / 2 = 250 frames; the integer division drops an
    // incomplete last frame.
    const size_t frames = dataSize / (bits / 8) / channels;
    std::vector<float> mono (frames);
    for (size_t n = 0; n < frames; ++n)
    {
        double s = 0.0;
        for (size_t c = 0; c < channels; ++c)
        {
            // Samples are interleaved by channel: frame 10, channel 1 of 16-bit stereo lies at (10
            // * 2 + 1) * 2 = byte 42.
            const size_t at = (n * channels + c) * (bits / 8);
            if (bits == 32)
            {
                float v;
                std::memcpy (&v, data + at, 4);
                s += v;
            }
            else
            {
                int16_t v;
                std::memcpy (&v, data + at, 2);
                // Dividing by 32768 maps the lowest value to exactly -1, on the same scale as
                // float files.
                s += v / 32768.0;
            }
        }
        mono[n] = (float)(s / channels);
    }
    return mono;
}

// Writes a 44-byte header and then the samples as they lie in memory, mono 32-bit float at a fixed
// 44.1 kHz. The fields go out in the host's byte order, so this too needs a little-endian host.
void writeWav (const std::string& path, const std::vector<float>& x)
{
    std::ofstream out (path, std::ios::binary);
    const uint32_t dataSize = (uint32_t)(x.size() * 4), rate = 44100, byteRate = rate * 4;
    // The RIFF size counts what follows it: the WAVE tag, the fmt header and body, the data header
    // and the samples. For 1000 samples that is 36 + 4000 = 4036, in a file of 4044 bytes.
    const uint32_t riffSize = 4 + 8 + 16 + 8 + dataSize, fmtSize = 16;
    const uint16_t tag = 3, channels = 1, align = 4, bits = 32;
    out.write ("RIFF", 4).write ((const char*)&riffSize, 4).write ("WAVEfmt ", 8).write ((const char*)&fmtSize, 4);
    out.write ((const char*)&tag, 2).write ((const char*)&channels, 2).write ((const char*)&rate, 4);
    out.write ((const char*)&byteRate, 4).write ((const char*)&align, 2).write ((const char*)&bits, 2);
    out.write ("data", 4).write ((const char*)&dataSize, 4).write ((const char*)x.data(), dataSize);
}

// Gives names such as r0.75_t+5; the sign is printed for 0 too. Rates are cut to two decimals, so
// two cases closer than that would share a name, and with it their render files.
std::string caseName (const ChordCase& c)
{
    char b[64];
    std::snprintf (b, sizeof b, "r%.2f_t%+d", c.rate, c.semitones);
    return b;
}

// Turns semitones into a frequency factor: 12 gives 2, -12 gives 0.5 and 0 gives 1.
float factor (int semitones)
{
    return (float)std::pow (2.0, semitones / 12.0);
}

/** The limits a chord is held to: partials turned (share) and dips per chord over the 16 cases. */
void limitsOf (const std::string& chord, double& turnShare, int& dips)
{
    const auto root = chord.substr (0, 2);
    // rfind at position 0 is a prefix test. So d3min_soft gets 0.2, while d3maj_loud falls through
    // to 0.1; for the dips below both count as d3 and may have 5.
    turnShare = root == "a2" ? 0.4 : chord.rfind ("d3min", 0) == 0 ? 0.2 : 0.1;
    dips = root == "a2" ? 35 : root == "d3" ? 5 : 0;
}

// Declared ahead because table ends by calling it.
int lowChords (const std::vector<Side>& sides, int threads);

// Takes the sides one after another and, for each chord, measures the dip cases in parallel, then
// prints one line with its verdict. The verdict is only printed: the value returned is that of
// lowChords.
int table (const std::vector<Side>& sides, std::vector<std::string> chords, int threads, bool byCase)
{
    if (chords.empty())
        for (const auto& c : referenceChords())
            chords.push_back (c.name);
    const auto dipCases = chordDipCases();
    int totalTurned = 0, totalTurns = 0;
    std::printf ("chord | side | turned r0.75 | turned r1.37 | dips (16 cases) | worst dB | verdict\n");
    for (const auto& side : sides)
    {
        int sideDips = 0, sideLevels = 0;
        totalTurned = totalTurns = 0;
        for (const auto& name : chords)
        {
            const auto& chord = referenceChord (name);
            std::vector<ChordHitFigures> figures (dipCases.size());
            // Each job writes only its own element of a vector sized beforehand, so no lock is
            // needed and the printed order doesn't depend on the threads.
            runInParallel ((int)dipCases.size(), threads,
                           [&] (int i)
                           { figures[(size_t)i] = chordHitFigures (side.render, chord, dipCases[(size_t)i]); });
            int dips = 0, levels = 0;
            // Starting from 0 means that a chord whose cases all read above 0 dB shows 0.00 as its
            // worst.
            double worst = 0.0, turnShare = 0.0;
            int allowedDips = 0;
            limitsOf (name, turnShare, allowedDips);
            std::string turned;
            bool pass = true;
            for (size_t i = 0; i < dipCases.size(); ++i)
            {
                if (byCase)
                    std::printf ("  %s %s r %.2f %+d st: turned %d/%d, dips %d/%d, worst %.2f dB\n", name.c_str(),
                                 side.name.c_str(), dipCases[i].rate, dipCases[i].semitones, figures[i].turned,
                                 figures[i].turns, figures[i].dips, figures[i].levels, figures[i].worst);
                dips += figures[i].dips;
                levels += figures[i].levels;
                worst = std::min (worst, figures[i].worst);
            }
            // The phase cases are picked out of the figures already measured, in the order of the
            // header's two columns. Rates are compared exactly, so a phase case missing from the
            // dip cases would add neither a column nor a check.
            for (const auto& pc : chordPhaseCases())
                for (size_t i = 0; i < dipCases.size(); ++i)
                    if (dipCases[i].rate == pc.rate && dipCases[i].semitones == pc.semitones)
                    {
                        const auto& f = figures[i];
                        char b[64];
                        std::snprintf (b, sizeof b, "%d/%d (%.0f %%)", f.turned, f.turns, 100.0 * f.turned / f.turns);
                        turned += std::string (b) + " | ";
                        // The share is held at each phase case by itself, not over their sum: at
                        // 0.1 of 24 turns, 2 turned partials pass and 3 fail.
                        pass = pass && f.turned <= turnShare * f.turns;
                        totalTurned += f.turned;
                        totalTurns += f.turns;
                    }
            // Dips, unlike turns, are limited by their sum over the dip cases.
            pass = pass && dips <= allowedDips;
            sideDips += dips;
            sideLevels += levels;
            std::printf ("%s | %s | %s%d/%d | %.2f | %s\n", name.c_str(), side.name.c_str(), turned.c_str(), dips,
                         levels, worst, pass ? "pass" : "FAIL");
            std::fflush (stdout);
        }
        std::printf ("all | %s | turned %d/%d (%.1f %%) | dips %d/%d\n", side.name.c_str(), totalTurned, totalTurns,
                     100.0 * totalTurned / std::max (1, totalTurns), sideDips, sideLevels);
    }

    // The low chords are fixed, so they follow the table whichever chords were named.
    return lowChords (sides, threads);
}

/** Held low chords: each note's share of time more than 3 dB under its median. */
int lowChords (const std::vector<Side>& sides, int threads)
{
    const double rates[] = { 0.55, 0.75, 1.0, 1.37, 1.6 };
    const char* lows[] = { "a2maj_loud", "a2min_loud", "d3maj_loud", "d3min_loud" };
    std::printf ("\nlow chord | hits | input | side: share under median -3 dB at rates 0.55 0.75 1 1.37 1.6 | worst\n");
    for (const auto* name : lows)
        for (bool hits : { false, true })
        {
            const auto& chord = referenceChord (name);
            // Made once, from seed 1, outside the loop over sides, so that each build stretches
            // the same samples.
            const auto input = chordInput (chord, 1, hits);
            for (const auto& side : sides)
            {
                std::vector<double> shares (std::size (rates));
                runInParallel ((int)std::size (rates), threads,
                               [&] (int i)
                               {
                                   const double r = rates[i];
                                   // The rate is output length over input length, so 1.37 makes
                                   // the chord longer; the pitch factor of 1 leaves it
                                   // untransposed.
                                   shares[(size_t)i] = shareUnderMedian (
                                       renderMono (side.render, input, r, (int)(chordLength * r), 1.0f, 1.0f), chord);
                               });
                double worst = 0.0;
                // The input's own share is printed beside the sides' as the baseline, since a
                // chord's notes can beat before any stretching.
                std::printf ("%s | %s | %.1f %% | %s:", name, hits ? "hits" : "none",
                             100.0 * shareUnderMedian (input, chord), side.name.c_str());
                for (double s : shares)
                {
                    std::printf (" %.1f", 100.0 * s);
                    worst = std::max (worst, s);
                }
                std::printf (" | %.1f %%\n", 100.0 * worst);
                std::fflush (stdout);
            }
        }
    return 0;
}

/** Each partial-hit of the chords below -6 dB (seeds power-averaged): its case, hit and note, and
    each seed's own level, so that a dip the seeds share (the chord's own beat at that hit) tells
    itself from one a seed's noise makes. */
int whereDips (const std::vector<Side>& sides, const std::vector<std::string>& chords, int threads)
{
    // Works from the raw readings, which keep each seed apart. Unlike table, an empty chord list
    // isn't filled in: nothing is printed.
    const auto dipCases = chordDipCases();
    for (const auto& side : sides)
        for (const auto& name : chords)
        {
            const auto& chord = referenceChord (name);
            std::vector<std::vector<ChordHitReadings>> readings (dipCases.size());
            runInParallel ((int)dipCases.size(), threads,
                           [&] (int i)
                           {
                               const auto& c = dipCases[(size_t)i];
                               // The seeds run in order inside one job, so the levels printed for
                               // a dip stand in seed order.
                               for (int s = 1; s <= chordSeeds; ++s)
                                   readings[(size_t)i].push_back (readChordHits (
                                       renderMono (side.render, chordInput (chord, s), c.rate,
                                                   (int)(chordLength * c.rate), factor (c.semitones), 1.0f),
                                       chord, chordLength, c.rate, c.semitones));
                           });
            int total = 0;
            for (size_t i = 0; i < dipCases.size(); ++i)
            {
                const auto& seeds = readings[i];
                // Readings lie hit by hit with three notes each, counted from 0: index 7 is hit 2,
                // note 1.
                for (size_t j = 0; j < seeds[0].before.size(); ++j)
                {
                    double before = 0.0, after = 0.0;
                    for (const auto& s : seeds)
                    {
                        before += s.before[j];
                        after += s.after[j];
                    }
                    // Powers are summed before the ratio is taken, so one weak seed needn't make a
                    // dip: before 1 and 1, after 0.1 and 0.5 gives 0.6 / 2, or -5.2 dB, which
                    // isn't listed although the first seed alone fell by 10 dB.
                    const double db = 10.0 * std::log10 (after / before);
                    if (db >= -6.0)
                        continue;
                    ++total;
                    std::printf ("%s %s %s hit %zu note %zu: %.2f dB; seeds", side.name.c_str(), name.c_str(),
                                 caseName (dipCases[i]).c_str(), j / 3, j % 3, db);
                    for (const auto& s : seeds)
                        std::printf (" %.1f", 10.0 * std::log10 (s.after[j] / s.before[j]));
                    std::printf ("\n");
                }
            }
            std::printf ("%s %s: %d dips\n", side.name.c_str(), name.c_str(), total);
            std::fflush (stdout);
        }
    return 0;
}

// Renders the input files through each side at the dip cases, writes each result and judges the
// same samples in memory, so the printed figures belong to the files written.
int renderInputs (const std::vector<Side>& sides, const std::string& inputs, const std::string& outputs,
                  const std::vector<std::string>& chords, int threads)
{
    const auto dipCases = chordDipCases();
    for (const auto& side : sides)
    {
        const auto folder = outputs + "/" + side.name;
        // mkdir makes one level at a time, so the outer folder comes first and its own parent must
        // exist. The results are ignored because the folders may remain from an earlier run.
        mkdir (outputs.c_str(), 0755);
        mkdir (folder.c_str(), 0755);
        for (const auto& name : chords)
        {
            const auto& chord = referenceChord (name);
            // Read before the jobs start; the threads then share the inputs and only read them.
            std::vector<std::vector<float>> in;
            for (int s = 1; s <= chordSeeds; ++s)
                in.push_back (readWav (inputs + "/" + name + "_s" + std::to_string (s) + ".wav"));
            std::vector<ChordHitFigures> figures (dipCases.size());
            runInParallel (
                (int)dipCases.size(), threads,
                [&] (int i)
                {
                    const auto& c = dipCases[(size_t)i];
                    std::vector<ChordHitReadings> seeds;
                    for (int s = 1; s <= chordSeeds; ++s)
                    {
                        const auto& x = in[(size_t)s - 1];
                        const auto y =
                            renderMono (side.render, x, c.rate, (int)(x.size() * c.rate), factor (c.semitones), 1.0f);
                        // Chord, case and seed are all in the name, so parallel jobs don't write
                        // to the same file.
                        writeWav (folder + "/" + name + "_" + caseName (c) + "_s" + std::to_string (s) + ".wav", y);
                        seeds.push_back (readChordHits (y, chord, (int)x.size(), c.rate, c.semitones));
                    }
                    figures[(size_t)i] = judgeChordHits (seeds);
                });
            for (size_t i = 0; i < dipCases.size(); ++i)
            {
                const auto& f = figures[i];
                std::printf ("%s %s %s: turned >90 deg %d/%d (median %.1f); dips below -6 dB %d/%d (worst %+.2f dB)\n",
                             side.name.c_str(), name.c_str(), caseName (dipCases[i]).c_str(), f.turned, f.turns,
                             f.medianTurn, f.dips, f.levels, f.worst);
            }
            std::fflush (stdout);
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> args (argv + 1, argv + argc);
    std::string sideList;
    int threads = 4;
    bool byCase = false;
    std::vector<std::string> rest;
    // Options may stand anywhere; the other words keep their order, so the first is the mode. An
    // option whose value is missing at the end counts as a plain word.
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--sides" && i + 1 < args.size())
            sideList = args[++i];
        else if (args[i] == "--threads" && i + 1 < args.size())
            threads = std::max (1, std::stoi (args[++i]));
        else if (args[i] == "--cases")
            byCase = true;
        else
            rest.push_back (args[i]);
    // An empty list selects all the builds. Unknown names are dropped, so the usage message
    // appears only when no name matched.
    const auto sides = sidesNamed (sideList);
    if (sides.empty() || rest.empty())
    {
        std::fprintf (stderr, "usage: bench_chord_hits table|render ... (see the source's header)\n");
        return 2;
    }
    if (rest[0] == "where")
        return whereDips (sides, std::vector<std::string> (rest.begin() + 1, rest.end()), threads);
    if (rest[0] == "low")
        return lowChords (sides, threads);
    if (rest[0] == "table")
        return table (sides, std::vector<std::string> (rest.begin() + 1, rest.end()), threads, byCase);
    // Four words are the least: the mode, the two folders and one chord. With fewer, control falls
    // through to the usage message, as it does for an unknown mode.
    if (rest[0] == "render" && rest.size() >= 4)
        return renderInputs (sides, rest[1], rest[2], std::vector<std::string> (rest.begin() + 3, rest.end()), threads);
    std::fprintf (stderr, "usage: bench_chord_hits table|render ... (see the source's header)\n");
    return 2;
}
