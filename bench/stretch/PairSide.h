#pragma once

#include "tests/engine/stretch/AnyStretcher.h"

#include <memory>
#include <vector>

/** One stretcher build behind the calls the tests' renders make (`KVStretchTest::AnyStretcher`), so
    that several builds of it run in one program. Every call on the benchmark's one thread. */
using PairSide = KVStretchTest::AnyStretcher;
using PairSideFactory = std::unique_ptr<PairSide> (*) (int channels, double sampleRate);

/** The stretcher of this tree. */
std::unique_ptr<PairSide> makeCurrentSide (int channels, double sampleRate);

/** A reference tree's stretcher, named after the tree's folder (less a leading "ref-"). */
struct ReferenceSide
{
    const char* name;
    PairSideFactory make;
};
/** The trees given to CMake as TAVORIN_STRETCH_REFERENCE, in its order; this tree's own, named
    "reference", when none is. */
const std::vector<ReferenceSide>& referenceSides();
