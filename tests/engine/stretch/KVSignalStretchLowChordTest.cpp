// A pad held in the bass register: its notes lie 20-40 Hz apart, two to four bins of a frame, so
// a frame's peaks merge them now and then. Stretched, each note keeps its own level: it sits more
// than 3 dB under its median level for hardly any of the time, at any rate from 0.55 to 1.6.
#include "tests/engine/stretch/ChordHits.h"

#include <gtest/gtest.h>

#include <string>

using namespace KVStretchTest;

namespace
{
class KVSignalStretchLowChord : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P (KVSignalStretchLowChord, EachNoteKeepsItsLevel)
{
    const auto& chord = referenceChord (GetParam());
    const auto input = chordInput (chord, 1, false);
    EXPECT_LE (shareUnderMedian (input, chord), 0.01);
    for (double rate : { 0.55, 0.75, 1.0, 1.37, 1.6 })
    {
        const auto output = renderMono (input, rate, (int)(chordLength * rate));
        const double share = shareUnderMedian (output, chord);
        std::printf ("%s rate %.2f: the weakest note %.1f %% of the time more than 3 dB under its median\n",
                     chord.name.c_str(), rate, 100.0 * share);
        EXPECT_LE (share, 0.05) << "rate " << rate;
    }
}

// A2 major (notes 26-29 Hz apart, 2.4-2.7 bins) and D3 minor (28 Hz between its lower notes).
INSTANTIATE_TEST_SUITE_P (Chords, KVSignalStretchLowChord, ::testing::Values ("a2maj_loud", "d3min_loud"));
