#pragma once

#include <cstddef>
#include <cstdint>

/**
    Pages the audio thread would otherwise fault in on its own. A page first touched inside a block
    costs a kernel entry and, in a virtual machine, a page-table update the hypervisor shadows: tens
    of microseconds, a large share of a small block's budget. Two kinds are still unmapped when a
    start's first block runs after a stopped stretch: code the stopped blocks never ran (mapped at
    its first use), and stack pages below the deepest call the stopped blocks
    made (a thread's stack is mapped page by page as it grows).
*/
namespace KVPagesInPlace
{
/** Message thread (a prepare). Maps every page of this module's code, once per process, so that no
    code path run for the first time on the audio thread faults. */
void mapOwnCode() noexcept;

/** Any thread but the audio thread. Maps every whole page of the `bytes` at `data` for writing, in
    one call where the kernel has it, ahead of a write that would fault them in one at a time (a
    file read into fresh memory). Changes no byte; where the call fails the write maps them as
    before. */
void mapForWriting (void* data, std::size_t bytes) noexcept;

/** Code pages `walkCodePages` takes per call. */
constexpr int codePagesPerWalk = 8;

/** Audio thread. Fetches one line from each of the next `codePagesPerWalk` pages of this module's
    code (page `turn * codePagesPerWalk` on, round the whole code), so that a caller calling it with
    successive turns keeps every code page's translation within reach: a start after a stopped
    stretch runs code the stopped blocks do not, and each of its pages missing from the TLB, its
    page-table lines pushed out by other work, costs a page walk from memory (two levels of them in
    a virtual machine). A prefetch never faults. Does nothing before `mapOwnCode`. */
void walkCodePages (uint32_t turn) noexcept;

/** Bytes of stack below its caller that `reachStack` keeps mapped. */
constexpr int stackReachBytes = 32 * 1024;

/** Audio thread. Writes one byte into page `turn % pages` of the `stackReachBytes` below the
    caller, so that a caller calling it with successive turns has all of them mapped after that many
    calls: at most one fault per call, and a single store once they are. */
void reachStack (uint32_t turn) noexcept;
} // namespace KVPagesInPlace
