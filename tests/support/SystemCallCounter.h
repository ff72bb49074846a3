#pragma once

#include "tests/support/Tracepoint.h"

#include <utility>

namespace KVTest
{
/**
    Counts the system calls of the thread that makes it, through the kernel's raw_syscalls:sys_enter
    tracepoint: a file opened, read, written or looked up, a lock or wait that sleeps, a thread
    woken, a clock read in the kernel. Code that makes none between two reads touched no file and
    handed nothing to the kernel:

        const KVTest::SystemCallCounter calls; // outside the timed path: it reads tracefs
        const auto before = calls.read();
        plugin.processBlock (buffer, midi);
        EXPECT_EQ (KVTest::SystemCallCounter::between (before, calls.read()), 0);

    Where the tracepoint cannot be counted (no tracefs, no root) `available()` is false.
    Made, read and destroyed on the thread it counts; `read` neither allocates nor locks.
*/
class SystemCallCounter
{
public:
    SystemCallCounter() : fd (openOnThisThread()) {}
    ~SystemCallCounter()
    {
        if (fd >= 0)
            ::close (fd);
    }

    SystemCallCounter (const SystemCallCounter&) = delete;
    SystemCallCounter& operator= (const SystemCallCounter&) = delete;

    bool available() const { return fd >= 0; }

    /** The calls so far, this read's own included (the tracepoint fires as it enters the kernel). */
    long long read() const
    {
        std::uint64_t n = 0;
        return fd >= 0 && ::read (fd, &n, sizeof n) == (ssize_t)sizeof n ? (long long)n : -1;
    }

    /** The calls made between two reads, the second read's own left out; -1 if either failed. */
    static long long between (long long before, long long after)
    {
        return before < 0 || after < 0 ? -1 : after - before - 1;
    }

private:
    static int openOnThisThread()
    {
        const auto id = tracepointId ("raw_syscalls/sys_enter");
        return id < 0 ? -1 : openTracepoint (id, 0);
    }

    int fd;
};
} // namespace KVTest
