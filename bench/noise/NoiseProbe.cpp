// The machine's share of the per-block figures: a thread paced at a block's real-time budget does
// the same fixed arithmetic in every block (no allocation, no lock, no I/O, the same few KB of
// data), and the CPU time of each block is measured as the engine benchmarks measure theirs. Every
// block costs the same work, so any spread is the machine's: the scheduler, interrupts charged to
// the thread, or a virtual CPU that its host takes away (which the guest's clocks keep counting).
//
//   bench_noise [seconds=9] [rate=96000] [block=32] [work=0.1] [runs=3]
//
// `work` is the share of the budget the fixed arithmetic takes on an idle core (calibrated first).
// Prints per run the mean, p99 and maximum of the CPU time per block, the maximum of the wall time,
// and the blocks over 40 % with the involuntary context switches and page faults in them; then the
// floor of the runs (each block at its least), as the engine benchmark's floor.

#include "bench/support/BlockClocks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
using benchClocks::threadSeconds;
using benchClocks::wallSeconds;

long involuntarySwitches()
{
    return benchClocks::threadUsage().ru_nivcsw;
}

/** The fixed work: a few KB of floats filtered in place, `rounds` times. */
float work (std::vector<float>& data, int rounds)
{
    float state = 0.0f;
    for (int r = 0; r < rounds; ++r)
        for (auto& x : data)
        {
            state = 0.999f * state + 0.001f * x;
            x = x * 0.5f + state;
        }
    return state;
}

struct Run
{
    std::vector<double> cpu, wall;
    std::vector<long> switches;
};

Run runOnce (double rate, int block, double seconds, int rounds)
{
    Run r;
    const auto blocks = (int)(seconds * rate / block);
    const auto budget = block / rate;
    r.cpu.resize ((size_t)blocks);
    r.wall.resize ((size_t)blocks);
    r.switches.resize ((size_t)blocks);

    std::thread t (
        [&]
        {
            std::vector<float> data (1024, 1.0f);
            volatile float sink = 0.0f;
            const auto start = wallSeconds();
            for (int b = 0; b < blocks; ++b)
            {
                const auto s0 = involuntarySwitches();
                const auto w0 = wallSeconds();
                const auto c0 = threadSeconds();
                sink = sink + work (data, rounds);
                r.cpu[(size_t)b] = (threadSeconds() - c0) / budget;
                r.wall[(size_t)b] = (wallSeconds() - w0) / budget;
                r.switches[(size_t)b] = involuntarySwitches() - s0;
                const auto due = start + (double)(b + 1) * budget;
                if (const auto early = due - wallSeconds(); early > 0)
                    std::this_thread::sleep_for (std::chrono::duration<double> (early));
            }
        });
    t.join();
    return r;
}

void print (const char* tag, const std::vector<double>& cpu, const std::vector<double>& wall, double budget)
{
    auto sorted = cpu;
    std::sort (sorted.begin(), sorted.end());
    double mean = 0;
    for (auto c : cpu)
        mean += c / (double)cpu.size();
    const auto worst = std::max_element (cpu.begin(), cpu.end());
    std::printf (
        "%-6s mean %6.2f %%  p99 %6.2f %%  max %7.1f %% at %6.3f s  wall max %7.1f %%  blocks over 40 %%: %zu\n", tag,
        100 * mean, 100 * sorted[(size_t)(0.99 * (double)(sorted.size() - 1))], 100 * *worst,
        (double)(worst - cpu.begin()) * budget, wall.empty() ? 0.0 : 100 * *std::max_element (wall.begin(), wall.end()),
        (size_t)std::count_if (cpu.begin(), cpu.end(), [] (double c) { return c > 0.40; }));
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 9.0, rate = 96000.0, share = 0.1;
    int block = 32, runs = 3;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        const char* v = std::strchr (a, '=');
        if (v == nullptr)
            continue;
        ++v;
        if (std::strncmp (a, "seconds=", 8) == 0)
            seconds = std::atof (v);
        else if (std::strncmp (a, "rate=", 5) == 0)
            rate = std::atof (v);
        else if (std::strncmp (a, "block=", 6) == 0)
            block = std::atoi (v);
        else if (std::strncmp (a, "work=", 5) == 0)
            share = std::atof (v);
        else if (std::strncmp (a, "runs=", 5) == 0)
            runs = std::max (1, std::atoi (v));
    }
    const auto budget = block / rate;

    // Calibrated at its least over many tries: the rounds that take `share` of the budget.
    std::vector<float> data (1024, 1.0f);
    double least = 1.0e9;
    for (int i = 0; i < 200; ++i)
    {
        const auto c0 = threadSeconds();
        volatile float sink = work (data, 10);
        (void)sink;
        least = std::min (least, threadSeconds() - c0);
    }
    const auto rounds = std::max (1, (int)(share * budget / (least / 10.0)));
    std::printf ("%.0f Hz / %d: %d rounds of fixed work per block (%.1f %% of the budget at its least)\n", rate, block,
                 rounds, 100.0 * rounds * (least / 10.0) / budget);

    std::vector<double> floor;
    for (int i = 0; i < runs; ++i)
    {
        const auto r = runOnce (rate, block, seconds, rounds);
        print ("run", r.cpu, r.wall, budget);
        int listed = 0;
        for (size_t b = 0; b < r.cpu.size() && listed < 5; ++b)
            if (r.cpu[b] > 0.40)
            {
                std::printf ("       block at %6.3f s: CPU %6.1f %%, wall %6.1f %%, %ld involuntary switches\n",
                             (double)b * budget, 100 * r.cpu[b], 100 * r.wall[b], r.switches[b]);
                ++listed;
            }
        if (floor.empty())
            floor = r.cpu;
        for (size_t b = 0; b < floor.size() && b < r.cpu.size(); ++b)
            floor[b] = std::min (floor[b], r.cpu[b]);
    }
    if (runs > 1)
        print ("floor", floor, {}, budget);
    return 0;
}
