/*
 * Puts one question to KVTest::askWhileAnotherThreadAsks on different threads, before, during and
 * after a move of JUCE's message thread, and compares the answers with a table. Stepper makes the
 * two threads of the move take turns through a step counter guarded by a mutex. The map of answers
 * has no lock of its own: the joins and the steps put its writes in order, so a new question must
 * fit into that order too.
 */
#include "shared/vek/MessageThread.h"
#include "tests/support/MessageThreadAnswer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace
{
/** Runs `fn` on a thread of its own, stepping in turn with the test's thread. */
class Stepper
{
public:
    template<typename Fn>
    explicit Stepper (Fn fn) : thread ([this, fn] { fn (*this); })
    {
    }
    // Leaving the scope waits for `fn` to return, which keeps the locals it captured by reference
    // alive. A step that `fn` still waits for must be reached before that.
    ~Stepper() { thread.join(); }

    /** Either side: lets the other side's `waitFor (n)` go on. */
    void reach (int n)
    {
        const std::lock_guard lock (mutex);
        step = n;
        changed.notify_all();
    }
    void waitFor (int n)
    {
        std::unique_lock lock (mutex);
        // Testing the counter, not the wake-up itself, means a `reach` that came first is not
        // missed: after reach (2), waitFor (1) returns at once.
        changed.wait (lock, [&] { return step >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;
    std::thread thread; // last: it starts once everything above exists
};
} // namespace

TEST (VekMessageThread, AnswersRightOnEveryThreadAndNeverWaits)
{
    auto& mm = *juce::MessageManager::getInstance();
    ASSERT_TRUE (mm.isThisTheMessageThread()) << "the tests run on the message thread";

    std::map<std::string, KVTest::MessageThreadAnswer> answers;
    answers["the message thread"] = KVTest::askWhileAnotherThreadAsks();
    std::thread ([&] { answers["a plain thread"] = KVTest::askWhileAnotherThreadAsks(); }).join();

    // JUCE moves the message thread to another thread (as a host's run loop does) and back.
    {
        Stepper moved (
            [&] (Stepper& s)
            {
                mm.setCurrentThreadAsMessageThread();
                answers["a thread made the message thread"] = KVTest::askWhileAnotherThreadAsks();
                s.reach (1);
                s.waitFor (2);
                answers["that thread once the message thread has moved back"] = KVTest::askWhileAnotherThreadAsks();
            });
        moved.waitFor (1);
        answers["the former message thread meanwhile"] = KVTest::askWhileAnotherThreadAsks();
        // The role is taken back before step 2 is reached, so the other thread asks its second
        // question as a plain thread.
        mm.setCurrentThreadAsMessageThread();
        moved.reach (2);
    }
    answers["the message thread once back"] = KVTest::askWhileAnotherThreadAsks();

    const struct
    {
        const char* thread;
        bool isMessageThread;
    } table[] = {
        { "the message thread", true },
        { "a plain thread", false },
        { "a thread made the message thread", true },
        { "the former message thread meanwhile", false },
        { "that thread once the message thread has moved back", false },
        { "the message thread once back", true },
    };
    // Comparing the sizes first catches an answer that has no row in the table.
    ASSERT_EQ (answers.size(), std::size (table));
    for (const auto& row : table)
    {
        const auto& a = answers.at (row.thread);
        EXPECT_EQ (a.isMessageThread, row.isMessageThread) << row.thread;
        EXPECT_TRUE (a.steady) << row.thread;
        EXPECT_EQ (a.waits, 0u) << row.thread << ": asking waited for another thread's question";
    }
}
