/*
 * Checks a listener list that calls its listeners directly on the message thread and queues calls
 * made on other threads until the message loop delivers them. Most tests let a worker make calls,
 * run the loop until the expected entries are logged, and compare the log. The queue has a fixed
 * size, so that calling from a worker allocates nothing; calls that do not fit are dropped and
 * counted. Other tests change the list or destroy its owner between call and delivery, or in the
 * middle of a pass, to fix who may still be reached.
 */
#include "shared/vek/ListenerList.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DeliverQueued.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
struct Owner;

// The bodies are empty so that a listener overrides just what it needs. Two of the callbacks take
// references, which a queued call can serve only if it has kept the value itself.
struct TrackListener
{
    virtual ~TrackListener() = default;
    virtual void volumeChanged (int, juce::uint8) {}
    virtual void nameChanged (const juce::String&) {}
    virtual void rangeChanged (const juce::Range<int>&) {}
};

// Records every delivery as text, in order.
struct Recorder : TrackListener
{
    // The log is held by reference and may be shared by several recorders, which makes the order
    // between listeners visible too. It has to outlive them.
    explicit Recorder (std::vector<juce::String>& l, juce::String n = "r") : log (l), name (std::move (n)) {}

    void volumeChanged (int track, juce::uint8 volume) override
    {
        // The entry is written before the hook runs, so a hook that removes listeners or destroys
        // the owner cannot lose it.
        log.push_back (name + ":" + juce::String (track) + "=" + juce::String ((int)volume));
        if (onVolume)
            onVolume();
    }
    void nameChanged (const juce::String& text) override { log.push_back (name + ":" + text); }
    void rangeChanged (const juce::Range<int>& r) override
    {
        log.push_back (name + ":" + juce::String (r.getStart()) + "-" + juce::String (r.getEnd()));
    }

    std::vector<juce::String>& log;
    juce::String name;
    // Runs inside a volume delivery, to let a test change things in the middle of a pass. Name and
    // range deliveries do not call it.
    std::function<void()> onVolume;
};

// Joins before it returns. The test may then read what the worker wrote without a lock, and as the
// calling thread is blocked meanwhile, it cannot deliver anything while the worker is still
// calling.
void onWorker (const std::function<void()>& fn)
{
    std::thread worker (fn);
    worker.join();
}

TEST (VekListenerList, RegistersOnceAndDeliversAtOnceInRegistrationOrder)
{
    std::vector<juce::String> log;
    Recorder a (log, "a"), b (log, "b");
    vek::ListenerList<TrackListener> list;

    list.add (&a);
    list.add (&b);
    // A second add of the same listener changes nothing: the size stays 2 and a is called once.
    list.add (&a);
    EXPECT_EQ (list.size(), 2);

    list.call (&TrackListener::volumeChanged, 3, (juce::uint8)80);
    // Checked without running the message loop, since a call on this thread is finished when it
    // returns.
    EXPECT_EQ (log, (std::vector<juce::String>{ "a:3=80", "b:3=80" }));

    list.remove (&a);
    EXPECT_EQ (list.size(), 1);
    // A call may also be a function that gets each listener in turn, instead of a member with its
    // arguments.
    list.call ([] (TrackListener& l) { l.nameChanged ("x"); });
    EXPECT_EQ (log.back(), "b:x");
    EXPECT_EQ (log.size(), 3u);
}

