/*
 * Checks a shared clock that keeps one task per component and calls it on each tick until it
 * returns false. Most tests call tick() by hand, so the expected call counts are exact and need no
 * waiting; the last one runs the message loop to see the real timer do the work. Counters stand in
 * for animations and record how often they were called.
 */
#include "gui/common/vek/Animator.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Clock = juce::SharedResourcePointer<vek::Animator>;

/** Counts the calls of a task and answers whether to go on. */
struct Counter
{
    int calls = 0;
    int runFor = 1000; // calls that return true before the task ends itself
    std::function<bool()> task()
    {
        // The call that ends the task is counted too: with runFor 3 the answers are true, true,
        // false, which makes three calls, and with runFor 1 the first call is the last. The task
        // points to this counter, which must outlive it.
        return [this] { return ++calls < runFor; };
    }
};

TEST (vekAnimator, HoldersShareOneClockThatStartsEmptyAfterTheLastHolderWent)
{
    juce::Component c;
    {
        Clock a, b;
        EXPECT_EQ (&*a, &*b);
        a->addTask (&c, [] { return true; });
        EXPECT_TRUE (b->hasTask (&c));
    }
    // The task of c was not removed and c is still alive, so a count of zero shows that the old
    // clock was destroyed with its last holder and a new one made.
    Clock fresh;
    EXPECT_EQ (fresh->numTasks(), 0u);
}

TEST (vekAnimator, TasksRunFromTheNextTickUntilTheyEnd)
{
    Clock clock;
    juce::Component c;
    Counter once, thrice;
    once.runFor = 1;
    thrice.runFor = 3;
    juce::Component d;
    clock->addTask (&c, once.task());
    clock->addTask (&d, thrice.task());
    EXPECT_EQ (once.calls + thrice.calls, 0); // never from addTask

    // Five ticks are more than either task needs, so the counts also show that an ended task is
    // not called again.
    for (int i = 0; i < 5; ++i)
        clock->tick();
    EXPECT_EQ (once.calls, 1);
    EXPECT_EQ (thrice.calls, 3);
    EXPECT_EQ (clock->numTasks(), 0u);
}

TEST (vekAnimator, ALaterTaskReplacesTheEarlierWhichIsNeverCalled)
{
    Clock clock;
    juce::Component c;
    Counter first, second;
    clock->addTask (&c, first.task());
    clock->addTask (&c, second.task());
    clock->tick();
    clock->tick();
    EXPECT_EQ (first.calls, 0);
    EXPECT_EQ (second.calls, 2);
    EXPECT_EQ (clock->numTasks(), 1u);
}

TEST (vekAnimator, TasksOfDeletedOrNullComponentsAreDroppedWithoutACall)
{
    Clock clock;
    Counter deleted, null, empty;
    auto c = std::make_unique<juce::Component>();
    clock->addTask (c.get(), deleted.task());
    clock->tick();
    // The component goes without removeTask, so the clock itself has to notice. The one call
    // counted below comes from the tick before.
    c.reset();
    clock->addTask (nullptr, null.task());
    juce::Component e;
    // An empty function has to be dropped rather than called, since calling an empty std::function
    // throws.
    clock->addTask (&e, nullptr);
    clock->tick();
    EXPECT_EQ (deleted.calls, 1);
    EXPECT_EQ (null.calls, 0);
    EXPECT_EQ (clock->numTasks(), 0u);
}

TEST (vekAnimator, RemoveTaskDropsOnlyThatComponentsTask)
{
    Clock clock;
    juce::Component a, b;
    Counter ca, cb;
    clock->addTask (&a, ca.task());
    clock->addTask (&b, cb.task());
    clock->removeTask (&a);
    clock->removeTask (&a); // twice is harmless
    clock->tick();
    EXPECT_EQ (ca.calls, 0);
    EXPECT_EQ (cb.calls, 1);
}

// Two plug-in instances share the clock: one editor closing clears its own panels' tasks only.
TEST (vekAnimator, ClearTasksOfOneRootLeavesTheOthersRunning)
{
    Clock clock;
    juce::Component editorA, editorB, panelA, widgetA, panelB, loose;
    editorA.addAndMakeVisible (panelA);
    panelA.addAndMakeVisible (widgetA);
    editorB.addAndMakeVisible (panelB);
    Counter a, pa, wa, b, pb, l;
    clock->addTask (&editorA, a.task());
    clock->addTask (&panelA, pa.task());
    clock->addTask (&widgetA, wa.task());
    clock->addTask (&editorB, b.task());
    clock->addTask (&panelB, pb.task());
    clock->addTask (&loose, l.task());

    // The clearing reaches the root's own task, its child's and its grandchild's. The other tree
    // and the component without a parent keep theirs, which leaves three.
    clock->clearTasks (&editorA);
    clock->tick();
    EXPECT_EQ (a.calls + pa.calls + wa.calls, 0);
    EXPECT_EQ (b.calls, 1);
    EXPECT_EQ (pb.calls, 1);
    EXPECT_EQ (l.calls, 1);
    EXPECT_EQ (clock->numTasks(), 3u);
}

TEST (vekAnimator, WithoutTasksTheTimerStillTicksAndATaskSoonRunsByItself)
{
    Clock clock;
    clock->tick(); // nothing pending: nothing happens
    juce::Component c;
    Counter counter;
    clock->addTask (&c, counter.task());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return counter.calls >= 3; }));
    // Three ticks of 20 ms cannot pass in less than about 40 ms (the first may come early).
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 35.0);
    // The task would go on for many more calls and points to a local counter, so it is removed
    // before that counter goes.
    clock->removeTask (&c);
}
} // namespace
