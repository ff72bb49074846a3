#include "tests/support/LockWaitCounter.h"

#include <cerrno>
#include <pthread.h>
#include <time.h>

// pthread_mutex_lock is replaced in the executable: a counting thread first tries the mutex, and
// only a mutex that is already held is timed while it waits for it. Every thread waits through
// glibc's clocked lock with no real deadline, which takes the same mutexes (recursive,
// priority-inheriting) as the call it replaces. Sanitizer builds intercept the same call themselves, so there the
// counter stays at zero.
namespace
{
thread_local bool counting = false;
thread_local std::size_t waits = 0;
thread_local double longestWait = 0.0;
thread_local const void* longestWaitMutex = nullptr;

double now() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}
} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace
{
int waitFor (pthread_mutex_t* mutex) noexcept
{
    static constexpr timespec never{ 0x7fffffff, 0 };
    int result;
    while ((result = pthread_mutex_clocklock (mutex, CLOCK_MONOTONIC, &never)) == ETIMEDOUT)
        ;
    return result;
}
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        if (!counting)
            return waitFor (mutex);

        // Recursive mutexes the thread already holds succeed here too, as they should.
        if (pthread_mutex_trylock (mutex) == 0)
            return 0;

        const auto from = now();
        const auto result = waitFor (mutex);
        const auto waited = now() - from;
        ++waits;
        if (waited > longestWait)
        {
            longestWait = waited;
            longestWaitMutex = mutex;
        }
        return result;
    }
}
#endif

namespace KVTest
{
LockWaitCounter::LockWaitCounter() : start (waits), wasActive (counting)
{
    longestWait = 0.0;
    longestWaitMutex = nullptr;
    counting = true;
}

LockWaitCounter::~LockWaitCounter()
{
    counting = wasActive;
}

std::size_t LockWaitCounter::count() const
{
    return waits - start;
}

double LockWaitCounter::longest() const
{
    return longestWait;
}

const void* LockWaitCounter::longestMutex() const
{
    return longestWaitMutex;
}
} // namespace KVTest