// Two calls of the same method with 80 and then 40 have to arrive as two, not merged into the
// latest value.
TEST (VekListenerList, CallsFromAWorkerArriveInOrderWithTheirOwnValues)
{
    std::vector<juce::String> log;
    Recorder a (log);
    vek::ListenerList<TrackListener> list;
    list.add (&a);

    // As many calls as the preallocated queue holds.
    constexpr int count = vek::ListenerList<TrackListener>::queueCapacity - 3;
    onWorker (
        [&]
        {
            list.call (&TrackListener::volumeChanged, 3, (juce::uint8)80);
            list.call (&TrackListener::volumeChanged, 3, (juce::uint8)40);
            // Local to the worker and gone before delivery, so the queue has to hold a copy.
            const juce::Range<int> range (2, 9);
            list.call (&TrackListener::rangeChanged, range);
            for (int i = 0; i < count; ++i)
                list.call (&TrackListener::nameChanged, juce::String (i));
        });

    EXPECT_TRUE (log.empty()); // nothing runs on the worker
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return log.size() == (size_t)count + 3; }));

    EXPECT_EQ (log[0], "r:3=80");
    EXPECT_EQ (log[1], "r:3=40");
    EXPECT_EQ (log[2], "r:2-9");
    // The names start at index 3, behind the two volumes and the range.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (log[(size_t)i + 3], "r:" + juce::String (i));
}

// When the queue is full the new call is lost, not an old one, and the worker neither waits nor
// allocates.
TEST (VekListenerList, AStormBeyondTheQueueIsDroppedAndCountedWithoutAllocating)
{
    std::vector<juce::String> log;
    Recorder a (log);
    vek::ListenerList<TrackListener> list;
    list.add (&a);

    constexpr int capacity = vek::ListenerList<TrackListener>::queueCapacity;
    constexpr int storm = capacity * 40;
    // Starts at 1, so a worker that never stored its count would fail the check.
    std::size_t allocations = 1;

    onWorker (
        [&]
        {
            KVTest::AllocationCounter counter;
            for (int i = 0; i < storm; ++i)
                list.call (&TrackListener::volumeChanged, i, (juce::uint8)1);
            allocations = counter.count();
        });

    EXPECT_EQ (allocations, 0u);
    // Nothing is delivered while the worker runs, so the queue fills once and stays full: of 40
    // times the capacity, 39 times the capacity is dropped.
    EXPECT_EQ (list.droppedCalls(), (std::uint64_t) (storm - capacity));

    // The first calls arrive, in order; the dropped ones never do.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return log.size() == (size_t)capacity; }));
    // One more delivery after the expected number arrived, to show that nothing else was waiting.
    vek::WakeUp::deliverPending();
    ASSERT_EQ (log.size(), (size_t)capacity);
    for (int i = 0; i < capacity; ++i)
        ASSERT_EQ (log[(size_t)i], "r:" + juce::String (i) + "=1");

    // Once delivered, the queue takes calls again.
    onWorker ([&] { list.call (&TrackListener::nameChanged, juce::String ("after")); });
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return log.size() == (size_t)capacity + 1; }));
    EXPECT_EQ (log.back(), "r:after");
    // The call after the storm fitted, so the count has not moved.
    EXPECT_EQ (list.droppedCalls(), (std::uint64_t) (storm - capacity));
}

// A queued call is not tied to the listeners present when it was made: early is removed before
// delivery and hears nothing, late is added after the call and gets it.
TEST (VekListenerList, QueuedCallsReachTheListenersRegisteredAtDelivery)
{
    std::vector<juce::String> log;
    Recorder early (log, "early"), late (log, "late");
    vek::ListenerList<TrackListener> list;
    list.add (&early);

    onWorker ([&] { list.call (&TrackListener::volumeChanged, 1, (juce::uint8)5); });
    list.remove (&early);
    list.add (&late);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !log.empty(); }));
    vek::WakeUp::deliverPending();

    EXPECT_EQ (log, (std::vector<juce::String>{ "late:1=5" }));
}

TEST (VekListenerList, RemovalAndAdditionDuringAPass)
{
    std::vector<juce::String> log;
    Recorder a (log, "a"), b (log, "b"), c (log, "c"), added (log, "added");
    vek::ListenerList<TrackListener> list;
    list.add (&a);
    list.add (&b);
    list.add (&c);

    // b removes itself and c, and registers a newcomer: a and b are called, c and the newcomer not.
    b.onVolume = [&]
    {
        list.remove (&b);
        list.remove (&c);
        list.add (&added);
    };
    // A listener added during a pass waits for the next one, and one removed before its turn is
    // skipped, though both happen inside b's own callback.
    list.call (&TrackListener::volumeChanged, 0, (juce::uint8)1);
    EXPECT_EQ (log, (std::vector<juce::String>{ "a:0=1", "b:0=1" }));

    // a removes itself: the others of the pass are still called.
    log.clear();
    b.onVolume = nullptr;
    a.onVolume = [&] { list.remove (&a); };
    list.call (&TrackListener::volumeChanged, 0, (juce::uint8)2);
    // What is left from the first pass is a and added, so the newcomer now gets its first call.
    EXPECT_EQ (log, (std::vector<juce::String>{ "a:0=2", "added:0=2" }));
}

