#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace benchLoad
{
/** Pins the calling thread to one core; false when the system refuses it. Any thread. */
inline bool pinToCore (int core)
{
    if (core < 0)
        return true;
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (core, &set);
    return pthread_setaffinity_np (pthread_self(), sizeof (set), &set) == 0;
}

/**
    A busy machine as a DAW's is with other plug-ins and programs: one loop per given core, each
    reading and writing every cache line of a buffer of its own, far larger than the last-level
    cache, over and over, until destroyed. What the measured thread had in the shared cache is then
    pushed out between its blocks, and its misses queue behind the loops' on the memory bus.
*/
class BusyMemory
{
public:
    /** Message thread. Starts the loops; each buffer's pages are touched before its loop counts as
        running, so that the first blocks measured already find the machine busy. */
    BusyMemory (const std::vector<int>& cores, std::size_t bytesPerLoop)
    {
        for (const auto core : cores)
            loops.emplace_back (
                [this, core, bytesPerLoop]
                {
                    pinToCore (core);
                    std::vector<std::uint64_t> lines (bytesPerLoop / sizeof (std::uint64_t), 1);
                    ++running;
                    for (std::uint64_t pass = 0; !stop.load (std::memory_order_relaxed); ++pass)
                        for (std::size_t i = 0; i < lines.size(); i += 64 / sizeof (std::uint64_t))
                            lines[i] += pass;
                });
        while (running.load() < (int)loops.size())
            std::this_thread::yield();
    }

    ~BusyMemory()
    {
        stop = true;
        for (auto& loop : loops)
            loop.join();
    }

    int count() const { return (int)loops.size(); }

private:
    std::atomic<bool> stop{ false };
    std::atomic<int> running{ 0 };
    std::vector<std::thread> loops;
};
} // namespace benchLoad
