// Compiled once per stretcher build: PAIR_SIDE_HEADER names the stretcher's header and
// PAIR_SIDE_FACTORY the function that makes it (a reference build's classes are renamed).

#include "bench/stretch/PairSide.h"

#include PAIR_SIDE_HEADER

std::unique_ptr<PairSide> PAIR_SIDE_FACTORY (int channels, double sampleRate)
{
    return std::make_unique<KVStretchTest::StretcherOf<KVSignalStretch>> (channels, sampleRate);
}