TEST (VekListenerList, NestedCallOnTheMessageThreadIsDeliveredAtOnce)
{
    std::vector<juce::String> log;
    Recorder a (log, "a"), b (log, "b");
    vek::ListenerList<TrackListener> list;
    list.add (&a);
    list.add (&b);

    a.onVolume = [&]
    {
        a.onVolume = nullptr;
        list.call (&TrackListener::nameChanged, juce::String ("nested"));
    };
    list.call (&TrackListener::volumeChanged, 0, (juce::uint8)1);
    // The inner pass runs to its end before the outer one goes on, so b hears "nested" before the
    // volume change that led to it.
    EXPECT_EQ (log, (std::vector<juce::String>{ "a:0=1", "a:nested", "b:nested", "b:0=1" }));
}

// Stands for an object that has a listener list as a member, so that destroying it destroys the
// list along with whatever is queued.
struct Owner
{
    vek::ListenerList<TrackListener> listeners;
    juce::String state;
};

TEST (VekListenerList, DestroyingTheOwnerDropsQueuedCalls)
{
    std::vector<juce::String> log;
    Recorder a (log);
    auto owner = std::make_unique<Owner>();
    owner->listeners.add (&a);

    onWorker (
        [&]
        {
            for (int i = 0; i < 400; ++i)
                owner->listeners.call (&TrackListener::nameChanged, juce::String ("queued ") + juce::String (i));
        });
    // The worker has finished but the loop has not run since, so the calls are still undelivered
    // when the list goes.
    owner.reset();
    // Gives leftover deliveries their chance to run; without it the empty log would prove nothing.
    KVTest::deliverQueued();

    EXPECT_TRUE (log.empty());
}

TEST (VekListenerList, OwnerDestroyedByAListenerDuringQueuedDelivery)
{
    std::vector<juce::String> log;
    Recorder a (log, "a"), b (log, "b");
    auto owner = std::make_unique<Owner>();
    owner->listeners.add (&a);
    owner->listeners.add (&b);
    // Destroys the list while it is still in the middle of calling its listeners.
    a.onVolume = [&] { owner.reset(); };

    onWorker (
        [&]
        {
            owner->listeners.call (&TrackListener::volumeChanged, 1, (juce::uint8)2);
            owner->listeners.call (&TrackListener::nameChanged, juce::String ("after"));
        });
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return owner == nullptr; }));
    // Delivers again with the owner gone. Neither b's share of the first call nor the second call
    // may turn up.
    vek::WakeUp::deliverPending();

    EXPECT_EQ (log, (std::vector<juce::String>{ "a:1=2" }));
    EXPECT_EQ (owner, nullptr);
}

TEST (VekListenerList, CallbackReadsTheOwnerAtDelivery)
{
    std::vector<juce::String> log;
    Recorder a (log);
    Owner owner;
    owner.listeners.add (&a);
    owner.state = "at call";

    // The function captures the owner by reference, so the state is read when it runs and not when
    // it is queued. Plain arguments behave the other way and keep the value they had at the call.
    onWorker ([&] { owner.listeners.call ([&owner] (TrackListener& l) { l.nameChanged (owner.state); }); });
    owner.state = "at delivery";
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !log.empty(); }));
    vek::WakeUp::deliverPending();

    EXPECT_EQ (log, (std::vector<juce::String>{ "r:at delivery" }));
}

