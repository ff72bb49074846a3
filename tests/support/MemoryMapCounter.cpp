/*
 * Opens one kernel counter for each pairing of a thread and a system call, then sums or lists them
 * on demand. The constructor resolves the tracepoint ids, takes the process's threads from /proc
 * and opens the descriptors; a failure other than a thread having ended leaves the list empty,
 * which is what marks the object unavailable. Reading keeps the descriptors open, so totals can be
 * taken repeatedly until the destructor closes them.
 */
#include "tests/support/MemoryMapCounter.h"
#include "tests/support/Tracepoint.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace KVTest
{
namespace
{
    constexpr std::array<const char*, 5> calls{ "munmap", "mprotect", "madvise", "mremap", "brk" };

    std::vector<int> threadIds()
    {
        std::vector<int> ids;
        if (auto* dir = ::opendir ("/proc/self/task"))
        {
            while (const auto* entry = ::readdir (dir))
                if (entry->d_name[0] != '.')
                    ids.push_back (std::atoi (entry->d_name));
            ::closedir (dir);
        }
        return ids;
    }

    std::string threadName (int tid)
    {
        // If the thread has already ended, the file does not open and the name stays empty.
        std::ifstream in ("/proc/self/task/" + std::to_string (tid) + "/comm");
        std::string name;
        std::getline (in, name);
        return name;
    }
} // namespace

MemoryMapCounter::MemoryMapCounter()
{
    // One id that cannot be resolved ends construction before any descriptor is open, so nothing
    // needs closing.
    std::array<long, calls.size()> ids{};
    for (size_t c = 0; c < calls.size(); ++c)
        if ((ids[c] = tracepointId (("syscalls/sys_enter_" + std::string (calls[c])).c_str())) < 0)
            return;

    // Everything that allocates comes first: once the first counter is open, this thread's own
    // frees are counted too.
    std::vector<std::pair<int, std::string>> threads;
    for (const auto tid : threadIds())
        threads.emplace_back (tid, threadName (tid));
    // Room for every pairing, say 12 threads times 5 calls = 60, keeps push_back from reallocating
    // while counters run.
    counters.reserve (threads.size() * calls.size());

    for (const auto& [tid, name] : threads)
        for (size_t c = 0; c < calls.size(); ++c)
        {
            const auto fd = openTracepoint (ids[c], tid);
            if (fd >= 0)
                counters.push_back ({ tid, fd, name, calls[c] });
            else if (errno != ESRCH) // a thread that ended meanwhile is no loss; anything else is
            {
                // All or nothing: a partial set would give a total that looks complete but is too
                // low.
                for (const auto& counter : counters)
                    ::close (counter.fd);
                counters.clear();
                return;
            }
        }
}

MemoryMapCounter::~MemoryMapCounter()
{
    for (const auto& counter : counters)
        ::close (counter.fd);
}

long long MemoryMapCounter::read (int fd)
{
    std::uint64_t n = 0;
    // A failed or short read counts as zero.
    return ::read (fd, &n, sizeof n) == (ssize_t)sizeof n ? (long long)n : 0;
}

long long MemoryMapCounter::count() const
{
    long long total = 0;
    for (const auto& counter : counters)
        total += read (counter.fd);
    return total;
}

std::string MemoryMapCounter::describe() const
{
    std::map<int, std::string> byThread;
    for (const auto& counter : counters)
        if (const auto n = read (counter.fd); n > 0)
        {
            // Keyed by thread id, so threads sharing a name stay apart; the first non-zero call
            // writes the name, later ones only a comma.
            auto& text = byThread[counter.tid];
            text += (text.empty() ? counter.thread + " (" + std::to_string (counter.tid) + "): " : ", ") + counter.call
                    + " " + std::to_string (n);
        }
    std::string all;
    for (const auto& [tid, text] : byThread)
        all += (all.empty() ? "" : "; ") + text;
    return all;
}
} // namespace KVTest
