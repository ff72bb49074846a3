// A pad held in the bass register: its notes lie 20-40 Hz apart, two to four bins of a frame, so
// a frame's peaks merge them now and then. Stretched, each note keeps its own level: it sits more
// than 3 dB under its median level for hardly any of the time, at any rate from 0.55 to 1.6; under
// noise hits, for at most about half the time the stretcher's earlier forms left it there.
#include "tests/engine/stretch/ChordHits.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace KVStretchTest;

namespace
{
struct LowChordCase
{
    std::string chord;
    bool hits;
    double limit; // the share of time the weakest note may sit more than 3 dB under its median
};

std::ostream& operator<< (std::ostream& out, const LowChordCase& c)
{
    return out << c.chord << (c.hits ? " under hits" : "");
}

class KVSignalStretchLowChord : public ::testing::TestWithParam<LowChordCase>
{
};
} // namespace

TEST_P (KVSignalStretchLowChord, EachNoteKeepsItsLevel)
{
    const auto& c = GetParam();
    const auto& chord = referenceChord (c.chord);
    const auto input = chordInput (chord, 1, c.hits);
    EXPECT_LE (shareUnderMedian (input, chord), 0.01);
    for (double rate : { 0.55, 0.75, 1.0, 1.37, 1.6 })
    {
        const auto output = renderMono (input, rate, (int)(chordLength * rate));
        const double share = shareUnderMedian (output, chord);
        std::printf ("%s%s rate %.2f: the weakest note %.1f %% of the time more than 3 dB under its median\n",
                     chord.name.c_str(), c.hits ? " under hits" : "", rate, 100.0 * share);
        EXPECT_LE (share, c.limit) << "rate " << rate;
    }
}

// A2 major (notes 26-29 Hz apart, 2.4-2.7 bins) and D3 minor (28 Hz between its lower notes).
// Under hits, half the worst shares of an earlier stretcher (22.6 and 26.0 %). A2 minor's lower
// notes lie 20.8 Hz (1.9 bins) apart, inside one main lobe; under hits, at most half the worst share
// of an earlier stretcher (31.8 %).
INSTANTIATE_TEST_SUITE_P (
    Chords, KVSignalStretchLowChord,
    ::testing::Values (LowChordCase{ "a2maj_loud", false, 0.05 }, LowChordCase{ "d3min_loud", false, 0.05 },
                       LowChordCase{ "a2min_loud", false, 0.05 }, LowChordCase{ "a2maj_loud", true, 0.113 },
                       LowChordCase{ "d3min_loud", true, 0.13 }, LowChordCase{ "a2min_loud", true, 0.159 }));
