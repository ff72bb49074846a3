/*
 * Checks that a counter created on the current thread notices heap allocations made through C++
 * new, the C functions and a standard container, running each case under its own counter.
 */
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
// Through volatile pointers, so the compiler cannot pair and remove the calls.
void* (*volatile mallocFn) (std::size_t) = std::malloc;
void* (*volatile callocFn) (std::size_t, std::size_t) = std::calloc;
void* (*volatile reallocFn) (void*, std::size_t) = std::realloc;
} // namespace

TEST (AllocationCounter, CountsEveryHeapAllocationOfItsThread)
{
    struct Case
    {
        const char* name;
        void (*allocate)();
    };

    const Case cases[] = {
        { "new", [] { delete new volatile int (1); } },    { "malloc", [] { std::free (mallocFn (24)); } },
        { "calloc", [] { std::free (callocFn (3, 8)); } }, { "realloc", [] { std::free (reallocFn (nullptr, 40)); } },
        { "vector", [] { std::vector<float> v (100); } },
    };

    for (const auto& c : cases)
    {
        // A fresh counter for each case keeps one route's allocations from hiding another that
        // goes uncounted.
        KVTest::AllocationCounter counter;
        c.allocate();
        // Only a lower bound is asked for, since a route may allocate more than once.
        EXPECT_GE (counter.count(), 1u) << c.name;
    }
}
