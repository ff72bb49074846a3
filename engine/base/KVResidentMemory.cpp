#include "engine/base/KVResidentMemory.h"
#include "engine/base/KVReservedTls.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/mman.h>

namespace
{
constexpr std::size_t alignment = 64;
// Below this a block is cheaper from the heap, whose freed memory is reused warm.
constexpr std::size_t mappedFrom = 64 * 1024;
// Huge pages where the system allows: two entries of the processor's address cache then cover a
// stretcher's buffers instead of hundreds. Six tracks' frames miss that cache less often (under a
// hypervisor every miss walks two page tables).
constexpr std::size_t hugePage = 2 * 1024 * 1024;
// The regions of an arena, one huge page each; a larger block gets a region of its own.
constexpr std::size_t regionSize = hugePage;
// What the freed mappings kept for reuse may hold at most: a few tracks' stretchers at 48 kHz.
constexpr std::size_t keptLimit = 64 * 1024 * 1024;

/** Lies in the `alignment` bytes before the data: how the block was made. */
struct Header
{
    void* base;
    std::size_t mappedBytes; // 0: from the heap; `inArena`: cut from an arena's region
};

constexpr std::size_t inArena = SIZE_MAX;
// Reserved when the module loads (see KVReservedTls.h): no allocation at a thread's first touch.
KV_RESERVED_TLS thread_local KVResidentMemory::Arena* currentArena = nullptr;

/** Freed mappings, each of one size, kept for the next block of that size. */
struct Kept
{
    std::mutex lock;
    std::array<Header, 512> blocks{};
    std::size_t count = 0, bytes = 0;

    void* take (std::size_t size)
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (std::size_t i = count; i-- > 0;)
        {
            if (blocks[i].mappedBytes != size)
                continue;
            auto* base = blocks[i].base;
            blocks[i] = blocks[--count];
            bytes -= size;
            return base;
        }
        return nullptr;
    }

    bool keep (const Header& block)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (count == blocks.size() || bytes + block.mappedBytes > keptLimit)
            return false;
        blocks[count++] = block;
        bytes += block.mappedBytes;
        return true;
    }

    /** Unmaps the oldest kept mappings until at least `size` bytes are gone or none is left. */
    void evict (std::size_t size)
    {
        std::array<Header, 512> gone{};
        std::size_t goneCount = 0, goneBytes = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            for (; goneCount < count && goneBytes < size; ++goneCount)
            {
                gone[goneCount] = blocks[goneCount];
                goneBytes += gone[goneCount].mappedBytes;
            }
            std::move (blocks.begin() + (std::ptrdiff_t)goneCount, blocks.begin() + (std::ptrdiff_t)count,
                       blocks.begin());
            count -= goneCount;
            bytes -= goneBytes;
        }
        for (std::size_t i = 0; i < goneCount; ++i)
            ::munmap (gone[i].base, gone[i].mappedBytes);
    }
};

Kept& kept()
{
    // Never destroyed: a stretcher destroyed at exit may still give its mappings back.
    static auto* instance = new Kept();
    return *instance;
}

void* place (void* base, std::size_t mappedBytes)
{
    auto* data = static_cast<unsigned char*> (base) + alignment;
    *reinterpret_cast<Header*> (data - sizeof (Header)) = { base, mappedBytes };
    return data;
}

#ifdef MADV_HUGEPAGE
/** A mapping of `bytes` (whole pages, at least a huge page) starting on a huge-page boundary, asked
    to be made of huge pages where whole ones fit, and then made resident; null when that fails. */
void* mapHuge (std::size_t bytes)
{
    void* raw = ::mmap (nullptr, bytes + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t> (raw);
    const auto aligned = (start + hugePage - 1) / hugePage * hugePage;
    if (aligned > start)
        ::munmap (raw, aligned - start);
    if (const auto tail = start + hugePage - aligned; tail > 0)
        ::munmap (reinterpret_cast<void*> (aligned + bytes), tail);
    auto* base = reinterpret_cast<void*> (aligned);
    ::madvise (base, bytes, MADV_HUGEPAGE);
    // Every page resident, in one call where the kernel has it: no fault on the audio thread.
#ifdef MADV_POPULATE_WRITE
    if (::madvise (base, bytes, MADV_POPULATE_WRITE) != 0)
#endif
        std::memset (base, 0, bytes);
    return base;
}
#else
void* mapHuge (std::size_t)
{
    return nullptr;
}
#endif

/** A mapping of `bytes` zeroed bytes with every page resident; null when that fails. */
void* mapResident (std::size_t bytes)
{
    if (auto* base = kept().take (bytes))
    {
        std::memset (base, 0, bytes); // resident already: no fault
        return base;
    }
    // What waits for a size no one asked for (an earlier rate's) makes room for this one, so that
    // the resident total does not grow by what is kept.
    kept().evict (bytes);
#ifdef MAP_POPULATE
    if (bytes >= hugePage)
        if (auto* base = mapHuge (bytes))
            return base;
    void* base = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return base != MAP_FAILED ? base : nullptr;
#else
    return nullptr;
#endif
}
/** Unmaps a mapping, or keeps it for the next one of its size. */
void giveBack (const Header& mapping)
{
    if (!kept().keep (mapping))
        ::munmap (mapping.base, mapping.mappedBytes);
}

/** A block with its header, in whole alignment units. */
std::size_t blockBytes (std::size_t bytes)
{
    return (bytes + 2 * alignment - 1) / alignment * alignment;
}

/** Whole pages: a mapping's size says which kept ones fit another request. */
std::size_t pagesFor (std::size_t bytes)
{
    return (bytes + 4095) / 4096 * 4096;
}
/** A region for `bytes`: whole pages, or whole huge pages where those cost at most an eighth more,
    since a region's arrays on 4 KB pages miss the address cache on every frame. */
std::size_t regionFor (std::size_t bytes)
{
    const auto pages = pagesFor (bytes);
    const auto huge = (pages + hugePage - 1) / hugePage * hugePage;
    return huge - pages <= pages / 8 ? huge : pages;
}
} // namespace

