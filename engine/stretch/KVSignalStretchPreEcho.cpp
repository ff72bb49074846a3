#include "engine/stretch/KVSignalStretch.h"

#include <algorithm>
#include <cmath>

// A reset frame sounds its pre-hit part up to the hit's fade and its whole spectrum from there on,
// and the frames cut before the hit are weighed out over the milliseconds before it: there the
// reset frame sounds nearly alone. Its moved and propagated regions spread what it held earlier (a
// tail decaying into the hit, a transposed hit's slower course) over the whole pre-hit part, and
// its whole spectrum spreads the hit back over the fade: heard as pre-echo. Block by block over
// the span before the hit, the frame is brought down to its source's energy where it carries more;
// a sound that goes on at its level is left as it is. (The frames cut before the hit are left
// alone: their short windows spread a close chord's notes, and held to their source they dipped
// it after the hits.)

namespace
{
// Blocks of N/32 (about 3 ms at 44.1 kHz), short enough to follow a tail's decay; each is judged
// with its neighbours (9 ms, a period of 110 Hz), so that a low note's level reads as its
// source's whatever its phase, and only what rises 3 dB over the source is taken down: a held
// chord's beat may fall otherwise than its source's.
constexpr int preHitBlockDivisor = 32;
constexpr double preHitHeadroom = 2.0;
} // namespace

int KVSignalStretch::preHitEnd (const FrameJob& job) const
{
    return onsetIndex (job);
}

void KVSignalStretch::measureSourcePreHit (FrameJob& job, int ch, const float* time) const
{
    const int block = frameSize / preHitBlockDivisor, start = preHitEnd (job) - preHitBlocks * block;
    for (int b = 0; b < preHitBlocks; ++b)
    {
        const int from = std::max (0, start + b * block), to = std::max (from, start + (b + 1) * block);
        job.sourcePreHitBlocks[ch][b] = frameSquares (time, from, to);
    }
}

void KVSignalStretch::holdBeforeHit (const FrameJob& job, int ch, float* time) const
{
    const int block = frameSize / preHitBlockDivisor, end = preHitEnd (job), start = end - preHitBlocks * block;
    // The transforms leave a factor N in the frame.
    const double scale = 1.0 / ((double)frameSize * frameSize);
    double out[preHitBlocks];
    for (int b = 0; b < preHitBlocks; ++b)
    {
        const int from = std::max (0, start + b * block), to = std::max (from, start + (b + 1) * block);
        out[b] = frameSquares (time, from, to) * scale;
    }
    const double* source = job.sourcePreHitBlocks[ch];
    const auto around = [] (const double* e, int b)
    { return e[b] + (b > 0 ? e[b - 1] : e[b]) + (b + 1 < preHitBlocks ? e[b + 1] : e[b]); };
    float gains[preHitBlocks];
    bool any = false;
    for (int b = 0; b < preHitBlocks; ++b)
    {
        const double o = around (out, b), allowed = preHitHeadroom * around (source, b);
        gains[b] = o > allowed ? (float)std::sqrt (allowed / o) : 1.0f;
        any = any || gains[b] < 1.0f;
    }
    if (!any)
        return;
    // Each block's gain at its centre, straight lines between them, from 1 at the span's start;
    // the last block's on to the hit, and back to 1 over a fade's length from there.
    const int half = frameSize / 2;
    const auto gainAt = [&] (int n)
    {
        const float position = (float)(n - start) / (float)block - 0.5f;
        if (position < 0.0f)
            return 1.0f + (gains[0] - 1.0f) * (position + 0.5f) * 2.0f;
        if (n >= end)
            return gains[preHitBlocks - 1] + (1.0f - gains[preHitBlocks - 1]) * (float)(n - end) / (float)cutTaper;
        if (position >= (float)(preHitBlocks - 1))
            return gains[preHitBlocks - 1];
        const int b = (int)position;
        const float frac = position - (float)b;
        return gains[b] + frac * (gains[b + 1] - gains[b]);
    };
    // Frame index n sits at (n + N/2) mod N.
    for (int n = std::max (0, start); n < std::min (frameSize, end + cutTaper); ++n)
        time[(n + half) & (frameSize - 1)] *= gainAt (n);
}
