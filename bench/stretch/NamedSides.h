#pragma once

#include "bench/stretch/PairSide.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/** A stretcher build a side-by-side bench renders through, by the name its tables print. */
struct NamedSide
{
    std::string name;
    KVStretchTest::RenderFunction render;
};

/** The reference trees' stretchers and this tree's ("current"), or those named in the
    comma-separated `list` in its order (all of them when it is empty). */
inline std::vector<NamedSide> sidesNamed (const std::string& list)
{
    std::vector<NamedSide> all;
    for (const auto& r : referenceSides())
    {
        const auto make = r.make;
        all.push_back ({ r.name, KVStretchTest::through ([make] (int channels)
                                                         { return make (channels, KVStretchTest::sampleRate); }) });
    }
    all.push_back ({ "current", KVStretchTest::thisTree() });
    if (list.empty())
        return all;
    std::vector<NamedSide> chosen;
    for (size_t from = 0; from <= list.size();)
    {
        const auto comma = std::min (list.find (',', from), list.size());
        const auto name = list.substr (from, comma - from);
        for (const auto& s : all)
            if (s.name == name)
                chosen.push_back (s);
        from = comma + 1;
    }
    return chosen;
}

/** Runs job(i) for i in [0, count) on `threads` threads. */
inline void runInParallel (int count, int threads, const std::function<void (int)>& job)
{
    std::atomic<int> next{ 0 };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back (
            [&]
            {
                for (int i; (i = next++) < count;)
                    job (i);
            });
    for (auto& t : pool)
        t.join();
}
