#pragma once

#include <string>
#include <vector>

namespace KVTest
{
/**
    Counts the system calls that change or remove the process's memory mappings (munmap, mprotect,
    madvise, mremap, brk), made by any thread that exists when the counter is made. Each may make the
    kernel flush the address translations of every core the process runs on, an audio thread's
    included, in the middle of its block: memory a message thread hands back to the system costs
    the audio thread. Counted through the kernel's system-call tracepoints (perf_event_open on each
    thread), so it sees what glibc does inside malloc and free as well; that needs the tracing file
    system and the right to count tracepoints (root). Where they are not there, `available()` is
    false. Threads started after the counter are not counted.

    Any one thread makes, reads and destroys it.
*/
class MemoryMapCounter
{
public:
    MemoryMapCounter();
    ~MemoryMapCounter();

    MemoryMapCounter (const MemoryMapCounter&) = delete;
    MemoryMapCounter& operator= (const MemoryMapCounter&) = delete;

    bool available() const { return !counters.empty(); }

    /** All the calls counted so far. */
    long long count() const;

    /** The calls so far by thread and kind, as "name (tid): munmap 2, madvise 1; ...". */
    std::string describe() const;

private:
    struct Counter
    {
        int tid, fd;
        std::string thread;
        const char* call;
    };
    static long long read (int fd);

    std::vector<Counter> counters;
};
} // namespace KVTest
