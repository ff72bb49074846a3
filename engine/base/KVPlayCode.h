#pragma once

#include <cstddef>
#include <cstdint>

/**
    The code a playing block runs, kept at hand over a stopped stretch. The stopped blocks run
    little of it, so a start's first block after them fetches some thousand lines of code from
    memory one after another (an instruction fetch waits for each), on a busy machine a large share
    of a small block's budget. Its functions are found by name in the module's own symbol table,
    once per process; reading them changes nothing, so the audio is the same with or without it.
    A module without a symbol table (stripped) finds none and fetches nothing.
*/
namespace KVPlayCode
{
/** Lines of code a round of fetches takes at most, so that a stopped block's share stays small. */
constexpr std::size_t mostLines = 4096;

/** Message thread (a processor's construction), once per process: reads the symbol table of the module holding
    this code from its file and keeps the ranges of the functions whose mangled names hold one of
    the play path's class names, each under `largestFunction` bytes (the stretcher's frame stages
    are left out: their transforms and syntheses run in the blocks that owe them). */
void find() noexcept;

/** Turns over which `fetch` reads every line once. */
constexpr std::size_t stepsPerRound = 3;

/** Audio thread, or the message thread while no block renders (a prepare's end, for the first
    block after it). Reads one byte of each line of turn `turn`'s share of the ranges `find` kept
    (shares taken in order, `stepsPerRound` of them), so that a caller calling it with successive
    turns reads every line once per round: the lines reach the shared cache, from which the
    instruction fetch takes them, and their pages' table entries with them. A read, not a prefetch
    (see KVWarmLines::Read); every code page is mapped at the first prepare. Nothing before `find`. */
void fetch (std::uint32_t turn) noexcept;

/** Any thread. Lines a round of `fetch` reads, 0 before `find` or without a symbol table. */
std::size_t lines() noexcept;

/** Bytes over which a function is not fetched. */
constexpr std::size_t largestFunction = 4096;
} // namespace KVPlayCode
