#pragma once

#include "shared/vek/MessageThread.h"
#include "tests/support/LockWaitCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace KVTest
{
/** A thread that asks JUCE whether it is the message thread without pause, as a host's threads
    and JUCE's own may at any moment, until destroyed. */
class AskingThread
{
public:
    AskingThread()
    {
        while (asked.load() == 0)
            std::this_thread::yield();
    }
    ~AskingThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<std::uint64_t> asked{ 0 };

private:
    std::atomic<bool> stop{ false };
    std::thread thread{ [this]
                        {
                            while (!stop.load (std::memory_order_relaxed))
                            {
                                juce::ignoreUnused (juce::MessageManager::existsAndIsCurrentThread());
                                asked.fetch_add (1, std::memory_order_relaxed);
                            }
                        } }; // last: it starts once everything above exists
};

/** What `vek::isMessageThread` told one thread. */
struct MessageThreadAnswer
{
    bool isMessageThread = false;
    bool steady = true;    // every question gave the same answer
    std::size_t waits = 0; // times a question found a lock held by another thread
};

/** Asks on the calling thread `questions` times at least, and on until `other` has asked as often.
    Allocates nothing: the render may ask. */
inline MessageThreadAnswer askMessageThread (const AskingThread& other, std::uint64_t questions)
{
    MessageThreadAnswer a;
    const auto from = other.asked.load();
    const LockWaitCounter counter;
    a.isMessageThread = vek::isMessageThread();
    for (std::uint64_t asked = 0; asked < questions || other.asked.load (std::memory_order_relaxed) - from < questions;
         ++asked)
        a.steady = a.steady && vek::isMessageThread() == a.isMessageThread;
    a.waits = counter.count();
    return a;
}

/** The same with an asking thread of its own. */
inline MessageThreadAnswer askWhileAnotherThreadAsks (std::uint64_t questions = 20000)
{
    const AskingThread other;
    return askMessageThread (other, questions);
}
} // namespace KVTest
