// A held chord transposed with its formants kept holds no more besides its notes between its hits
// than overlapping frames without a held envelope left it: from 60 ms after each hit to 20 ms
// before the next, the residual of a joint fit of its three notes. The frames after a hit whose
// windows no longer reach it draw their own envelope; given the one held from before the hit for
// half a frame more, a note's gain stepped where they let it go, and C4 minor a fourth up carried
// 0.1-0.2 dB more between hits than those frames left at rates 1 to 2.
#include "tests/engine/stretch/StretchSideEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

using namespace KVStretchTest;

namespace
{
class KVSignalStretchChordBetweenHits : public ::testing::TestWithParam<FigureLeft>
{
};
} // namespace

TEST_P (KVSignalStretchChordBetweenHits, NoMoreBesidesItsNotesThanOverlappingFramesLeft)
{
    const auto c = GetParam();
    const double residual = chordBetweenHits (thisTree(), { "c4min_soft", { c.rate, c.semitones } });
    std::printf ("c4min_soft, rate %.2f, %+d st: %.2f dB besides the notes (overlapping frames %.2f dB)\n", c.rate,
                 c.semitones, residual, c.left);
    EXPECT_LE (residual, c.left + 0.05);
}

INSTANTIATE_TEST_SUITE_P (C4Minor, KVSignalStretchChordBetweenHits,
                          ::testing::Values (FigureLeft{ 0.75, 5, -27.93 }, FigureLeft{ 0.75, 12, -25.52 },
                                             FigureLeft{ 1.0, 5, -28.88 }, FigureLeft{ 1.0, -7, -28.29 },
                                             FigureLeft{ 1.0, 12, -26.41 }, FigureLeft{ 1.37, 5, -31.17 },
                                             FigureLeft{ 1.37, -7, -30.35 }, FigureLeft{ 1.37, 12, -28.65 },
                                             FigureLeft{ 2.0, 5, -30.39 }, FigureLeft{ 2.0, -7, -30.23 },
                                             FigureLeft{ 2.0, 12, -27.71 }));

namespace
{
struct ChordFigureLeft
{
    std::string chord;
    FigureLeft figure;
    friend void PrintTo (const ChordFigureLeft& c, std::ostream* os)
    {
        *os << c.chord << ", rate " << c.figure.rate << ", " << c.figure.semitones << " st";
    }
};

// A chord moved up whose lowest band holds its root alone: C4 major an octave up carried 0.1-0.2 dB
// more besides its notes between hits than overlapping frames left it, its root's phase further off
// after each hit and its middle note risen by up to 1.1 dB before the next.
class KVSignalStretchSingleLowNoteBetweenHits : public ::testing::TestWithParam<ChordFigureLeft>
{
};
} // namespace

TEST_P (KVSignalStretchSingleLowNoteBetweenHits, NoMoreBesidesItsNotesThanOverlappingFramesLeft)
{
    const auto c = GetParam();
    const double residual = chordBetweenHits (thisTree(), { c.chord, { c.figure.rate, c.figure.semitones } });
    std::printf ("%s, rate %.2f, %+d st: %.2f dB besides the notes (overlapping frames %.2f dB)\n", c.chord.c_str(),
                 c.figure.rate, c.figure.semitones, residual, c.figure.left);
    EXPECT_LE (residual, c.figure.left + 0.05);
}

INSTANTIATE_TEST_SUITE_P (C4MajorUp, KVSignalStretchSingleLowNoteBetweenHits,
                          ::testing::Values (ChordFigureLeft{ "c4maj_loud", { 2.0, 12, -26.80 } },
                                             ChordFigureLeft{ "c4maj_soft", { 2.0, 12, -26.77 } }));

namespace
{
// A chord moved down at a rate whose hits lie 190 ms apart: the frames near each hit take the
// centred synthesis window and those between hits the transposing one, and the middle note, carried
// 0.4 bin off its frequency, stepped in phase where the two met. C4 minor and D3 major a fifth down
// carried 0.1-0.23 dB more besides their notes between hits than overlapping frames left them. Over
// eight noise seeds, as the figures left were measured.
class KVSignalStretchChordDownBetweenHits : public ::testing::TestWithParam<ChordFigureLeft>
{
};
} // namespace

TEST_P (KVSignalStretchChordDownBetweenHits, NoMoreBesidesItsNotesThanOverlappingFramesLeft)
{
    const auto c = GetParam();
    const double residual = chordBetweenHits (thisTree(), { c.chord, { c.figure.rate, c.figure.semitones } }, 8);
    std::printf ("%s, rate %.2f, %+d st, 8 seeds: %.2f dB besides the notes (overlapping frames %.2f dB)\n",
                 c.chord.c_str(), c.figure.rate, c.figure.semitones, residual, c.figure.left);
    EXPECT_LE (residual, c.figure.left + 0.05);
}

INSTANTIATE_TEST_SUITE_P (FifthDown, KVSignalStretchChordDownBetweenHits,
                          ::testing::Values (ChordFigureLeft{ "c4min_loud", { 0.75, -7, -28.32 } },
                                             ChordFigureLeft{ "c4min_soft", { 0.75, -7, -28.19 } },
                                             ChordFigureLeft{ "d3maj_soft", { 0.75, -7, -19.89 } }));
