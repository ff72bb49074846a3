#pragma once

#include <sys/resource.h>
#include <time.h>

// The clocks the benchmarks measure a block with.
namespace benchClocks
{
/** Any thread. Seconds on clock `id`. */
inline double seconds (clockid_t id)
{
    timespec t{};
    clock_gettime (id, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

/** Any thread. CPU time of the calling thread: what other processes take of the core is not in it,
    what a virtual machine's host takes is. */
inline double threadSeconds()
{
    return seconds (CLOCK_THREAD_CPUTIME_ID);
}

/** Any thread. A steady wall clock. */
inline double wallSeconds()
{
    return seconds (CLOCK_MONOTONIC);
}

/** Any thread. The calling thread's resource use so far: involuntary context switches (ru_nivcsw)
    and minor page faults (ru_minflt) among them. */
inline rusage threadUsage()
{
    rusage u{};
    getrusage (RUSAGE_THREAD, &u);
    return u;
}
} // namespace benchClocks
