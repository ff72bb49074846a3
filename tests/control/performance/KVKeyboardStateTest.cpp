// The lock-free key queue and key state that every source of performance keys plays.
#include "control/performance/KVKeyboardState.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST (KVEventQueue, AFullQueueDropsTheNewestAndCountsIt)
{
    KVEventQueue<int> queue (5); // rounded up to 8
    ASSERT_EQ (queue.capacity(), 8u);

    // Pushes 0 to 7 fill the eight places; 8 and 9 are refused, which gives the two drops counted
    // below.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (queue.push (i), i < 8);

    EXPECT_EQ (queue.getNumDropped(), 2u);

    for (int expected = 0, v = 0; expected < 8; ++expected)
    {
        ASSERT_TRUE (queue.pop (v));
        EXPECT_EQ (v, expected);
    }

    // A drained queue has to report empty and then accept new values, so overflowing must leave no
    // lasting damage.
    int v = 0;
    EXPECT_FALSE (queue.pop (v));
    EXPECT_TRUE (queue.push (42));
    EXPECT_TRUE (queue.pop (v) && v == 42);
}

TEST (KVEventQueue, ManyProducersKeepTheirOwnOrderWithoutAllocating)
{
    // Each value carries its producer and its position: item 5 of producer 2 is 2 * 20000 + 5 =
    // 40005, and dividing by 20000 gives back 2 with remainder 5.
    constexpr int producers = 4, perProducer = 20000;
    KVEventQueue<int> queue (256);
    std::vector<std::thread> threads;

    for (int p = 0; p < producers; ++p)
        threads.emplace_back (
            [&queue, p]
            {
                KVTest::AllocationCounter counter;
                // The index moves on only after a successful push, so a full queue makes the
                // producer retry the same value and nothing is lost or reordered.
                for (int i = 0; i < perProducer;)
                    if (queue.push (p * perProducer + i))
                        ++i;
                EXPECT_EQ (counter.count(), 0u);
            });

    // Starting at -1 lets item 0 of each producer pass the strictly greater check.
    std::vector<int> last (producers, -1);
    int received = 0;
    KVTest::AllocationCounter counter;

    while (received < producers * perProducer)
    {
        int v = 0;
        if (!queue.pop (v))
            continue;

        const auto p = v / perProducer;
        EXPECT_GT (v % perProducer, last[(size_t)p]);
        last[(size_t)p] = v % perProducer;
        ++received;
    }

    EXPECT_EQ (counter.count(), 0u);
    for (auto& t : threads)
        t.join();
}

TEST (KVKeyboardState, OnlyRealChangesAreQueued)
{
    KVKeyboardState keys;
    keys.noteOn (5);
    keys.noteOn (5);   // already down
    keys.noteOff (6);  // not down
    keys.noteOn (48);  // not a key
    keys.noteOff (-1); // not a key
    EXPECT_TRUE (keys.isNoteOn (5));
    keys.noteOff (5);
    keys.postPress (12); // the play button: queued, not down
    EXPECT_FALSE (keys.isNoteOn (12));

    // Draining shows that the repeated press, the release of a key that was up and the two numbers
    // outside the keyboard left no events behind.
    std::vector<std::pair<int, bool>> seen;
    for (KVKeyboardState::Event e; keys.nextEvent (e);)
        seen.emplace_back (e.key, e.press);

    EXPECT_EQ (seen, (std::vector<std::pair<int, bool>>{ { 5, true }, { 5, false }, { 12, true } }));
    EXPECT_FALSE (keys.isNoteOn (5));
    EXPECT_EQ (keys.getNumDropped(), 0u);
}
