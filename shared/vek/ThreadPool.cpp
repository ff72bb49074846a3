#include "shared/vek/ThreadPool.h"

namespace vek
{
bool ThreadPool::JobSelectorByName::isJobSuitable (juce::ThreadPoolJob* job)
{
    return job != nullptr && job->getJobName() == name;
}

void ThreadPool::cancelJobsNamed (const juce::String& name)
{
    JobSelectorByName selector (name);

    if (getNumJobs() == 0)
        return;

    while (!removeAllJobs (true, 1000, &selector))
    {
    }
}
bool ThreadPool::cancelJobsNamed (const juce::String& name, int timeoutMs)
{
    JobSelectorByName selector (name);
    return getNumJobs() == 0 || removeAllJobs (true, timeoutMs, &selector);
}
} // namespace vek
