#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/**
    Zeroed, 64-byte aligned blocks whose pages are all resident when they are handed out: what the
    stretchers' buffers are made of.

    A page first touched on the audio thread faults there, so these buffers are cleared when they
    are made. Clearing fresh memory takes one page fault per 4 KB, which in a virtual machine costs
    several times the clearing itself: blocks are instead cut from mappings whose pages the kernel
    populates in one call, already zero. A freed mapping is kept for the next one of its size (a
    host stepping through sample rates, the next export), up to a bound, since every unmap of a
    multi-threaded process also interrupts the other cores; a kept one is cleared again. Every
    page handed out stays resident, so nothing is mapped that no block needs: an owner's blocks
    fill regions cut to their size, and a mapping kept for a size nobody asks for any more goes
    when a new one is mapped in its place.
*/
namespace KVResidentMemory
{
/** The regions an owner's blocks are cut from while a `Scope` on it is open on its thread: an
    owner that makes many blocks at once maps a few regions instead of one each, and gives them
    back together. */
class Arena
{
public:
    Arena() = default;
    /** Message or worker thread. Gives back every region. */
    ~Arena() { release(); }
    Arena (const Arena&) = delete;
    Arena& operator= (const Arena&) = delete;

    /** Message or worker thread. Gives back every region: every block cut from them is gone. */
    void release() noexcept;
    /** Message or worker thread. A block cut from a region; null when none can be mapped. */
    void* cut (std::size_t bytes);
    /** Message or worker thread. With no region yet, maps one of `bytes` (whole pages) for the
        blocks to come; nothing when it has one. */
    void reserve (std::size_t bytes);
    /** Message or worker thread. Gives back the whole pages past each region's last block: the
        owner cuts no more. */
    void fit() noexcept;
    /** Message or worker thread. Bytes of the blocks cut, with their headers. */
    std::size_t usedBytes() const noexcept;
    /** Message or worker thread. Bytes of its regions: what it holds resident. */
    std::size_t mappedBytes() const noexcept;

private:
    struct Region
    {
        unsigned char* base = nullptr;
        std::size_t size = 0, used = 0;
    };
    std::vector<Region> regions;
};

/** Message or worker thread. While it lives, `allocate` on this thread cuts from `arena`; when it
    closes, the arena fits its blocks. A `layout` other than 0 names blocks cut in the same sizes
    and order every time (a stretcher's at one frame size and channel count): a fresh arena then
    takes one region of what the last scope of that layout cut. */
class Scope
{
public:
    explicit Scope (Arena& arena, std::uint64_t layout = 0);
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    Arena& arena;
    Arena* previous;
    std::uint64_t layout;
};

/** Message or worker thread; takes a short lock. The arena of `owner` (a stretcher), made on first
    use; it lives until `releaseArena (owner)`. */
Arena& arenaOf (const void* owner);
/** Message or worker thread; takes a short lock. Gives back the regions of `owner`'s arena, if it
    has one, and forgets the arena. */
void releaseArena (const void* owner) noexcept;

/** Message or worker thread (allocates; takes a short lock). `bytes` zeroed bytes, 64-byte
    aligned, every page resident, from the arena of an open `Scope` if there is one; null when out
    of memory. */
void* allocate (std::size_t bytes);
/** Message or worker thread. Frees what `allocate` returned outside an arena (a block of an arena
    goes with its `release`); null does nothing. */
void release (void* data) noexcept;
/** Any thread. Bytes of freed blocks kept for reuse (tests). */
std::size_t keptBytes() noexcept;
/** Message or worker thread. Unmaps every mapping kept for reuse: what no one will take soon
    should not stay resident. */
void releaseKept() noexcept;

/** A float buffer made by `allocate`: zeroed, every page resident. */
class Floats
{
public:
    Floats() = default;
    /** Message or worker thread. */
    ~Floats() { release (values); }
    Floats (const Floats&) = delete;
    Floats& operator= (const Floats&) = delete;

    /** Message or worker thread (allocates). `count` zeroed floats; the old ones are gone. False,
        with none left, when out of memory. */
    bool assign (std::size_t count)
    {
        release (values);
        values = static_cast<float*> (allocate (count * sizeof (float)));
        length = values != nullptr ? count : 0;
        return values != nullptr;
    }
    /** Any thread. */
    float* data() noexcept { return values; }
    const float* data() const noexcept { return values; }
    std::size_t size() const noexcept { return length; }
    float* begin() noexcept { return values; }
    float* end() noexcept { return values + length; }

private:
    float* values = nullptr;
    std::size_t length = 0;
};
} // namespace KVResidentMemory
