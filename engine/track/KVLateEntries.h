#pragma once

#include <algorithm>
#include <cstdint>

/**
    The late entries of the tracks one thread renders, booked one after another: a track that comes
    in late reads and runs its seat over a window of its own, and two that land together would
    otherwise read in the same blocks. A track landing alone comes in at once.

    Audio thread (the render's), or while no block renders.
*/
class KVLateEntries
{
public:
    /** At the start of each block, before the tracks render it: `numSamples` is its length;
        `landing` counts the tracks whose samples are loading or wait to be adopted. */
    void beginBlock (int64_t numSamples, int landing = 0) noexcept
    {
        now += pending;
        pending = numSamples;
        landingNow = landing;
    }

    /** Whether an entry booked now is the only one: nothing booked ahead of it and no other sample
        on its way (the entry's own counts among `landing`). */
    bool alone() const noexcept { return delay() == 0 && landingNow <= 1; }

    /** How many samples from this block's start an entry booked now has to wait. */
    int64_t delay() const noexcept { return std::max<int64_t> (0, freeFrom - now); }

    /** Books the samples from this block's start up to `end` (a delay plus its window). */
    void bookUntil (int64_t end) noexcept { freeFrom = std::max (freeFrom, now + end); }

private:
    int64_t now = 0;      // the start of the current block, in samples rendered
    int64_t pending = 0;  // the current block's length
    int64_t freeFrom = 0; // where the last booked window ends
    int landingNow = 0;   // samples loading or waiting to be adopted at this block's start
};
