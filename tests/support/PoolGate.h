#pragma once

#include "shared/vek/ThreadPool.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace KVTest
{
/**
    Holds every worker of a pool from its construction until its destruction, so that the jobs
    queued meanwhile (a state's sample loads) wait: they are provably under way until it opens,
    however fast the machine reads the files. The pool starts its jobs in the order they were
    queued, so a later job starts only once one of the gate's jobs has returned, whether or not
    every worker has reached one yet. Message thread.
*/
class PoolGate
{
public:
    explicit PoolGate (vek::ThreadPool& pool)
    {
        for (int i = 0; i < pool.getNumThreads(); ++i)
            pool.addJob (
                [s = state]
                {
                    std::unique_lock<std::mutex> lock (s->mutex);
                    s->opened.wait (lock, [&] { return s->open; });
                });
    }

    ~PoolGate()
    {
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            state->open = true;
        }
        state->opened.notify_all();
    }

    PoolGate (const PoolGate&) = delete;
    PoolGate& operator= (const PoolGate&) = delete;

private:
    /** Shared with the jobs: one that starts after the gate has gone finds it open. */
    struct State
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};
} // namespace KVTest