TEST (VekListenerList, QueuingFromAnotherThreadAllocatesNothing)
{
    std::vector<juce::String> log;
    Recorder a (log);
    vek::ListenerList<TrackListener> list;
    list.add (&a);
    // Built before counting starts. A juce::String shares its text when copied, so queuing it
    // needs no new memory.
    const juce::String text ("shared text");
    std::size_t allocations = 1;

    onWorker (
        [&]
        {
            KVTest::AllocationCounter counter;
            list.call (&TrackListener::volumeChanged, 0, (juce::uint8)0);
            for (int i = 1; i < 80; ++i) // within the preallocated queue
            {
                list.call (&TrackListener::volumeChanged, i % 6, (juce::uint8) (i % 101));
                list.call (&TrackListener::nameChanged, text);
                // Captures i by value, as the loop variable has moved on long before delivery.
                list.call ([i] (TrackListener& l) { l.rangeChanged ({ i, i + 1 }); });
            }
            allocations = counter.count();
        });

    EXPECT_EQ (allocations, 0u);
    // One call comes first and then 79 rounds of three, 238 in all. The entries at 1 to 3 are
    // those of round i = 1.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return log.size() == 1 + 79 * 3; }));
    EXPECT_EQ (log[1], "r:1=1");
    EXPECT_EQ (log[2], "r:shared text");
    EXPECT_EQ (log[3], "r:1-2");
}

// Here the workers are not joined first: three of them call while this thread delivers, so filling
// and emptying the queue overlap.
TEST (VekListenerList, ConcurrentWorkersKeepTheirOwnOrderWhileTheMessageThreadDelivers)
{
    // Each worker sends thread * 1000000 + sequence number.
    struct Checker : TrackListener
    {
        // A full queue drops calls, so each thread's deliveries are an ordered subsequence.
        void volumeChanged (int code, juce::uint8) override
        {
            // Code 2000005 is worker 2, number 5. The sequence numbers stay below 3000, so they do
            // not reach the thread part.
            const auto thread = (size_t)(code / 1000000);
            // Gaps are allowed, repeats and steps back are not. last starts at -1 so that number 0
            // passes. These fields need no lock, because deliveries run on the message thread
            // alone.
            ordered = ordered && code % 1000000 > last[thread];
            last[thread] = code % 1000000;
            ++counts[thread];
        }
        std::array<int, 3> counts{};
        std::array<int, 3> last{ -1, -1, -1 };
        bool ordered = true;
    } checker;

    vek::ListenerList<TrackListener> list;
    list.add (&checker);
    constexpr int perThread = 3000;
    std::atomic<int> finished{ 0 };
    std::vector<std::thread> workers;

    for (int t = 0; t < 3; ++t)
        workers.emplace_back (
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                {
                    list.call (&TrackListener::volumeChanged, t * 1000000 + i, (juce::uint8)0);
                    // A pause after every fifth call leaves the message thread time to empty the
                    // queue, so that not nearly everything is dropped.
                    if (i % 5 == 4)
                        std::this_thread::sleep_for (std::chrono::milliseconds (2)); // a device thread's pace
                }
                // Counted after the worker's last call, so at 3 no further calls can come in.
                ++finished;
            });

    const auto done = KVTest::runMessageLoopUntil (
        [&]
        {
            // Each call is either delivered or counted as dropped, so together they must come to
            // exactly 9000. A lost or doubled call keeps this from becoming true.
            return finished == 3
                   && (std::uint64_t) (checker.counts[0] + checker.counts[1] + checker.counts[2]) + list.droppedCalls()
                          == (std::uint64_t) (3 * perThread);
        });
    // Joined before the checks, whether or not the wait succeeded: destroying a thread that is
    // still joinable ends the program.
    for (auto& w : workers)
        w.join();

    EXPECT_TRUE (done);
    EXPECT_TRUE (checker.ordered);
    // Drops are allowed, but none of the workers may be shut out entirely by the others.
    for (int t = 0; t < 3; ++t)
        EXPECT_GT (checker.counts[(size_t)t], 0) << t;
}
} // namespace
