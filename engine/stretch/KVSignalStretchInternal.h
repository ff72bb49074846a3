#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

/** What more than one of the stretcher's stage files reads: the constants a frame's stages agree
    on and the walk over a frame's runs in a ring. Internal to engine/stretch. Any thread. */
namespace KVSignalStretchInternal
{
inline constexpr double twoPi = 2.0 * M_PI;

// What a reset frame's split at its onset makes of a bin (see markHitBins).
inline constexpr unsigned char hitBin = 1; // rises with the hit: scaled, or moved with the phases it was analysed with
inline constexpr unsigned char endingBin = 2; // a sound that stops where the hit starts: keeps its analysed phases too

/** Calls body (from, to, at) for the runs of frame indices [from, to) of an n-frame frame that are
    contiguous both in a ring of `size` (a power of two) frames, where index i sits at ring
    position start + i, and in the frame rotated by n/2: the run starts at ring index `at`. */
template<typename Body>
inline void forRuns (int64_t start, int64_t size, int n, Body&& body, int from = 0)
{
    const int half = n / 2;
    for (int i = from; i < n;)
    {
        const auto at = (size_t)((start + i) & (size - 1));
        int to = (int)std::min<int64_t> (n, i + size - (int64_t)at);
        if (i < half)
            to = std::min (to, half);
        body (i, to, at);
        i = to;
    }
}
} // namespace KVSignalStretchInternal
