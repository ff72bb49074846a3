#include "engine/base/KVPagesInPlace.h"

#include <atomic>
#include <cstddef>

#if defined(__linux__)
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{
constexpr int pageBytes = 4096;

// The module's code, as mapOwnCode found it: written once before any audio thread reads it.
std::atomic<std::uintptr_t> codeBegin{ 0 }, codeEnd{ 0 };

#if defined(__linux__)
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22 // Linux 5.14
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

/** dl_iterate_phdr's callback: populates the code segments of the module holding `self`. */
int populateModuleOf (dl_phdr_info* info, std::size_t, void* self)
{
    const auto address = reinterpret_cast<ElfW (Addr)> (self);
    bool ours = false;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& h = info->dlpi_phdr[i];
        const auto begin = info->dlpi_addr + h.p_vaddr;
        ours = ours || (h.p_type == PT_LOAD && address >= begin && address < begin + h.p_memsz);
    }
    if (!ours)
        return 0;

    const auto page = (ElfW (Addr))sysconf (_SC_PAGESIZE);
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_X) == 0)
            continue; // code only: its constant tables and unwinding data would double the resident size
        const auto begin = (info->dlpi_addr + h.p_vaddr) & ~(page - 1);
        const auto end = (info->dlpi_addr + h.p_vaddr + h.p_memsz + page - 1) & ~(page - 1);
        codeBegin.store (begin, std::memory_order_relaxed);
        codeEnd.store (end, std::memory_order_release);
        // One call maps the range; a kernel without it gets a read of each page instead.
        if (madvise (reinterpret_cast<void*> (begin), end - begin, MADV_POPULATE_READ) != 0)
            for (auto a = begin; a < end; a += page)
                (void)*reinterpret_cast<const volatile char*> (a);
    }
    return 1;
}
#endif
} // namespace

namespace KVPagesInPlace
{
void mapOwnCode() noexcept
{
#if defined(__linux__)
    static std::atomic<bool> mapped{ false };
    if (mapped.exchange (true))
        return;
    dl_iterate_phdr (populateModuleOf, reinterpret_cast<void*> (&mapOwnCode));
#endif
}

void walkCodePages (uint32_t turn) noexcept
{
    const auto end = codeEnd.load (std::memory_order_acquire);
    const auto begin = codeBegin.load (std::memory_order_relaxed);
    if (end <= begin)
        return;
    const auto pages = (end - begin) / (std::uintptr_t)pageBytes;
    for (std::uintptr_t i = 0; i < (std::uintptr_t)codePagesPerWalk; ++i)
    {
        const auto page = ((std::uintptr_t)turn * (std::uintptr_t)codePagesPerWalk + i) % pages;
        __builtin_prefetch (reinterpret_cast<const void*> (begin + page * (std::uintptr_t)pageBytes), 0, 3);
    }
}

void mapForWriting (void* data, std::size_t bytes) noexcept
{
#if defined(__linux__)
    const auto page = (std::uintptr_t)sysconf (_SC_PAGESIZE);
    const auto start = reinterpret_cast<std::uintptr_t> (data);
    const auto begin = (start + page - 1) & ~(page - 1), end = (start + bytes) & ~(page - 1);
    if (data != nullptr && end > begin)
        (void)madvise (reinterpret_cast<void*> (begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

[[gnu::noinline]] void reachStack (uint32_t turn) noexcept
{
    // The caller's frame is above this one: the array spans the stack below it.
    volatile char area[stackReachBytes];
    constexpr auto pages = (uint32_t)(stackReachBytes / pageBytes);
    area[(turn % pages) * pageBytes] = 0;
}
} // namespace KVPagesInPlace
