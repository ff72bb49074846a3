// The shared wake-up clock polls slowly once triggers stop coming, or leaves those polls to an
// editor's clock; a trigger after such a quiet spell must still arrive, and several before a poll
// still give one call.
#include "shared/vek/WakeUp.h"
#include "shared/vek/WakeUpDriver.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
bool quietFor (juce::uint32 ms)
{
    // Nothing is expected meanwhile: this only lets the clock settle.
    const auto from = juce::Time::getMillisecondCounter();
    return KVTest::runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounter() - from > ms; });
}

TEST (VekWakeUp, ATriggerAfterAQuietSpellStillArrivesOnce)
{
    std::atomic<int> calls{ 0 };
    vek::WakeUp wakeUp ([&] { ++calls; });

    for (int round = 1; round <= 3; ++round)
    {
        // Quiet for longer than the clock's settling time.
        quietFor (700);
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

TEST (VekWakeUp, WhileADriverLivesItsTicksDeliverAndItsEndHandsThePollsBack)
{
    std::atomic<int> calls{ 0 };
    vek::WakeUp wakeUp ([&] { ++calls; });
    auto driver = std::make_unique<vek::WakeUpDriver>();
    const auto triggerElsewhere = [&] { std::thread ([&] { wakeUp.trigger(); }).join(); };

    EXPECT_FALSE (driver->deliver());
    triggerElsewhere();
    triggerElsewhere();
    EXPECT_TRUE (driver->deliver()); // an editor clock's tick
    EXPECT_EQ (calls.load(), 1);
    EXPECT_FALSE (driver->deliver());

    // Once the driver is gone, the clock polls by itself again, also after a quiet spell.
    driver.reset();
    quietFor (700);
    triggerElsewhere();
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return calls.load() == 2; }));
    EXPECT_FALSE (wakeUp.isPending());
}
} // namespace
