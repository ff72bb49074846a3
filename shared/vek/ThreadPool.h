#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vek
{
/**
    The one worker pool type: one thread named "Pool" per logical processor (or as many as asked),
    running juce::ThreadPoolJob objects in the order they were added.

    Its threads are never killed. Stopping is cooperative: a job is asked to exit
    (juce::ThreadPoolJob::shouldExit) and the pool waits for it to return, however long that takes.
    The destructor removes the queued jobs, asks the running ones to exit, waits for them and joins
    every thread, so teardown is bounded by the jobs alone.

    A job added with `deleteJobWhenFinished` is deleted by the pool once it has run or was removed.
    Jobs stay counted by getNumJobs() while they run.
*/
class ThreadPool
{
public:
    /** Any thread. One thread per logical processor. */
    ThreadPool();
    /** Any thread. A pool of its own size, for work kept apart from the shared pool. */
    explicit ThreadPool (int numberOfThreads);
    /** Any thread but a pool thread. Removes queued jobs, asks running ones to exit and waits
        for them without a time limit, then joins every thread. */
    ~ThreadPool();

    /** Chooses the jobs a removal applies to. */
    struct JobSelector
    {
        virtual ~JobSelector() = default;
        // Called with the pool's lock held: must not call back into the pool.
        virtual bool isJobSuitable (juce::ThreadPoolJob* job) = 0;
    };

    /** Selects the jobs whose name equals `name` exactly (case-sensitive, whole string). */
    class JobSelectorByName : public JobSelector
    {
    public:
        explicit JobSelectorByName (juce::String nameToMatch) : name (std::move (nameToMatch)) {}

        // Any thread.
        bool isJobSuitable (juce::ThreadPoolJob* job) override;

    private:
        const juce::String name;
    };

    /** Any thread. Queues `job`; with `deleteJobWhenFinished` the pool owns it. Once the pool is
        being destroyed the job is not run (and deleted when owned). */
    void addJob (juce::ThreadPoolJob* job, bool deleteJobWhenFinished);
    /** Any thread. Queues a function as an owned job named "lambda". */
    void addJob (std::function<void()> function);

    /** Any thread but a pool thread. Removes the queued jobs `selector` picks (all when null),
        asks the running ones to exit when `interruptRunningJobs`, then waits for those running
        ones to return: true when they all did within `timeoutMs` (negative: no limit). */
    bool removeAllJobs (bool interruptRunningJobs, int timeoutMs, JobSelector* selector = nullptr);

    /** Removes the queued jobs named `name` and waits until the running ones, told to exit, have
        returned, for as long as it takes. Does nothing when the pool holds no job. Message thread
        (blocks while a matching job is still running). */
    void cancelJobsNamed (const juce::String& name);

    /** As above, but gives up waiting after `timeoutMs`; true when no matching job is left running.
        Message thread. */
    bool cancelJobsNamed (const juce::String& name, int timeoutMs);

    /** Any thread. Queued and running jobs. */
    int getNumJobs() const;
    /** Any thread. */
    int getNumThreads() const noexcept { return (int)threads.size(); }

private:
    class Worker;

    /** A queued or running job as the pool keeps it, under `lock`. */
    struct Entry
    {
        juce::ThreadPoolJob* job; // null while a finished job is being deleted
        bool owned;
        bool running;
        uint64_t serial; // tells entries apart when a deleted job's address is reused
    };

    /** Pool thread. Runs the next job, blocking until there is one; false once the pool stops. */
    bool runNextJob();
    bool isRunning (uint64_t serial) const; // caller holds `lock`

    mutable std::mutex lock;
    std::condition_variable workAvailable, jobFinished;
    std::vector<Entry> jobs; // queue order; running entries stay until they return
    uint64_t nextSerial = 0;
    bool stopping = false;
    std::vector<std::unique_ptr<Worker>> threads;

    JUCE_DECLARE_NON_COPYABLE (ThreadPool)
};
} // namespace vek
