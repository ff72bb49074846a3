// The shared wake-up clock polls slowly once triggers stop coming; a trigger after such a quiet
// spell must still arrive, and several before a poll still give one call.
#include "shared/vek/WakeUp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST (VekWakeUp, ATriggerAfterAQuietSpellStillArrivesOnce)
{
    std::atomic<int> calls{ 0 };
    vek::WakeUp wakeUp ([&] { ++calls; });

    for (int round = 1; round <= 3; ++round)
    {
        // Quiet for longer than the clock's settling time (nothing is expected meanwhile).
        const auto quietFrom = juce::Time::getMillisecondCounter();
        KVTest::runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounter() - quietFrom > 700; });
        EXPECT_EQ (calls.load(), round - 1);

        std::thread (
            [&]
            {
                wakeUp.trigger();
                wakeUp.trigger();
            })
            .join();
        ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return calls.load() == round; })) << "round " << round;
        EXPECT_FALSE (wakeUp.isPending());
    }
}

TEST (VekWakeUp, AHandlerThatDestroysTheLastWakeUpEndsTheClockSafely)
{
    // The only wake-up, so the only holder of the clock, whose poll runs this handler.
    std::unique_ptr<vek::WakeUp> last;
    bool ran = false;
    last = std::make_unique<vek::WakeUp> (
        [&]
        {
            ran = true;
            last.reset();
        });
    last->trigger();
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return ran; }));
    EXPECT_EQ (last, nullptr);
}
} // namespace
