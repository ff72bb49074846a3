#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace KVTest
{
/** One busy loop per core, and at least `atLeast`, until destroyed: the busy machine a test puts
    what it measures on. */
class BusyCores
{
public:
    explicit BusyCores (unsigned atLeast = 1)
    {
        for (unsigned i = 0; i < std::max (atLeast, std::thread::hardware_concurrency()); ++i)
            loops.emplace_back (
                [this]
                {
                    volatile unsigned long spins = 0;
                    while (!stop.load (std::memory_order_relaxed))
                        spins = spins + 1;
                });
    }

    ~BusyCores()
    {
        stop = true;
        for (auto& loop : loops)
            loop.join();
    }

private:
    std::atomic<bool> stop{ false };
    std::vector<std::thread> loops;
};
} // namespace KVTest
