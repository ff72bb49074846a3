#include "engine/base/KVBlockHandover.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
/** Hands work over from this thread, then joins `render`: true when the work ran, on the render. */
bool ranOnRender (KVBlockHandover& handover, std::atomic<bool>& ran, std::thread& render)
{
    std::atomic<std::thread::id> ranOn{};
    handover.run (
        [&]
        {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    const auto renderId = render.get_id();
    render.join();
    return ran && ranOn.load() == renderId;
}

/** The render's first block: it takes up what is pending, then says so. */
void renderFirstBlock (juce::CriticalSection& callbackLock, KVBlockHandover& handover, std::atomic<bool>& done)
{
    {
        const juce::ScopedLock sl (callbackLock);
        handover.runPending();
    }
    done = true;
}

/** Hands work over only once the render is under way: between its blocks, not before its first. */
void waitForFirstBlock (const std::atomic<bool>& done)
{
    while (!done)
        std::this_thread::yield();
}
} // namespace

// A render that holds the callback lock and waits for work (an offline block waiting for its
// samples) takes up work handed over even when the work arrived before that render's first
// block: the caller never blocks on the lock the render holds.
TEST (KVBlockHandover, WorkThatArrivesBeforeAWaitingRenderIsTakenUpByIt)
{
    juce::CriticalSection callbackLock;
    KVBlockHandover handover (callbackLock);
    std::atomic<bool> locked{ false }, ran{ false };

    std::thread render (
        [&]
        {
            const juce::ScopedLock sl (callbackLock);
            locked = true;
            // So that the work usually arrives first (when the machine holds the caller off
            // longer, it arrives between blocks: a weaker case, never a false failure).
            std::this_thread::sleep_for (std::chrono::milliseconds (150)); // no block yet
            KVTest::waitUntil (
                [&]
                {
                    handover.runPending();
                    return ran.load();
                });
        });

    while (!locked)
        std::this_thread::yield();

    EXPECT_TRUE (ranOnRender (handover, ran, render)) << "the work ran on the render, between its blocks";
}

// With no render at all the caller runs the work itself, under the callback lock.
TEST (KVBlockHandover, WithoutARenderTheCallerRunsTheWork)
{
    juce::CriticalSection callbackLock;
    KVBlockHandover handover (callbackLock);
    bool ran = false;
    handover.run (
        [&]
        {
            EXPECT_TRUE (callbackLock.tryEnter());
            callbackLock.exit();
            ran = true;
        });
    EXPECT_TRUE (ran);
}

namespace
{
// A hand-ticked millisecond counter: time passes only where a test says so.
std::atomic<juce::uint32> handClockMs{ 5000 };
juce::uint32 handClock()
{
    return handClockMs.load();
}
} // namespace

// A render held off between blocks for longer than a block (a loaded machine, a host's long
// blocks) still takes the work: a caller that took the lock meanwhile would make it wait.
TEST (KVBlockHandover, ARenderLateForItsNextBlockStillTakesTheWork)
{
    juce::CriticalSection callbackLock;
    // The render is late by a block's length many times over, yet well within `quietMs`, however
    // long the machine holds either thread off.
    KVBlockHandover handover (callbackLock, &handClock);
    std::atomic<bool> firstBlockDone{ false }, ran{ false };

    std::thread render (
        [&]
        {
            renderFirstBlock (callbackLock, handover, firstBlockDone);
            handClockMs += KVBlockHandover::quietMs / 3;
            std::this_thread::sleep_for (std::chrono::milliseconds (300)); // late, holding nothing
            KVTest::waitUntil (
                [&]
                {
                    const juce::ScopedLock sl (callbackLock);
                    handover.runPending();
                    return ran.load();
                });
        });

    waitForFirstBlock (firstBlockDone);
    EXPECT_TRUE (ranOnRender (handover, ran, render))
        << "the caller ran the work under the lock while the render was late";
}

// A host that stops calling blocks without releasing the processor does not hold its caller
// for ever: after `quietMs` the caller runs the work itself.
TEST (KVBlockHandover, AHostThatStoppedCallingLetsTheCallerRunTheWork)
{
    juce::CriticalSection callbackLock;
    KVBlockHandover handover (callbackLock);
    {
        const juce::ScopedLock sl (callbackLock);
        std::thread ([&] { handover.runPending(); }).join(); // one block on a thread that is gone
    }

    bool ran = false;
    handover.run ([&] { ran = true; });
    EXPECT_TRUE (ran);
    EXPECT_FALSE (handover.rendering());
}

// Work that brings a step to run ahead of it (an install's crossfade tails): a render that finds it
// waiting at a block's start leaves it for the next block and runs the step at this block's end, so
// no block carries both; a render that waits for the work inside its block runs it whole at once.
TEST (KVBlockHandover, AStepAheadRunsAtTheEndOfTheBlockBeforeItsWork)
{
    struct Case
    {
        KVBlockHandover::Ahead mode;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { KVBlockHandover::Ahead::first,
          { "start 0", "end 0", "start 1", "ahead", "end 1", "work", "start 2", "end 2" } },
        { KVBlockHandover::Ahead::skip, { "start 0", "end 0", "work", "start 1", "end 1", "start 2", "end 2" } },
    };

    for (const auto& c : cases)
    {
        juce::CriticalSection callbackLock;
        KVBlockHandover handover (callbackLock, &handClock); // no time passes: the render is under way
        std::vector<std::string> log;                        // written under the callback lock
        std::atomic<bool> firstBlockDone{ false };

        std::thread render (
            [&]
            {
                for (int b = 0; b < 3; ++b)
                {
                    if (b == 1) // the work arrives between blocks
                        KVTest::waitUntil ([&] { return handover.hasPending(); });
                    const juce::ScopedLock sl (callbackLock);
                    handover.runPending (c.mode);
                    log.push_back ("start " + std::to_string (b));
                    handover.runAhead();
                    log.push_back ("end " + std::to_string (b));
                    if (b == 0)
                        firstBlockDone = true;
                }
            });

        while (!firstBlockDone)
            std::this_thread::yield();

        const std::function<void()> ahead = [&] { log.push_back ("ahead"); };
        handover.run ([&] { log.push_back ("work"); }, &ahead);
        render.join();
        EXPECT_EQ (log, c.expected);
    }
}

namespace
{
// Counts a caller's pauses, and the longest one asked for, instead of sleeping.
std::atomic<int> pausesTaken{ 0 };
std::atomic<int> longestPauseUs{ 0 };
void countedPause (int microseconds)
{
    longestPauseUs = std::max (longestPauseUs.load(), microseconds);
    ++pausesTaken;
    std::this_thread::yield();
}
} // namespace

// A caller waiting for a render under way looks again within a fraction of the shortest block a
// host calls (32 samples at 96 kHz): it goes on, and its host call returns, within that much of
// the render taking the work up, not a millisecond (three such blocks) later.
TEST (KVBlockHandover, AWaitingCallerLooksAgainWithinAFractionOfA32SampleBlockAt96kHz)
{
    juce::CriticalSection callbackLock;
    KVBlockHandover handover (callbackLock, &handClock, &countedPause); // no time passes: rendering
    pausesTaken = 0;
    longestPauseUs = 0;
    std::atomic<bool> firstBlockDone{ false }, ran{ false };

    std::thread render (
        [&]
        {
            renderFirstBlock (callbackLock, handover, firstBlockDone);
            // The next block comes only after the caller has paused for it a few times.
            KVTest::waitUntil ([&] { return pausesTaken.load() >= 3; });
            const juce::ScopedLock sl (callbackLock);
            handover.runPending();
        });

    waitForFirstBlock (firstBlockDone);
    EXPECT_TRUE (ranOnRender (handover, ran, render));
    EXPECT_GE (pausesTaken.load(), 3);
    const auto blockUs = 32 * 1.0e6 / 96000.0;
    EXPECT_LE (longestPauseUs.load(), blockUs / 4) << "a pause of " << longestPauseUs.load() << " us";
}
