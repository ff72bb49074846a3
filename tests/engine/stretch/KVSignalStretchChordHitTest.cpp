// Held triads under noise hits (tests/engine/stretch/ChordHits.h): stretched and transposed, each
// note leaves a hit on the phase path it had before it and at its level. Every rate and
// transposition the chords are read at, eight noise seeds each.
#include "tests/engine/stretch/ChordHits.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace KVStretchTest;

namespace
{
/** A chord and what it is held to: the share of partial-hits that may turn more than 90 degrees
    at rates 0.75 and 1.37 (each rate on its own), and the partial-hits that may dip more than
    6 dB over all sixteen cases. Lower chords' notes lie closer, and a frame tells them apart less
    well. */
struct ChordAims
{
    std::string chord;
    double turnShare;
    int dips;
};

std::ostream& operator<< (std::ostream& out, const ChordAims& a)
{
    return out << a.chord;
}

class KVSignalStretchChordHits : public ::testing::TestWithParam<ChordAims>
{
};
} // namespace

TEST_P (KVSignalStretchChordHits, NotesKeepTheirPhaseAndLevel)
{
    const auto& aims = GetParam();
    const auto& chord = referenceChord (aims.chord);
    const auto cases = chordDipCases();
    std::vector<ChordHitFigures> figures (cases.size());
    // Two threads, as a CI machine has: the cases are independent renders.
    std::vector<std::thread> pool;
    for (size_t part = 0; part < 2; ++part)
        pool.emplace_back (
            [&, part]
            {
                for (size_t i = part; i < cases.size(); i += 2)
                    figures[i] = chordHitFigures (thisTree(), chord, cases[i]);
            });
    for (auto& t : pool)
        t.join();
    int dips = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& f = figures[i];
        std::printf ("%s rate %.2f %+d st: turned %d/%d, dips %d/%d (worst %.2f dB)\n", chord.name.c_str(), c.rate,
                     c.semitones, f.turned, f.turns, f.dips, f.levels, f.worst);
        dips += f.dips;
        if (aims.dips == 0)
            EXPECT_EQ (f.dips, 0) << "rate " << c.rate << ", " << c.semitones << " st";
        for (const auto& p : chordPhaseCases())
            if (p.rate == c.rate && p.semitones == c.semitones)
                EXPECT_LE (f.turned, aims.turnShare * f.turns) << "rate " << c.rate;
    }
    EXPECT_LE (dips, aims.dips);
}

// The C4 chords whose hits stand about 2 dB over them: close enough to the chord for its notes to
// rise past a hit bin's mark, which once rephased them or let the noise's envelope scale them.
// Under hits about 6 dB over them: the C4 minor chord, the A3 minor chord (notes 42-68 Hz apart),
// the D3 minor chord (28-45 Hz) and the A2 minor chord (21-34 Hz, two to three bins of a frame),
// whose notes a window cut around a hit no longer tells apart. The A3 chords under hits about
// 2 dB over them and the A3 major chord under louder ones, each of which once dipped after a hit
// in one or two partial-hits. The D3 major chord (notes 35-38 Hz apart) under hits about 6 dB
// over it: a reset frame's halves read its notes' levels across the onset apart by a few
// decibels as they beat, and rephased them. The D3 major chord under hits about 2 dB over it,
// whose middle note, transposed with its formants kept, lost up to 28 dB in the frames cut before
// a hit when their envelope was drawn from their own short windows. The A2 minor chord under hits
// about 2 dB over it, whose notes, transposed up, wandered with their beat where the bins between
// two of them went whole to one. The D3 minor chord under hits about 2 dB over it, which a fifth
// down lost a note by up to 10 dB after hits where the frames cut after a hit kept their short
// windows' merged low band as a kick's body.
INSTANTIATE_TEST_SUITE_P (Chords, KVSignalStretchChordHits,
                          ::testing::Values (ChordAims{ "c4maj_loud", 0.1, 0 }, ChordAims{ "c4min_loud", 0.1, 0 },
                                             ChordAims{ "c4min_soft", 0.1, 0 }, ChordAims{ "a3min_soft", 0.1, 0 },
                                             ChordAims{ "d3min_soft", 0.2, 5 }, ChordAims{ "a2min_soft", 0.4, 35 },
                                             ChordAims{ "a3maj_loud", 0.1, 0 }, ChordAims{ "a3min_loud", 0.1, 0 },
                                             ChordAims{ "a3maj_soft", 0.1, 0 }, ChordAims{ "d3maj_soft", 0.1, 5 },
                                             ChordAims{ "d3maj_loud", 0.1, 5 }, ChordAims{ "a2min_loud", 0.4, 35 },
                                             ChordAims{ "d3min_loud", 0.2, 5 }));
