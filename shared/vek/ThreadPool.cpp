#include "shared/vek/ThreadPool.h"

#include <cxxabi.h>

#include <algorithm>

namespace vek
{
namespace
{
    void deleteOwned (const std::vector<juce::ThreadPoolJob*>& owned)
    {
        for (auto* job : owned)
            delete job;
    }
} // namespace

/** One pool thread. Joined by the pool's destructor, never stopped by force. */
class ThreadPool::Worker : public juce::Thread
{
public:
    explicit Worker (ThreadPool& p) : juce::Thread ("Pool"), pool (p) {}
    ~Worker() override { stopThread (-1); } // -1: waits for the thread to end, never kills it

    void run() override
    {
        while (pool.runNextJob())
        {
        }
    }

private:
    ThreadPool& pool;
};

ThreadPool::ThreadPool() : ThreadPool (juce::SystemStats::getNumCpus()) {}

ThreadPool::ThreadPool (int numberOfThreads)
{
    for (int i = 0; i < std::max (1, numberOfThreads); ++i)
        threads.push_back (std::make_unique<Worker> (*this));

    // Started only once the list is complete: the threads read the pool, never the list.
    for (auto& t : threads)
        t->startThread();
}

ThreadPool::~ThreadPool()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        stopping = true; // no job starts from now on, and none is added
    }
    workAvailable.notify_all();

    removeAllJobs (true, -1);

    for (auto& t : threads)
        t->stopThread (-1);
}

bool ThreadPool::JobSelectorByName::isJobSuitable (juce::ThreadPoolJob* job)
{
    return job != nullptr && job->getJobName() == name;
}

void ThreadPool::addJob (juce::ThreadPoolJob* job, bool deleteJobWhenFinished)
{
    if (job == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> l (lock);
        if (!stopping)
        {
            jobs.push_back ({ job, deleteJobWhenFinished, false, nextSerial++ });
            job = nullptr;
        }
    }

    if (job == nullptr)
        workAvailable.notify_one();
    else if (deleteJobWhenFinished)
        delete job; // the pool is going: the job would never run
}

void ThreadPool::addJob (std::function<void()> function)
{
    struct FunctionJob : juce::ThreadPoolJob
    {
        explicit FunctionJob (std::function<void()> f) : juce::ThreadPoolJob ("lambda"), function (std::move (f)) {}
        JobStatus runJob() override
        {
            function();
            return jobHasFinished;
        }
        std::function<void()> function;
    };

    addJob (new FunctionJob (std::move (function)), true);
}

bool ThreadPool::removeAllJobs (bool interruptRunningJobs, int timeoutMs, JobSelector* selector)
{
    std::vector<juce::ThreadPoolJob*> removed;
    std::vector<uint64_t> running;
    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto it = jobs.begin(); it != jobs.end();)
        {
            // A null job has returned and is being deleted: waited for only when all jobs are,
            // since no selector can judge it any more.
            if (it->job == nullptr)
            {
                if (selector == nullptr)
                    running.push_back (it->serial);
                ++it;
                continue;
            }

            if (selector != nullptr && !selector->isJobSuitable (it->job))
            {
                ++it;
                continue;
            }

            if (it->running)
            {
                running.push_back (it->serial);
                if (interruptRunningJobs)
                    it->job->signalJobShouldExit();
                ++it;
            }
            else
            {
                if (it->owned)
                    removed.push_back (it->job);
                it = jobs.erase (it);
            }
        }
    }

    deleteOwned (removed);

    std::unique_lock<std::mutex> l (lock);
    const auto allReturned = [&]
    { return std::none_of (running.begin(), running.end(), [this] (uint64_t s) { return isRunning (s); }); };

    if (timeoutMs < 0)
    {
        jobFinished.wait (l, allReturned);
        return true;
    }

    return jobFinished.wait_for (l, std::chrono::milliseconds (timeoutMs), allReturned);
}

void ThreadPool::cancelJobsNamed (const juce::String& name)
{
    JobSelectorByName selector (name);
    removeAllJobs (true, -1, &selector);
}

bool ThreadPool::cancelJobsNamed (const juce::String& name, int timeoutMs)
{
    JobSelectorByName selector (name);
    return removeAllJobs (true, timeoutMs, &selector);
}

int ThreadPool::getNumJobs() const
{
    const std::lock_guard<std::mutex> l (lock);
    return (int)jobs.size();
}

bool ThreadPool::isRunning (uint64_t serial) const
{
    return std::any_of (jobs.begin(), jobs.end(),
                        [serial] (const Entry& e) { return e.serial == serial && e.running; });
}

bool ThreadPool::runNextJob()
{
    juce::ThreadPoolJob* job = nullptr;
    uint64_t serial = 0;

    while (job == nullptr)
    {
        std::vector<juce::ThreadPoolJob*> dropped;
        {
            std::unique_lock<std::mutex> l (lock);
            workAvailable.wait (l,
                                [this] {
                                    return stopping
                                           || std::any_of (jobs.begin(), jobs.end(),
                                                           [] (const Entry& e) { return !e.running; });
                                });
            if (stopping)
                return false;

            for (auto it = jobs.begin(); it != jobs.end();)
            {
                if (it->running)
                {
                    ++it;
                }
                else if (it->job->shouldExit()) // told to exit while it waited: it never runs
                {
                    if (it->owned)
                        dropped.push_back (it->job);
                    it = jobs.erase (it);
                }
                else
                {
                    it->running = true;
                    job = it->job;
                    serial = it->serial;
                    break;
                }
            }
        }
        deleteOwned (dropped);
    }

    auto status = juce::ThreadPoolJob::jobHasFinished;
    try
    {
        status = job->runJob();
    }
    catch (abi::__forced_unwind&)
    {
        throw; // a cancelled thread must unwind to its end; swallowing this aborts the process
    }
    catch (...)
    {
        jassertfalse; // a job must not throw: it counts as finished
    }

    juce::ThreadPoolJob* toDelete = nullptr;
    bool again = false;
    {
        const std::lock_guard<std::mutex> l (lock);
        auto it = std::find_if (jobs.begin(), jobs.end(), [serial] (const Entry& e) { return e.serial == serial; });
        again = status == juce::ThreadPoolJob::jobNeedsRunningAgain && !job->shouldExit() && !stopping;
        if (again)
        {
            it->running = false;
            std::rotate (it, std::next (it), jobs.end()); // to the back of the queue
        }
        else
        {
            // Stays listed, and so waited for, until it is deleted: a waiter may free what the
            // job's destructor still uses.
            if (it->owned)
                toDelete = it->job;
            it->job = nullptr;
        }
    }

    if (again)
    {
        workAvailable.notify_one();
        jobFinished.notify_all();
        return true;
    }

    delete toDelete;
    {
        const std::lock_guard<std::mutex> l (lock);
        jobs.erase (std::find_if (jobs.begin(), jobs.end(), [serial] (const Entry& e) { return e.serial == serial; }));
    }
    jobFinished.notify_all();
    return true;
}
} // namespace vek
