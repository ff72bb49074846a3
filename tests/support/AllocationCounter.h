#pragma once

#include <cstddef>

namespace KVTest
{
/**
    Counts heap allocations made by the calling thread while an instance is alive (operator new,
    malloc, calloc, realloc and the aligned forms), so a test can prove that an audio-thread code
    path allocates nothing:

        KVTest::AllocationCounter counter;
        track.render (...);
        EXPECT_EQ (counter.count(), 0u);

    Only allocations of the thread that created the counter are counted.
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

private:
    std::size_t start;
    bool wasActive;
};
} // namespace KVTest
