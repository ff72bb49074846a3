#pragma once

#include <cstddef>

namespace KVTest
{
/**
    Counts the times the calling thread found a mutex held by another thread while an instance is
    alive, and the longest such wait, so a test or benchmark can prove that the audio thread never
    waits on a lock another thread holds:

        KVTest::LockWaitCounter waits;
        processor.processBlock (...);
        EXPECT_EQ (waits.count(), 0u);

    Every pthread mutex counts (JUCE's critical sections, our recursive mutexes, the standard
    library's); a lock taken without contention is not a wait. Only the creating thread counts.
*/
class LockWaitCounter
{
public:
    LockWaitCounter();
    ~LockWaitCounter();

    /** Waits since construction. */
    std::size_t count() const;
    /** Longest single wait since construction, in seconds. */
    double longest() const;
    /** The mutex of the longest wait (a pthread_mutex_t), or null without one. */
    const void* longestMutex() const;

private:
    std::size_t start;
    bool wasActive;
};
} // namespace KVTest
