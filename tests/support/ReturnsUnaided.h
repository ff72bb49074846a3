#pragma once

#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace KVTest
{
/** Runs `call` on this thread. Should it not return within the generous bound (it blocks on
    something the test can let go), `rescue` is called from another thread, again and again, until
    it does: a fault then fails the test instead of hanging it. True when the call returned without
    a rescue. */
inline bool returnsUnaided (const std::function<void()>& call, const std::function<void()>& rescue)
{
    std::atomic<bool> returned{ false }, rescued{ false };
    std::mutex mutex;
    std::condition_variable told;
    std::thread watchdog (
        [&]
        {
            if (waitUntil ([&] { return returned.load(); }))
                return;
            rescued = true;
            // The blocked reader may not have reached its open yet when a rescue comes: rescue
            // again until the call is seen to return, woken at once when it does.
            std::unique_lock lock (mutex);
            while (!returned)
            {
                rescue();
                told.wait_for (lock, std::chrono::milliseconds (10), [&] { return returned.load(); });
            }
        });
    call();
    {
        const std::scoped_lock lock (mutex);
        returned = true;
    }
    told.notify_all();
    watchdog.join();
    return !rescued;
}

/** A rescue for a reader blocked opening the FIFO `fifo`: a writer on the other end lets it go
    (and, closing at once, gives it an empty read). */
inline std::function<void()> openWriterOf (const juce::File& fifo)
{
    return [path = fifo.getFullPathName()]
    {
        if (const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);
    };
}
} // namespace KVTest
