#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace KVTest
{
/** A kernel tracepoint's id ("syscalls/sys_enter_munmap", "raw_syscalls/sys_enter"), or -1 where
    the tracing file system does not list it. Reads a file: never on an audio thread's timed path. */
inline long tracepointId (const char* event)
{
    char path[160];
    std::snprintf (path, sizeof path, "/sys/kernel/tracing/events/%s/id", event);
    long id = -1;
    if (FILE* f = std::fopen (path, "r"))
    {
        if (std::fscanf (f, "%ld", &id) != 1)
            id = -1;
        std::fclose (f);
    }
    return id;
}

/** A counter of the tracepoint's hits on thread `tid` (0: the caller) on any core, or -1 where the
    kernel refuses it (counting kernel tracepoints needs root, or perf_event_paranoid under 1).
    `group` is the group leader's descriptor, -1 to lead one; a leader starts disabled when asked,
    and reads as a group with `readFormat` PERF_FORMAT_GROUP. Reading it is one read(2). */
inline int openTracepoint (long id, int tid, int group = -1, bool disabled = false, std::uint64_t readFormat = 0)
{
    perf_event_attr a;
    std::memset (&a, 0, sizeof a);
    a.size = sizeof a;
    a.type = PERF_TYPE_TRACEPOINT;
    a.config = (std::uint64_t)id;
    a.disabled = disabled ? 1 : 0;
    a.read_format = readFormat;
    return (int)::syscall (SYS_perf_event_open, &a, tid, -1, group, 0);
}
} // namespace KVTest
