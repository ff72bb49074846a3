/*
 * Locates the machine code of selected functions in memory and reads it line by line, so that it
 * lies in the cache when it runs. On Linux, `find` has the loader name the module that holds this
 * code, then `playRanges` turns matching entries of that file's symbol table into merged ranges of
 * 64-byte lines. `find` keeps those ranges up to a limit and sets `published` last. `fetch` does
 * nothing until it sees that flag, then reads one share of the lines per turn, without a lock,
 * because the ranges no longer change.
 */
#include "engine/base/KVPlayCode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>
#endif

namespace
{
using Range = std::pair<std::uintptr_t, std::uintptr_t>;

// Written once by find before `published` is set; read by the audio thread after it.
std::vector<Range>& ranges()
{
    // Constructed on the first call, which `find` makes before publishing, so `fetch` never runs
    // the construction.
    static std::vector<Range> kept;
    return kept;
}
std::atomic<bool> published{ false };
std::atomic<std::size_t> lineCount{ 0 };

// The classes a playing block runs (mangled as length and name), and JUCE's sample reading and
// vector routines under them.
constexpr std::array<const char*, 22> playPath{ "7KVTrack",
                                                "11KVSequencer",
                                                "15KVSignalStretch",
                                                "15KVOnsetDetector",
                                                "11KVStepClock",
                                                "11KVAudioFile",
                                                "10KVPlayhead",
                                                "11KVProcessor",
                                                "10KVBaseUnit",
                                                "12KVSourceUnit",
                                                "14KVPositionUnit",
                                                "15KVRearrangeUnit",
                                                "13KVReverseUnit",
                                                "13KVDensityUnit",
                                                "14KVMorphingUnit",
                                                "12KVVolumeUnit",
                                                "11KVPitchUnit",
                                                "6KVUnit",
                                                "17AudioFormatReader4read",
                                                "21FloatVectorOperations",
                                                "13KVLateEntries",
                                                "16KVSequencerModel" };

bool onPlayPath (const char* name)
{
    // Matches anywhere in the mangled name, so a function that merely takes one of these classes
    // as a parameter can match too. The length prefix rules out longer names: "7KVTrack" is not
    // part of "12KVTrackPanel".
    return std::any_of (playPath.begin(), playPath.end(),
                        [name] (const char* part) { return std::strstr (name, part) != nullptr; });
}

#if defined(__linux__)
struct Module
{
    std::string path;
    std::uintptr_t base = 0;
    bool found = false;
};

int findModule (dl_phdr_info* info, std::size_t, void* data)
{
    // Returning 1 ends dl_iterate_phdr's walk; 0 moves it on to the next module.
    auto& module = *static_cast<Module*> (data);
    const auto self = reinterpret_cast<ElfW (Addr)> (&KVPlayCode::find);
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& h = info->dlpi_phdr[i];
        const auto begin = info->dlpi_addr + h.p_vaddr;
        if (h.p_type == PT_LOAD && self >= begin && self < begin + h.p_memsz)
        {
            // The loader reports the main program with an empty name, so its file is reached
            // through /proc instead.
            module.path = info->dlpi_name != nullptr && info->dlpi_name[0] != 0 ? info->dlpi_name : "/proc/self/exe";
            module.base = info->dlpi_addr;
            module.found = true;
            return 1;
        }
    }
    return 0;
}

bool readAt (int fd, std::uint64_t offset, void* into, std::size_t bytes)
{
    // pread may deliver less than asked, hence the loop. An error or the end of the file before
    // `bytes` are read counts as failure.
    auto* p = static_cast<char*> (into);
    while (bytes > 0)
    {
        const auto got = pread (fd, p, bytes, (off_t)offset);
        if (got <= 0)
            return false;
        p += got;
        offset += (std::uint64_t)got;
        bytes -= (std::size_t)got;
    }
    return true;
}

