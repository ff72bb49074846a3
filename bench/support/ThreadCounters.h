#pragma once

#include <cstdint>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace benchClocks
{
/** The calling thread's user-space retired instructions and cycles, and its moves between cores,
    through perf_event_open. Made, read and destroyed on the thread it counts. Instructions tell
    work from the machine's doing: a block whose CPU time rose with its instructions did more, one
    whose instructions are as usual paid for interrupts, cache eviction or a lower clock. A machine
    that exposes no counters (a virtual machine without a PMU, perf_event_paranoid over 2) leaves
    a count at -1, and the caller logs it as unknown. */
class ThreadCounters
{
public:
    struct Values
    {
        long long instructions = -1, cycles = -1, migrations = -1;
    };

    ThreadCounters()
    {
        hardware = open (PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS, -1);
        if (hardware >= 0)
            cycles = open (PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES, hardware);
        migrations = open (PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CPU_MIGRATIONS, -1, false);
    }

    ~ThreadCounters()
    {
        for (const int fd : { cycles, hardware, migrations })
            if (fd >= 0)
                ::close (fd);
    }

    ThreadCounters (const ThreadCounters&) = delete;
    ThreadCounters& operator= (const ThreadCounters&) = delete;

    /** The counts so far; -1 for those this machine does not give. */
    Values read() const
    {
        Values v;
        if (hardware >= 0)
        {
            std::uint64_t group[3]{}; // count of members, instructions, cycles
            if (::read (hardware, group, sizeof group) >= (ssize_t)(2 * sizeof (std::uint64_t)))
            {
                v.instructions = (long long)group[1];
                if (group[0] > 1)
                    v.cycles = (long long)group[2];
            }
        }
        if (migrations >= 0)
        {
            std::uint64_t count = 0;
            if (::read (migrations, &count, sizeof count) == (ssize_t)sizeof count)
                v.migrations = (long long)count;
        }
        return v;
    }

    /** `after - before` per count, -1 where either is unknown. */
    static Values difference (const Values& after, const Values& before)
    {
        const auto minus = [] (long long a, long long b) { return a < 0 || b < 0 ? -1 : a - b; };
        return { minus (after.instructions, before.instructions), minus (after.cycles, before.cycles),
                 minus (after.migrations, before.migrations) };
    }

private:
    /** Counts this thread on any core; user space only for the hardware counts, which is what an
        unprivileged process may count. A move between cores is the kernel's act, so it is counted
        with the kernel in. */
    static int open (std::uint32_t type, std::uint64_t config, int group, bool userOnly = true)
    {
        perf_event_attr a;
        std::memset (&a, 0, sizeof a);
        a.size = sizeof a;
        a.type = type;
        a.config = config;
        a.exclude_kernel = userOnly ? 1 : 0;
        a.exclude_hv = 1;
        if (type == PERF_TYPE_HARDWARE && group < 0)
            a.read_format = PERF_FORMAT_GROUP;
        return (int)::syscall (SYS_perf_event_open, &a, 0, -1, group, 0);
    }

    int hardware = -1, cycles = -1, migrations = -1;
};
} // namespace benchClocks
