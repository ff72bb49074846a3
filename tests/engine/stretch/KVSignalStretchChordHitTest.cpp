// Held triads under noise hits (tests/engine/stretch/ChordHits.h): stretched and transposed, each
// note leaves a hit on the phase path it had before it and at its level. Every rate and
// transposition the chords are read at, eight noise seeds each.
#include "tests/engine/stretch/ChordHits.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace KVStretchTest;

namespace
{
class KVSignalStretchChordHits : public ::testing::TestWithParam<std::string>
{
};
} // namespace

// At most a tenth of the partial-hits turn more than 90 degrees at rates 0.75 and 1.37; no
// note's level 10-40 ms after a hit is more than 6 dB under its level before it, at any of the
// sixteen cases.
TEST_P (KVSignalStretchChordHits, NotesKeepTheirPhaseAndLevel)
{
    const auto& chord = referenceChord (GetParam());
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
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& f = figures[i];
        std::printf ("%s rate %.2f %+d st: turned %d/%d, dips %d/%d (worst %.2f dB)\n", chord.name.c_str(), c.rate,
                     c.semitones, f.turned, f.turns, f.dips, f.levels, f.worst);
        EXPECT_EQ (f.dips, 0) << "rate " << c.rate << ", " << c.semitones << " st";
        for (const auto& p : chordPhaseCases())
            if (p.rate == c.rate && p.semitones == c.semitones)
                EXPECT_LE (f.turned, 0.1 * f.turns) << "rate " << c.rate;
    }
}

// The C4 chords whose hits stand about 2 dB over them: close enough to the chord for its notes to
// rise past a hit bin's mark, which once rephased them or let the noise's envelope scale them.
INSTANTIATE_TEST_SUITE_P (Chords, KVSignalStretchChordHits, ::testing::Values ("c4maj_loud", "c4min_loud"));