void KVResidentMemory::Arena::reserve (std::size_t bytes)
{
    if (!regions.empty() || bytes == 0)
        return;
    const auto size = regionFor (bytes);
    if (auto* base = static_cast<unsigned char*> (mapResident (size)))
        regions.push_back ({ base, size, 0 });
}

void KVResidentMemory::Arena::fit() noexcept
{
    for (auto& region : regions)
    {
        const auto needed = regionFor (region.used);
        if (needed == region.size)
            continue;
        if (needed == 0)
            giveBack ({ region.base, region.size });
        else
            ::munmap (region.base + needed, region.size - needed);
        region.size = needed;
    }
    regions.erase (std::remove_if (regions.begin(), regions.end(), [] (const Region& r) { return r.size == 0; }),
                   regions.end());
}

std::size_t KVResidentMemory::Arena::usedBytes() const noexcept
{
    std::size_t used = 0;
    for (const auto& region : regions)
        used += region.used;
    return used;
}

std::size_t KVResidentMemory::Arena::mappedBytes() const noexcept
{
    std::size_t mapped = 0;
    for (const auto& region : regions)
        mapped += region.size;
    return mapped;
}

void* KVResidentMemory::Arena::cut (std::size_t bytes)
{
    const auto total = blockBytes (bytes);

    if (regions.empty() || regions.back().size - regions.back().used < total)
    {
        const auto size = total > regionSize ? pagesFor (total) : regionSize;
        auto* base = static_cast<unsigned char*> (mapResident (size));
        if (base == nullptr)
            return nullptr;
        regions.push_back ({ base, size, 0 });
    }

    auto& region = regions.back();
    auto* block = region.base + region.used;
    region.used += total;
    return place (block, inArena);
}

void KVResidentMemory::Arena::release() noexcept
{
    for (const auto& region : regions)
        giveBack ({ region.base, region.size });
    regions.clear();
}

namespace
{
/** The arenas of their owners: a stretcher keeps its arena here, not in itself. */
struct Arenas
{
    std::mutex lock;
    std::map<const void*, std::unique_ptr<KVResidentMemory::Arena>> byOwner;
    std::map<std::uint64_t, std::size_t> layoutBytes; // what the last scope of each layout cut
};

Arenas& arenas()
{
    static auto* instance = new Arenas(); // never destroyed, as `kept`
    return *instance;
}
} // namespace

KVResidentMemory::Arena& KVResidentMemory::arenaOf (const void* owner)
{
    auto& all = arenas();
    const std::lock_guard<std::mutex> guard (all.lock);
    auto& arena = all.byOwner[owner];
    if (arena == nullptr)
        arena = std::make_unique<Arena>();
    return *arena;
}

void KVResidentMemory::releaseArena (const void* owner) noexcept
{
    std::unique_ptr<Arena> arena;
    {
        auto& all = arenas();
        const std::lock_guard<std::mutex> guard (all.lock);
        if (const auto found = all.byOwner.find (owner); found != all.byOwner.end())
        {
            arena = std::move (found->second);
            all.byOwner.erase (found);
        }
    }
    // Its destructor gives the regions back, outside the lock.
}

KVResidentMemory::Scope::Scope (Arena& a, std::uint64_t l) : arena (a), previous (currentArena), layout (l)
{
    currentArena = &arena;
    if (layout == 0)
        return;
    std::size_t bytes = 0;
    {
        auto& all = arenas();
        const std::lock_guard<std::mutex> guard (all.lock);
        if (const auto found = all.layoutBytes.find (layout); found != all.layoutBytes.end())
            bytes = found->second;
    }
    arena.reserve (bytes);
}

KVResidentMemory::Scope::~Scope()
{
    currentArena = previous;
    arena.fit();
    if (layout == 0)
        return;
    auto& all = arenas();
    const std::lock_guard<std::mutex> guard (all.lock);
    all.layoutBytes[layout] = arena.usedBytes();
}

void* KVResidentMemory::allocate (std::size_t bytes)
{
    if (currentArena != nullptr)
        if (auto* block = currentArena->cut (bytes))
            return block;

    const auto total = blockBytes (bytes);
    if (total >= mappedFrom)
        if (auto* base = mapResident (pagesFor (total)))
            return place (base, pagesFor (total));

    void* base = std::aligned_alloc (alignment, total);
    if (base == nullptr)
        return nullptr;
    std::memset (base, 0, total);
    return place (base, 0);
}

void KVResidentMemory::release (void* data) noexcept
{
    if (data == nullptr)
        return;

    const auto header = *reinterpret_cast<const Header*> (static_cast<unsigned char*> (data) - sizeof (Header));
    if (header.mappedBytes == 0)
        std::free (header.base);
    else if (header.mappedBytes != inArena)
        giveBack (header);
}

void KVResidentMemory::releaseKept() noexcept
{
    kept().evict (SIZE_MAX);
}

std::size_t KVResidentMemory::keptBytes() noexcept
{
    const std::lock_guard<std::mutex> guard (kept().lock);
    return kept().bytes;
}