/** The play path's functions in the module's symbol table, sorted and merged line by line. */
std::vector<Range> playRanges (const Module& module)
{
    std::vector<Range> found;
    const auto fd = open (module.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return found;

    Elf64_Ehdr header{};
    std::vector<Elf64_Shdr> sections;
    // The section headers are read straight into an array of Elf64_Shdr, so the class and entry
    // size must match first.
    if (readAt (fd, 0, &header, sizeof (header)) && std::memcmp (header.e_ident, ELFMAG, SELFMAG) == 0
        && header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof (Elf64_Shdr) && header.e_shnum > 0)
    {
        sections.resize (header.e_shnum);
        if (!readAt (fd, header.e_shoff, sections.data(), sections.size() * sizeof (Elf64_Shdr)))
            sections.clear();
    }

    for (const auto& table : sections)
    {
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size() || table.sh_entsize != sizeof (Elf64_Sym))
            continue;
        // For a symbol table, sh_link is the index of the section holding its names.
        const auto& names = sections[table.sh_link];
        std::vector<Elf64_Sym> symbols (table.sh_size / sizeof (Elf64_Sym));
        // The extra zero byte ends the last name even if the file does not, so strstr stays inside
        // the buffer.
        std::vector<char> text (names.sh_size + 1, 0);
        if (!readAt (fd, table.sh_offset, symbols.data(), symbols.size() * sizeof (Elf64_Sym))
            || !readAt (fd, names.sh_offset, text.data(), names.sh_size))
            break;
        for (const auto& s : symbols)
            if (ELF64_ST_TYPE (s.st_info) == STT_FUNC && s.st_shndx != SHN_UNDEF && s.st_size > 0
                && s.st_size <= KVPlayCode::largestFunction && s.st_name < names.sh_size
                && onPlayPath (text.data() + s.st_name))
                found.emplace_back (module.base + s.st_value, module.base + s.st_value + s.st_size);
        break;
    }
    close (fd);

    // Whole lines, merged where functions share one or lie side by side.
    for (auto& r : found)
        r = { r.first & ~(std::uintptr_t)63, (r.second + 63) & ~(std::uintptr_t)63 };
    // The merge compares each range with the last merged one only, which needs them sorted by
    // start. For example, 0x1010-0x1050 widens to 0x1000-0x1080 and 0x1070-0x10a0 to
    // 0x1040-0x10c0; they merge to 0x1000-0x10c0, three lines, with the shared one counted once.
    std::sort (found.begin(), found.end());
    std::vector<Range> merged;
    for (const auto& r : found)
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max (merged.back().second, r.second);
        else
            merged.push_back (r);
    return merged;
}
#endif
} // namespace

namespace KVPlayCode
{
void find() noexcept
{
#if defined(__linux__)
    static std::atomic<bool> begun{ false };
    // A later call returns at once, even if the first found nothing or is still running.
    if (begun.exchange (true))
        return;
    try
    {
        Module module;
        dl_iterate_phdr (findModule, &module);
        if (!module.found)
            return;
        auto& kept = ranges();
        std::size_t total = 0;
        for (const auto& r : playRanges (module))
        {
            const auto n = (std::size_t) (r.second - r.first) / 64;
            // Stops at the first range that does not fit, so the lowest addresses win: with 4000
            // lines kept, a range of 100 ends the loop even if a smaller one follows.
            if (total + n > mostLines)
                break;
            kept.push_back (r);
            total += n;
        }
        lineCount.store (total, std::memory_order_relaxed);
        // The release store pairs with the acquire load in `fetch`: a thread that sees true also
        // sees the finished ranges and count.
        published.store (true, std::memory_order_release);
    }
    catch (...)
    {
        // Out of memory reading the table: nothing is fetched, which changes nothing audible.
    }
#endif
}

void fetch (std::uint32_t turn) noexcept
{
    if (!published.load (std::memory_order_acquire))
        return;
    // This turn's share of the lines, counted over all ranges: each line once per round of turns.
    const auto total = lineCount.load (std::memory_order_relaxed);
    // Rounded up so that no line is left over: 10 lines in 3 turns give shares of 4, read as 0-3,
    // 4-7 and 8-9.
    const auto share = (total + stepsPerRound - 1) / stepsPerRound;
    const auto from = (std::size_t) (turn % (std::uint32_t)stepsPerRound) * share, to = from + share;
    std::size_t index = 0;
    for (const auto& r : ranges())
    {
        // `index` counts the lines of the ranges before this one. With a share of 4 to 8 and a
        // three-line range at index 3, `i` runs over 4 and 5, the range's second and third lines.
        // The volatile read keeps the compiler from dropping it.
        const auto count = (std::size_t) (r.second - r.first) / 64;
        for (auto i = std::max (from, index), last = std::min (to, index + count); i < last; ++i)
            (void)*reinterpret_cast<const volatile char*> (r.first + (i - index) * 64);
        index += count;
        if (index >= to)
            break;
    }
}

std::size_t lines() noexcept
{
    return lineCount.load (std::memory_order_relaxed);
}
} // namespace KVPlayCode
