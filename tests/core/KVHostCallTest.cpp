#include "core/KVHostCall.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// The turn's lock lives in this frame. Returning while the message thread still signals it, as
// JUCE's own lock allowed, lets the next frame reuse memory that thread is about to write.
[[gnu::noinline]] void takeTurn (std::atomic<int>& turns)
{
    KVHostCall call;
    turns.fetch_add (1);
}

// Reuses the frame that the turn just left, so a late signal finds garbage, not its old event.
[[gnu::noinline]] void scribbleOverTheStack()
{
    volatile char junk[8192];
    for (auto& c : junk)
        c = (char)0xa5;
}
} // namespace

TEST (KVHostCall, HostThreadsTakeAndLeaveTheirTurnsThousandsOfTimesWhileTheMessageThreadServesThem)
{
    // A host calling from several threads of its own (a render, a state save) meets the plug-in's
    // message thread on every call. A lock that returns before the message thread is done with it
    // hung both threads for good under load.
    constexpr int hostThreads = 3, rounds = 3000;
    std::atomic<int> turns{ 0 }, finished{ 0 };

    std::vector<std::thread> hosts;
    for (int h = 0; h < hostThreads; ++h)
        hosts.emplace_back (
            [&]
            {
                for (int i = 0; i < rounds; ++i)
                {
                    takeTurn (turns);
                    scribbleOverTheStack();
                }
                finished.fetch_add (1);
            });

    // Only a hang runs into this bound: each turn takes one message.
    const auto served = KVTest::runMessageLoopUntil ([&] { return finished.load() == hostThreads; }, 10 * 60 * 1000);

    for (auto& h : hosts)
        if (served)
            h.join();
        else
            h.detach();

    ASSERT_TRUE (served) << turns.load() << " turns taken";
    EXPECT_EQ (turns.load(), hostThreads * rounds);
}
