#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

/**
    Keeps memory that a later block will need first in the shared cache over a stretch of blocks
    that do not touch it: a start after a stopped stretch meets its tracks' state cold otherwise,
    since the stopped blocks run little of it and other work on the machine evicts it meanwhile.
    Each step reads a share of a set of regions, the next share each step, so that every line is
    read again within `stepsPerRound` steps while a step stays cheap (a step after a long pause, its
    lines all cold, costs a share of the set's misses, not all of them). Reading changes nothing, so
    the audio is the same with or without it.
*/
class KVWarmLines
{
public:
    static constexpr std::size_t lineBytes = 64;

    /** `stepsPerRound`: the steps over which the whole set is read once. */
    explicit KVWarmLines (int stepsPerRound) noexcept : steps ((int64_t)std::max (1, stepsPerRound)) {}

    /** Reads one byte of a line. A load, not a prefetch: through the bundle on a busy machine the
        same lines prefetched left a start's first block as dear as before, while read they halved
        it (bench/README.md); a load is never dropped, and walks the page tables where a page is
        missing from the TLB. The regions hold only memory their owner has written, so no read
        maps a page. */
    struct Read
    {
        void operator() (std::uintptr_t line) const noexcept { (void)*reinterpret_cast<const volatile char*> (line); }
    };

    /** The caller's thread, the one that owns the regions' memory (the audio thread). `forRegions`
        calls its argument with (address, bytes) for each region, in the same order each step while
        the set does not change; a changed set only moves where the reading resumes. `fetch` is
        given the address of each line this step takes (tests see them). */
    template<typename ForRegions, typename Fetch = Read>
    void step (ForRegions&& forRegions, Fetch&& fetch = {}) noexcept
    {
        int64_t lines = 0;
        forRegions ([&] (const void* address, std::size_t bytes) { lines += linesOf (address, bytes); });
        const auto from = cursor >= lines ? 0 : cursor;
        const auto to = from + (lines + steps - 1) / steps;
        int64_t line = 0;
        forRegions (
            [&] (const void* address, std::size_t bytes)
            {
                const auto count = linesOf (address, bytes);
                const auto begin = reinterpret_cast<std::uintptr_t> (address) & ~(std::uintptr_t) (lineBytes - 1);
                for (auto i = std::max (from, line), last = std::min (to, line + count); i < last; ++i)
                    fetch (begin + (std::uintptr_t) (i - line) * lineBytes);
                line += count;
            });
        linesFetched += std::max ((int64_t)0, std::min (to, lines) - from);
        cursor = to >= lines ? 0 : to; // past the end: the next step starts over
        total = lines;
    }

    /** The caller's thread. Lines fetched by all steps so far, and the lines the last step's set held. */
    int64_t getLinesFetched() const noexcept { return linesFetched; }
    int64_t getLinesInSet() const noexcept { return total; }
    /** Any thread. The steps a round of the whole set takes. */
    int64_t getStepsPerRound() const noexcept { return steps; }

private:
    static int64_t linesOf (const void* address, std::size_t bytes) noexcept
    {
        if (address == nullptr || bytes == 0)
            return 0;
        const auto begin = reinterpret_cast<std::uintptr_t> (address) & ~(std::uintptr_t) (lineBytes - 1);
        const auto end = reinterpret_cast<std::uintptr_t> (address) + bytes;
        return (int64_t)((end - begin + lineBytes - 1) / lineBytes);
    }

    int64_t steps;
    int64_t cursor = 0, linesFetched = 0, total = 0;
};
