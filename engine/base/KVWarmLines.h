#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

/**
    Keeps memory that a later block will need first in the core's caches over a stretch of blocks
    that do not touch it: a start after a stopped stretch meets its tracks' state cold otherwise,
    since the stopped blocks run little of it and other work on the machine evicts it meanwhile.
    Each step fetches a few cache lines of a set of regions, the next few each step, so that every
    line is fetched again within a bounded number of steps while a step stays cheap. Fetching
    changes nothing, so the audio is the same with or without it.
*/
class KVWarmLines
{
public:
    static constexpr std::size_t lineBytes = 64;

    /** `linesPerStep`: the lines a step fetches at most. */
    explicit KVWarmLines (int linesPerStep) noexcept : perStep ((int64_t)std::max (1, linesPerStep)) {}

    /** Fetches a line into the caches; never faults, so pages never written yet (a ring's far
        end, an array member no call has used) stay unmapped rather than made shared zero pages. */
    struct Prefetch
    {
        void operator() (std::uintptr_t line) const noexcept
        {
            __builtin_prefetch (reinterpret_cast<const void*> (line), 0, 3);
        }
    };

    /** The caller's thread, the one that owns the regions' memory (the audio thread). `forRegions`
        calls its argument with (address, bytes) for each region, in the same order each step while
        the set does not change; a changed set only moves where the fetching resumes. `fetch` is
        given the address of each line this step takes (tests see them). */
    template<typename ForRegions, typename Fetch = Prefetch>
    void step (ForRegions&& forRegions, Fetch&& fetch = {}) noexcept
    {
        const auto from = cursor, to = cursor + perStep;
        int64_t line = 0;
        forRegions (
            [&] (const void* address, std::size_t bytes)
            {
                if (address == nullptr || bytes == 0)
                    return;
                const auto begin = reinterpret_cast<std::uintptr_t> (address) & ~(std::uintptr_t) (lineBytes - 1);
                const auto end = reinterpret_cast<std::uintptr_t> (address) + bytes;
                const auto lines = (int64_t)((end - begin + lineBytes - 1) / lineBytes);
                for (auto i = std::max (from, line), last = std::min (to, line + lines); i < last; ++i)
                    fetch (begin + (std::uintptr_t) (i - line) * lineBytes);
                line += lines;
            });
        linesFetched += std::max ((int64_t)0, std::min (to, line) - from);
        cursor = to >= line ? 0 : to; // past the end: the next step starts over
        total = line;
    }

    /** The caller's thread. Lines fetched by all steps so far, and the lines the last step's set held. */
    int64_t getLinesFetched() const noexcept { return linesFetched; }
    int64_t getLinesInSet() const noexcept { return total; }

private:
    int64_t perStep;
    int64_t cursor = 0, linesFetched = 0, total = 0;
};
