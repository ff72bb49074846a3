#pragma once

#include "tests/support/Tracepoint.h"

#include <array>
#include <cstdint>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace benchClocks
{
/** The interrupts the calling thread took while it ran, by kind, through the kernel's interrupt
    tracepoints counted on the thread (perf_event_open). An interrupt lands on whatever runs on its
    core, so inside a span where the thread never leaves its core (a real-time thread that makes no
    system call), these are exactly the interrupts that core took in the span. /proc/interrupts
    holds the same counts per core, but formatting it costs about 50 us a read here, more than half
    a 96 kHz / 32 block's paced interval; one grouped read of these costs about 2 us. Made, read
    and destroyed on the thread it counts. Needs the tracing file system and the right to count
    kernel tracepoints (root, or perf_event_paranoid under 1); without them `available()` is false. */
class InterruptCounters
{
public:
    /** The kinds, as /proc/interrupts names them (CAL: function calls to one core or many);
        `dev` are device interrupts (its numbered lines), `soft` the softirqs run on the way out of
        any of them, `tlb` TLB flushes of any reason (inside a span without system calls, another
        thread's shootdown). */
    static constexpr std::array<const char*, 7> kinds{ "LOC", "RES", "CAL", "IWI", "dev", "soft", "tlb" };
    using Values = std::array<long long, kinds.size()>;

    InterruptCounters()
    {
        static constexpr std::array<const char*, events> names{ "irq_vectors/local_timer_entry",
                                                                "irq_vectors/reschedule_entry",
                                                                "irq_vectors/call_function_entry",
                                                                "irq_vectors/call_function_single_entry",
                                                                "irq_vectors/irq_work_entry",
                                                                "irq/irq_handler_entry",
                                                                "irq/softirq_entry",
                                                                "tlb/tlb_flush" };
        for (size_t k = 0; k < events; ++k)
        {
            const auto id = KVTest::tracepointId (names[k]);
            const auto fd =
                id < 0 ? -1 : KVTest::openTracepoint (id, 0, leader, leader < 0, leader < 0 ? PERF_FORMAT_GROUP : 0);
            if (fd < 0)
            {
                close();
                return;
            }
            if (leader < 0)
                leader = fd;
            else
                members[k] = fd;
        }
        ::ioctl (leader, PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP);
    }

    ~InterruptCounters() { close(); }

    InterruptCounters (const InterruptCounters&) = delete;
    InterruptCounters& operator= (const InterruptCounters&) = delete;

    bool available() const { return leader >= 0; }

    /** The counts so far, each -1 when not counted. */
    Values read() const
    {
        Values v;
        v.fill (-1);
        std::uint64_t group[1 + events]{}; // count of members, then each event's count in order
        if (leader >= 0 && ::read (leader, group, sizeof group) == (ssize_t)sizeof group)
            for (size_t e = 0; e < events; ++e)
            {
                auto& kind = v[kindOf[e]];
                kind = (kind < 0 ? 0 : kind) + (long long)group[1 + e];
            }
        return v;
    }

    static Values difference (const Values& after, const Values& before)
    {
        Values d;
        for (size_t k = 0; k < kinds.size(); ++k)
            d[k] = after[k] < 0 || before[k] < 0 ? -1 : after[k] - before[k];
        return d;
    }

private:
    static constexpr size_t events = 8;
    static constexpr std::array<size_t, events> kindOf{ 0, 1, 2, 2, 3, 4, 5, 6 }; // the events' kinds

    void close()
    {
        for (auto& fd : members)
            if (fd >= 0)
                ::close (std::exchange (fd, -1));
        if (leader >= 0)
            ::close (std::exchange (leader, -1));
    }

    int leader = -1;
    std::array<int, events> members{ -1, -1, -1, -1, -1, -1, -1, -1 };
};
} // namespace benchClocks
